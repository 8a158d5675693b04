// The library's cache as the page layer sees it: one adapter per open
// database, which knows the database by its table handle. The page layer has
// already chosen the file and whether a write goes through.
#pragma once

#include <cstdint>

#include "capi/page_cache.h"
#include "engine/block_cache.h"

class LibraryBlockCache : public ZorvikCore::IBlockCache {
 public:
  LibraryBlockCache(PAGECACHE& cache, int16_t handle) : cache_(cache), handle_(handle) {}

  // `base` is the page layer's name for the engine object; the cache tells
  // databases apart by their table handle instead.
  void ReadBlock(const void*, int16_t number, ZorvikCore::IPositionedStorage& storage,
                 uint32_t position, void* out, uint16_t length) override {
    cache_.ReadCached(handle_, number, storage, position, out, length);
  }
  void WriteBlock(bool write_through, const void*, int16_t number,
                  ZorvikCore::IPositionedStorage& storage, uint32_t position, const void* data,
                  uint16_t length) override {
    cache_.WriteCached(!write_through, handle_, number, storage, position, data, length);
  }
  void CountMiss() override { cache_.CountMiss(); }
  void CountWrite() override { cache_.CountWrite(); }
  void InvalidateBlock(const void*, ZorvikCore::IPositionedStorage& storage,
                       uint32_t position) override {
    cache_.DropCachedPage(handle_, storage, position);
  }

  int16_t Handle() const { return handle_; }

 private:
  PAGECACHE& cache_;
  int16_t handle_;
};
