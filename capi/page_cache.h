// The library's index-block cache: one pool of 512-byte index blocks shared
// by every open database of the process, with one least-recently-used list
// across all of them. Each database's cache mode decides per write whether
// the block goes to disk at once. No lock: the library is called from one
// thread at a time.
//
// The entries live in one moveable block (PageCacheLayout), chained into a
// free list and a doubly linked used list from the most to the least recently
// used. A hash index over (position, database handle) finds an entry without
// walking the list; the list alone decides the eviction order.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "capi/page_cache_client.h"
#include "capi/page_cache_layout.h"
#include "engine/global_handle.h"
#include "engine/storage.h"

class PAGECACHE {
 public:
  // The cache that does not exist yet: capacity 0, no entries.
  PAGECACHE() = default;
  PAGECACHE(const PAGECACHE&) = delete;
  PAGECACHE& operator=(const PAGECACHE&) = delete;

  // Allocates `capacity` free entries and clears the counters; -100 when the
  // memory cannot be had, 132 for a capacity below 1. Does nothing while the
  // cache already has its entries.
  void InitPageCache(int16_t capacity);
  // Writes back every dirty block, then frees the entries whatever happened.
  // Gives 0, or the code of the first block that could not be written: that
  // block's data is lost, and the caller must hear of it.
  int16_t FreePageCache() noexcept;

  // The first `length` (0 to 512) bytes of the block of `index` at byte
  // `position` of its file. Mode 0 reads the file directly.
  void ReadPageCached(IPageCacheClient& base, int16_t index, uint32_t position, void* buffer,
                      int16_t length);
  // Lays `length` bytes over the start of the block. A temporary index's
  // blocks and every block in mode 2 stay in memory until written back; in
  // mode 1 the bytes also go to the file at once. Mode 0 writes directly.
  void WritePageCached(IPageCacheClient& base, int16_t index, uint32_t position,
                       const void* buffer, int16_t length);

  // The cached paths alone, for a caller that has chosen the file and the
  // caching already (the page layer's adapter). `deferred` leaves the block
  // dirty in memory instead of writing it through.
  void ReadCached(int16_t handle, int16_t index, ZorvikCore::IPositionedStorage& file,
                  uint32_t position, void* buffer, uint16_t length);
  void WriteCached(bool deferred, int16_t handle, int16_t index,
                   ZorvikCore::IPositionedStorage& file, uint32_t position, const void* data,
                   uint16_t length);

  // Writes back, and keeps, the dirty blocks of database `handle` (-1: of
  // every database) and of `index` (every index when `allIndexes` is not 0).
  // Every selected block is tried; the first failure is raised afterwards
  // and its block stays dirty.
  void FlushCachedPages(int16_t handle, int16_t index, int32_t allIndexes);
  // The same selection, freed without writing.
  void DiscardCachedPages(int16_t handle, int16_t index, int32_t allIndexes);
  // Frees the one entry of the block at `position` of `file`, without
  // writing it (the block was freed by the engine).
  void DropCachedPage(int16_t handle, ZorvikCore::IPositionedStorage& file, uint32_t position);

  // One change of database `handle` on its file `file`, which that file can
  // undo. Until it ends, every block of the file whose entry is first made,
  // written, written back or freed keeps what its entry held before.
  void BeginChange(int16_t handle, ZorvikCore::IPositionedStorage& file);
  // The change stands: what was kept is dropped.
  void CommitChange(int16_t handle);
  // For after the file got its bytes back: the blocks the change touched
  // are freed, and those that were dirty before it are dirty again with
  // their old bytes; when no entry can be had without writing a dirty one,
  // the old bytes go to the file instead (they are the committed state).
  void RollbackChange(int16_t handle) noexcept;

  // The cache-mode change of database `handle`: `cacheMode` is the mode the
  // engine holds, set to `mode` when everything before succeeded. Turning
  // caching on creates the cache with `capacity` entries when it has none.
  void SetCacheMode(int16_t handle, int16_t& cacheMode, int16_t mode, int16_t capacity);


  int16_t Capacity() const { return capacity_; }
  int32_t Misses() const { return misses_; }
  int32_t Hits() const { return hits_; }
  int32_t Writes() const { return writes_; }
  int32_t WriteHits() const { return writeHits_; }
  // Whether the block is cached, and dirty, without touching the order.
  bool IsCached(int16_t handle, int16_t index, uint32_t position) const;
  bool IsDirty(int16_t handle, int16_t index, uint32_t position) const;
  int16_t UsedCount() const { return used_; }

  // Finds entries by walking the used list instead of the hash index: the
  // reference the hash index is measured and checked against.
  void SetLinearLookup(bool on) { linearLookup_ = on; }

 private:
  struct FileSlot {
    ZorvikCore::IPositionedStorage* file = nullptr;
    int32_t uses = 0;
  };

  int16_t Find(const uint8_t* entries, int16_t handle, int16_t index, uint32_t position) const;
  int16_t FindLinear(const uint8_t* entries, int16_t handle, int16_t index,
                     uint32_t position) const;
  size_t Bucket(uint32_t position, int16_t handle) const;
  void HashInsert(const uint8_t* entries, int16_t entry);
  void HashRemove(const uint8_t* entries, int16_t entry);

  uint32_t AcquireFile(ZorvikCore::IPositionedStorage& file);
  void ReleaseFile(uint32_t tag);
  uint32_t FindFile(const ZorvikCore::IPositionedStorage& file) const;

  void LinkAtHead(uint8_t* entries, int16_t entry);
  void Unlink(uint8_t* entries, int16_t entry);
  void MoveToHead(uint8_t* entries, int16_t entry);
  // Out of the used list and the hash index, onto the free list.
  void FreeEntry(uint8_t* entries, int16_t entry);
  // A free entry at the head of the used list, evicting the least recently
  // used block when none is free; a failed write-back is raised and leaves
  // the cache as it was.
  int16_t TakeEntry(int16_t handle, int16_t index, ZorvikCore::IPositionedStorage& file,
                    uint32_t position, const uint8_t* data, bool dirty);
  // The free head, filled and put at the head of the used list; the file's
  // slot is already held for it.
  int16_t PlaceEntry(uint8_t* entries, int16_t handle, int16_t index, uint32_t tag,
                     uint32_t position, const uint8_t* data, bool dirty);
  void WriteBack(int16_t entry);

  // The selected entries from the most recently used one, the block locked
  // once for the walk.
  const std::vector<int16_t>& Selected(int16_t handle, int16_t index, int32_t allIndexes,
                                       bool dirtyOnly);

  // What a block of a change's file held before the change touched it.
  struct BlockBefore {
    // Leaves `data` unset: only a dirty block's bytes are ever kept or read.
    BlockBefore() {}
    int16_t index;
    uint32_t position;
    bool dirty;  // false: absent or clean, so the file has it
    std::array<uint8_t, PageCacheLayout::kBlockSize> data;
  };
  struct Change {
    int16_t handle = -1;
    uint32_t tag = 0;  // the file's slot, held while the change lasts
    std::vector<BlockBefore> blocks;
    // The keys of `blocks`, once they are too many to search one by one.
    std::unordered_set<uint64_t> kept;
  };
  static constexpr size_t kKeptSearchLimit = 16;
  Change* ChangeOf(int16_t handle, uint32_t tag);
  // Keeps the entry's state, the first time the change touches it.
  void Remember(const uint8_t* entries, int16_t entry);
  void Remember(Change& change, int16_t index, uint32_t position, const uint8_t* dirtyData);
  // Moves the change of database `handle` out of those in progress; false
  // when it has none.
  bool TakeChange(int16_t handle, Change& out) noexcept;
  // Lets go of the change's file and keeps its buffers for the next one.
  void EndChange(Change& change) noexcept;
  void RestoreBlocks(const Change& change);

  int16_t freeHead_ = -1;
  int16_t mruHead_ = -1;
  int16_t lruTail_ = -1;
  int16_t capacity_ = 0;
  int32_t misses_ = 0;
  int32_t hits_ = 0;
  int32_t writes_ = 0;
  int32_t writeHits_ = 0;
  ZorvikCore::CGLOBALHANDLE entries_;

  int16_t used_ = 0;
  bool linearLookup_ = false;
  // Hash index: bucket heads and, per entry, the next entry of its bucket.
  std::vector<int16_t> buckets_;
  std::vector<int16_t> chain_;
  int bucketShift_ = 64;
  // The files that cached blocks belong to; an entry's file field is the
  // slot number + 1, since a 32-bit field cannot hold the file itself here.
  std::vector<FileSlot> files_;
  // The changes in progress, one per database at most.
  std::vector<Change> changes_;
  // Ended changes, their buffers kept for the next ones.
  std::vector<Change> spareChanges_;
  std::vector<int16_t> selection_;
};
