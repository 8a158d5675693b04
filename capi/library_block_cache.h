// The library's cache as the page layer sees it: one adapter per open
// database, which knows the database by its table handle. It hands every
// transfer and mode change to the cache's mode rules (ReadPageCached,
// WritePageCached, SetCacheMode), the one path of the library.
#pragma once

#include <cstdint>

#include "capi/page_cache.h"
#include "engine/block_cache.h"
#include "engine/cache_modes.h"

class LibraryBlockCache : public ZorvikCore::IBlockCache {
 public:
  // `capacity` is the size the cache is made with when this database is the
  // first to turn caching on.
  LibraryBlockCache(PAGECACHE& cache, int16_t handle, int16_t capacity = 100)
      : cache_(cache), handle_(handle), capacity_(capacity) {}

  // `base` is the page layer's name for the engine object; the cache tells
  // databases apart by their table handle instead. Every transfer and mode
  // change runs through the cache's own rules.
  void ReadBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                 void* out, uint16_t length) override {
    Client client(source, handle_);
    cache_.ReadPageCached(client, number, position, out, static_cast<int16_t>(length));
  }
  void WriteBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number,
                  uint32_t position, const void* data, uint16_t length) override {
    Client client(source, handle_);
    cache_.WritePageCached(client, number, position, data, static_cast<int16_t>(length));
  }
  void VisitBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                  ZorvikCore::BlockVisit visit) override {
    // Every read of an index descent passes here: a cached mode goes to the
    // pool straight, without the client that only an uncached read needs.
    if (source.GetCacheMode() != ZorvikCore::kCacheOff)
      return cache_.VisitCached(handle_, number, source.GetIndexStorage(number), position, visit);
    Client client(source, handle_);
    cache_.VisitFor(client, handle_, number, position, visit);
  }
  bool PatchBlock(ZorvikCore::IBlockSource& source, const void*, int16_t number, uint32_t position,
                  uint16_t length, ZorvikCore::BlockPatch patch) override {
    return cache_.PatchFor(source, handle_, number, position, length, patch);
  }
  void InvalidateBlock(const void*, ZorvikCore::IPositionedStorage& storage,
                       uint32_t position) override {
    cache_.DropCachedPage(handle_, storage, position);
  }
  // A failed write-back is raised with the block still dirty, before
  // anything is dropped, and the mode stays.
  void SetCacheMode(const void*, int16_t& mode, int16_t to) override {
    cache_.SetCacheMode(handle_, mode, to, capacity_);
  }
  void DropBase(const void*, ZorvikCore::DropRule rule) override {
    cache_.DropOwner(handle_, rule == ZorvikCore::DropRule::kKeepFailed);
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
  // The page layer's view with this database's table handle.
  class Client final : public IPageCacheClient {
   public:
    Client(ZorvikCore::IBlockSource& source, int16_t handle) : source_(source), handle_(handle) {}
    int16_t GetCacheMode() override { return source_.GetCacheMode(); }
    int16_t GetTableHandle() override { return handle_; }
    ZorvikCore::IPositionedStorage& GetIndexStorage(int16_t index) override {
      return source_.GetIndexStorage(index);
    }
    void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) override {
      source_.ReadDossierBlock(position, buffer, length);
    }
    void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) override {
      source_.WriteDossierBlock(position, data, length);
    }

   private:
    ZorvikCore::IBlockSource& source_;
    int16_t handle_;
  };

  PAGECACHE& cache_;
  int16_t handle_;
  int16_t capacity_;
};
