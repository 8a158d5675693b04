// Positioned storage: the database file or a temporary storage file, as the
// page layer sees it. The open code supplies one over a file handle; tests
// supply one in memory.
#pragma once

#include <cstdint>

#include "engine/function_ref.h"

namespace ZorvikCore {

class IPositionedStorage {
 public:
  virtual ~IPositionedStorage() = default;

  // Reads up to `length` bytes at `position` and gives the count read, which
  // is short only at the end of the storage. A system failure is raised
  // (-3000 - error).
  virtual uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) = 0;
  // Writes all `length` bytes at `position`, extending the storage when it
  // ends before them; raises on failure.
  virtual void WriteAt(uint32_t position, const void* data, uint32_t length) = 0;
  // The same write, made for the shared index-block cache on a thread that
  // does not hold the owner's guards: a storage that records its writes for
  // an undo leaves this one out of the record.
  virtual void WriteUnrecorded(uint32_t position, const void* data, uint32_t length) {
    WriteAt(position, data, length);
  }
  // Reads the first `keep` bytes of the range into `old` (the count read,
  // as ReadAt gives it, into `*kept`), then writes it as WriteAt: for who
  // keeps what a write replaces. `*kept` is set before anything is written,
  // so that the bytes of a write that fails are kept too.
  virtual void ReadThenWriteAt(uint32_t position, void* old, uint32_t keep, const void* data,
                               uint32_t length, uint32_t* kept) {
    *kept = ReadAt(position, old, keep);
    WriteAt(position, data, length);
  }
  virtual uint32_t Size() = 0;
  // Lends `visit` the `length` bytes at `position` where the storage holds
  // them in memory, valid only during the call, which must not call the
  // storage again; false, with nothing visited, when the caller must read.
  virtual bool VisitAt(uint32_t /*position*/, uint32_t /*length*/,
                       FunctionRef<void(const uint8_t*)> /*visit*/) {
    return false;
  }
  // Whether each transfer is whole against every other of the storage, on
  // any thread, without a lock of the caller's: a read sees a write whole
  // or not at all.
  virtual bool SerializesTransfers() const { return false; }
  // Makes the storage `size` bytes long; raises when the room is not there.
  virtual void Grow(uint32_t size) = 0;
  virtual void Flush() = 0;
  // The flush that ends a change of the database file, its durability
  // point; a storage may append it and leave the wait to the caller's
  // GroupCommitScope.
  virtual void CommitFlush() { Flush(); }
};

}  // namespace ZorvikCore
