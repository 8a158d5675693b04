// The index-block cache as the page layer calls it. The shared cache of the
// server and the library's own cache implement it, each with the rules of
// its cache modes; CountingBlockCache keeps nothing whatever the mode and
// only counts, reading and writing straight through.
#pragma once

#include <cstdint>

#include "engine/function_ref.h"
#include "engine/storage.h"

namespace ZorvikCore {

// What the page layer lends a block cache with each transfer: the base's
// cache mode and its files. The page layer holds the file-I/O hooks around
// every transfer of the database file that needs them, so these take none.
class IBlockSource {
 public:
  // 0 no caching, 1 write-through, 2 deferred writing.
  virtual int16_t GetCacheMode() = 0;
  // The file that holds the blocks of `index`: the database file for
  // numbers >= 0, a temporary index's own file otherwise.
  virtual IPositionedStorage& GetIndexStorage(int16_t index) = 0;
  // Uncached transfers on the database file; a short read raises -110.
  virtual void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) = 0;
  virtual void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) = 0;

 protected:
  ~IBlockSource() = default;
};

enum class DropRule { kKeepFailed, kFreeAll };

// Called with the 512 bytes of a block where its cache holds them, under
// the lock that covers them: valid only during the call, which must not
// call the cache again.
using BlockVisit = FunctionRef<void(const uint8_t*)>;
// The same, with the block to change in place; it may raise before it
// changes anything.
using BlockPatch = FunctionRef<void(uint8_t*)>;

class IBlockCache {
 public:
  virtual ~IBlockCache() = default;
  // Every index-block transfer of engine object `base`, in every cache mode:
  // the cache's own rules decide by the mode whether the block is kept and
  // whether a write reaches the file at once. Reads give the first `length`
  // bytes of the block at byte `position` of index or file `number`'s
  // storage; writes put `length` bytes at the start of the block.
  virtual void ReadBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                         void* out, uint16_t length) = 0;
  virtual void WriteBlock(IBlockSource& source, const void* base, int16_t number,
                          uint32_t position, const void* data, uint16_t length) = 0;
  // The whole block at byte `position` of `number`'s storage, lent to
  // `visit` in place of a copy: by the same rules as a read of 512 bytes.
  // A cache that keeps nothing reads it into a buffer of its own.
  virtual void VisitBlock(IBlockSource& source, const void* base, int16_t number,
                          uint32_t position, BlockVisit visit);
  // The block changed in place where the cache holds it, as a visit and a
  // write of its first `length` bytes would (the file written at once in
  // write-through): false, with nothing done, when the cache cannot, for the
  // caller to read and write the block itself.
  virtual bool PatchBlock(IBlockSource& /*source*/, const void* /*base*/, int16_t /*number*/,
                          uint32_t /*position*/, uint16_t /*length*/, BlockPatch /*patch*/) {
    return false;
  }
  // Forgets the block without writing it.
  virtual void InvalidateBlock(const void* base, IPositionedStorage& storage, uint32_t position) = 0;

  // The base's change of cache mode: `mode` is the mode the engine holds,
  // set to `to` once everything the change needs has succeeded. A cache
  // that keeps nothing only takes the mode.
  virtual void SetCacheMode(const void* /*base*/, int16_t& mode, int16_t to) { mode = to; }
  // Writes back and forgets every block of the base. At a growth or a
  // switch to mode 0 (kKeepFailed) a failed write is raised before anything
  // is forgotten, the block still dirty; at a close (kFreeAll) every block
  // goes whatever happened, and the first failure is raised afterwards, so
  // that no block outlives the file it belongs to.
  virtual void DropBase(const void* /*base*/, DropRule /*rule*/) {}
  // Forgets, without writing, the blocks of the base: those of `number`
  // when `flag` is 0, every one when it is 1.
  virtual void DiscardFile(const void* /*base*/, int16_t /*number*/, int16_t /*flag*/) {}

  // One change of the base's file `storage`, whole or not at all, which the
  // storage itself can undo. A cache that keeps deferred blocks remembers,
  // for each block of that file it touches first during the change, what
  // it held before, so that a rolled-back change finds the blocks as they
  // were without their being written out before every change.
  virtual void BeginChange(const void* /*base*/, IPositionedStorage& /*storage*/) {}
  // The change stands: the blocks keep what it wrote.
  virtual void CommitChange(const void* /*base*/) {}
  // Called after the storage was given back its bytes: the blocks the
  // change touched are made as they were before it.
  virtual void RollbackChange(const void* /*base*/) noexcept {}
};

struct BlockCacheCounters {
  uint32_t misses = 0;
  uint32_t hits = 0;
  uint32_t writes = 0;
  uint32_t write_hits = 0;
  uint32_t invalidations = 0;
};

class CountingBlockCache : public IBlockCache {
 public:
  void ReadBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                 void* out, uint16_t length) override;
  void WriteBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                  const void* data, uint16_t length) override;
  void InvalidateBlock(const void*, IPositionedStorage&, uint32_t) override {
    ++counters_.invalidations;
  }

  const BlockCacheCounters& Counters() const { return counters_; }

 private:
  BlockCacheCounters counters_;
};

}  // namespace ZorvikCore
