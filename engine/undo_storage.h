// A storage that can take back what was written to it: while a change is
// recorded, each write first keeps the bytes it replaces, so that a record
// write that fails half way leaves the database file byte for byte as it
// was before it began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage.h"

namespace ZorvikCore {

class UndoStorage final : public IPositionedStorage {
 public:
  explicit UndoStorage(std::unique_ptr<IPositionedStorage> inner) : inner_(std::move(inner)) {}

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override;
  void WriteAt(uint32_t position, const void* data, uint32_t length) override;
  void WriteUnrecorded(uint32_t position, const void* data, uint32_t length) override {
    inner_->WriteUnrecorded(position, data, length);
  }
  uint32_t Size() override { return inner_->Size(); }
  bool VisitAt(uint32_t position, uint32_t length, FunctionRef<void(const uint8_t*)> visit) override {
    return inner_->VisitAt(position, length, visit);
  }
  // Reads keep nothing of their own here.
  bool SerializesTransfers() const override { return inner_->SerializesTransfers(); }
  void Grow(uint32_t size) override;
  // Inside a change the flush waits for its commit, so that a change is
  // one durable step however many flushes its parts ask for.
  void Flush() override;

  bool Recording() const { return recording_; }
  // Starts keeping the bytes that writes replace.
  void Begin();
  // The change stands: a flush it asked for is made (or, under a
  // GroupCommitScope, appended and its wait left to the scope), then what
  // was kept is dropped. A failed flush raises with the change still
  // recorded, to be rolled back.
  void Commit();
  // Writes back what was kept, newest first, and gives the storage its
  // size again. Raises when the storage refuses a write.
  void Rollback();

 private:
  // One range kept: its bytes are bytes_[offset, offset + length). One
  // buffer for all of them, reused from change to change, so that a write
  // costs no allocation once the buffers have grown.
  struct Saved {
    uint32_t position;
    size_t offset;
    uint32_t length;
  };

  // Keeps what the storage holds at [position, end).
  void Keep(uint32_t position, uint32_t end);
  // The offset in bytes_ where `length` more bytes can be kept.
  size_t Room(uint32_t length);

  std::unique_ptr<IPositionedStorage> inner_;
  bool recording_ = false;
  bool flush_due_ = false;
  uint32_t size_at_begin_ = 0;
  std::vector<Saved> saved_;
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;  // bytes_[0, used_) hold what was kept
};

}  // namespace ZorvikCore
