// The index-block cache as the page layer calls it. The shared cache of the
// server and the library's own cache implement it; CountingBlockCache keeps
// nothing and only counts, reading and writing straight through.
#pragma once

#include <cstdint>

#include "engine/storage.h"

namespace ZorvikCore {

class IBlockCache {
 public:
  virtual ~IBlockCache() = default;
  // The first `length` bytes of the block at byte `position` of `storage`,
  // which belongs to engine object `base` and index or file `number`.
  virtual void ReadBlock(const void* base, int16_t number, IPositionedStorage& storage,
                         uint32_t position, void* out, uint16_t length) = 0;
  // Puts `length` bytes at the start of the block; with write-through they
  // also go to the storage at once.
  virtual void WriteBlock(bool write_through, const void* base, int16_t number,
                          IPositionedStorage& storage, uint32_t position, const void* data,
                          uint16_t length) = 0;
  virtual void CountMiss() = 0;
  virtual void CountWrite() = 0;
  // Forgets the block without writing it.
  virtual void InvalidateBlock(const void* base, IPositionedStorage& storage, uint32_t position) = 0;

  // The engine object's changes of cache mode. A cache that keeps nothing
  // has nothing to do in them.
  // Makes the entries when there are none yet.
  virtual void InitCache() {}
  // Writes back and forgets every block of the base.
  virtual void DropBase(const void* /*base*/) {}
  // Writes back, and keeps, the blocks of the base: those of `number` when
  // `flag` is 0, every one when it is 1.
  virtual void FlushFile(const void* /*base*/, int16_t /*number*/, int16_t /*flag*/) {}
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
  void ReadBlock(const void* base, int16_t number, IPositionedStorage& storage, uint32_t position,
                 void* out, uint16_t length) override;
  void WriteBlock(bool write_through, const void* base, int16_t number,
                  IPositionedStorage& storage, uint32_t position, const void* data,
                  uint16_t length) override;
  void CountMiss() override { ++counters_.misses; }
  void CountWrite() override { ++counters_.writes; }
  void InvalidateBlock(const void*, IPositionedStorage&, uint32_t) override {
    ++counters_.invalidations;
  }

  const BlockCacheCounters& Counters() const { return counters_; }

 private:
  BlockCacheCounters counters_;
};

}  // namespace ZorvikCore
