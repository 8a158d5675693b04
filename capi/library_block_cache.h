// The library's cache as the page layer sees it: one adapter per open
// database, which knows the database by its table handle. The page layer has
// already chosen the file and whether a write goes through.
#pragma once

#include <cstdint>

#include "capi/page_cache.h"
#include "engine/block_cache.h"

class LibraryBlockCache : public ZorvikCore::IBlockCache {
 public:
  // `capacity` is the size the cache is made with when this database is the
  // first to turn caching on.
  LibraryBlockCache(PAGECACHE& cache, int16_t handle, int16_t capacity = 100)
      : cache_(cache), handle_(handle), capacity_(capacity) {}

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

  // The engine's cache-mode changes. A failed write-back is raised with the
  // block still dirty, before anything is dropped.
  void InitCache() override {
    if (cache_.Capacity() == 0) cache_.InitPageCache(capacity_);
  }
  void DropBase(const void*) override {
    cache_.FlushCachedPages(handle_, 0, 1);
    cache_.DiscardCachedPages(handle_, 0, 1);
  }
  void FlushFile(const void*, int16_t number, int16_t flag) override {
    cache_.FlushCachedPages(handle_, number, flag);
  }
  void DiscardFile(const void*, int16_t number, int16_t flag) override {
    cache_.DiscardCachedPages(handle_, number, flag);
  }

  void BeginChange(const void*, ZorvikCore::IPositionedStorage& storage) override {
    cache_.BeginChange(handle_, storage);
  }
  void CommitChange(const void*) override { cache_.CommitChange(handle_); }
  void RollbackChange(const void*) noexcept override { cache_.RollbackChange(handle_); }

  int16_t Handle() const { return handle_; }

 private:
  PAGECACHE& cache_;
  int16_t handle_;
  int16_t capacity_;
};
