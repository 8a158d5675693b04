// The block pool as a database's cache, as the library plugs it in,
// counting the blocks lent in place, those copied out, the writes of a
// header alone and the headers changed in place.
#pragma once

#include <cstdint>

#include "engine/block_cache.h"
#include "engine/block_pool.h"
#include "foundation/block_layout.h"

namespace testdb {

class PoolCache : public ZorvikCore::IBlockCache {
 public:
  explicit PoolCache(int16_t capacity) { pool.InitPageCache(capacity); }

  void ReadBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                 void* out, uint16_t length) override {
    ++copies;
    pool.ReadFor(source, kOwner, number, position, out, static_cast<int16_t>(length));
  }
  void WriteBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                  const void* data, uint16_t length) override {
    if (length < ZorvikCore::BlockLayout::kSize) ++header_writes;
    pool.WriteFor(source, kOwner, number, position, data, static_cast<int16_t>(length));
  }
  void VisitBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                  ZorvikCore::BlockVisit visit) override {
    ++visits;
    pool.VisitFor(source, kOwner, number, position, visit);
  }
  bool PatchBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                  uint16_t length, ZorvikCore::BlockPatch patch) override {
    if (!pool.PatchFor(source, kOwner, number, position, length, patch)) return false;
    ++patches;
    return true;
  }
  void InvalidateBlock(const void*, ZorvikCore::IPositionedStorage& storage, uint32_t position) override {
    pool.DropCachedPage(kOwner, storage, position);
  }

  static constexpr int16_t kOwner = 3;
  ZorvikCore::BlockPool pool;
  int copies = 0;
  int visits = 0;
  int header_writes = 0;
  int patches = 0;  // headers changed in place
};

}  // namespace testdb
