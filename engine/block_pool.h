// A pool of 512-byte index blocks shared by every open database of the
// process, with one least-recently-used list across all of them. The
// library's cache and the server's shared cache are this pool with their own
// rules of use around it; it takes no lock of its own.
//
// The entries live in one moveable block (BlockPoolLayout), chained into a
// free list and a doubly linked used list from the most to the least recently
// used. A hash index over (position, owner) finds an entry without walking
// the list; the list alone decides the eviction order. An owner is a 16-bit
// number: the library's table handle, or the server cache's number for a
// base.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/block_cache.h"
#include "engine/block_pool_layout.h"
#include "engine/global_handle.h"
#include "engine/storage.h"

namespace ZorvikCore {

class BlockPool {
 public:
  // The pool that does not exist yet: capacity 0, no entries.
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Allocates `capacity` free entries and clears the counters; -100 when the
  // memory cannot be had, 132 for a capacity below 1. Does nothing while the
  // cache already has its entries.
  void InitPageCache(int16_t capacity);
  // Writes back every dirty block, then frees the entries whatever happened.
  // Gives 0, or the code of the first block that could not be written: that
  // block's data is lost, and the caller must hear of it.
  int16_t FreePageCache() noexcept;

  // The first `length` (0 to 512) bytes of the block of `index` at byte
  // `position` of `file`, which belongs to owner `handle`; without entries
  // the file is read directly. `deferred` leaves a written block dirty in
  // memory instead of writing it through.
  void ReadCached(int16_t handle, int16_t index, IPositionedStorage& file,
                  uint32_t position, void* buffer, uint16_t length);
  // The whole block lent to `visit` where the pool holds it, under the
  // entries' lock; a miss is read and kept first, as by ReadCached.
  void VisitCached(int16_t handle, int16_t index, IPositionedStorage& file, uint32_t position,
                   BlockVisit visit);
  void WriteCached(bool deferred, int16_t handle, int16_t index,
                   IPositionedStorage& file, uint32_t position, const void* data,
                   uint16_t length);
  // The cached block lent to `patch` to change in place, counted and kept
  // for a change as a visit and a write of its first `length` bytes are;
  // without `deferred` those bytes are then written to the file. False, with
  // nothing done, when the pool does not hold the block.
  bool PatchCached(bool deferred, int16_t handle, int16_t index, IPositionedStorage& file,
                   uint32_t position, uint16_t length, BlockPatch patch);

  // The rules of cache modes for one transfer of owner `handle` over what its
  // page layer lends: mode 0 reads and writes the file directly (a miss and
  // a write counted); in modes 1 and 2 the block goes through the pool, where
  // a temporary index's blocks and every block in mode 2 stay until written
  // back and mode 1 also writes the database file's blocks at once.
  void ReadFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
               void* buffer, int16_t length);
  void WriteFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                const void* buffer, int16_t length);
  // The transfers of mode 0 without their count, which touch nothing of
  // the pool.
  static void ReadUncached(IBlockSource& base, int16_t index, uint32_t position, void* buffer,
                           int16_t length);
  static void WriteUncached(IBlockSource& base, int16_t index, uint32_t position,
                            const void* buffer, int16_t length);
  // A read of the whole block by the same rules, lent to `visit`.
  void VisitFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                BlockVisit visit);
  // PatchCached by the same rules; false in mode 0.
  bool PatchFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                uint16_t length, BlockPatch patch);
  // The cache-mode change of owner `handle`: `cacheMode` is the mode the
  // engine holds, set to `mode` when everything before succeeded (132 for a
  // mode outside 0 to 2). Mode 0 writes back and frees the owner's blocks
  // first, 2 to 1 writes them back; turning caching on makes the entries,
  // `capacity` of them, when there are none.
  void ChangeMode(int16_t handle, int16_t& cacheMode, int16_t mode, int16_t capacity);

  // Writes back, and keeps, the dirty blocks of database `handle` (-1: of
  // every database) and of `index` (every index when `allIndexes` is not 0).
  // Every selected block is tried; the first failure is raised afterwards
  // and its block stays dirty.
  void FlushCachedPages(int16_t handle, int16_t index, int32_t allIndexes);
  // The same selection, freed without writing.
  void DiscardCachedPages(int16_t handle, int16_t index, int32_t allIndexes);
  // Writes back and frees every block of `handle` (-1: of every owner). With
  // `keepFailed` a failed write is raised before anything is freed;
  // otherwise every block is freed and the first failure raised after.
  void DropOwner(int16_t handle, bool keepFailed);
  // Frees the one entry of the block at `position` of `file`, without
  // writing it (the block was freed by the engine).
  void DropCachedPage(int16_t handle, IPositionedStorage& file, uint32_t position);

  // One change of database `handle` on its file `file`, which that file can
  // undo. Until it ends, every block of the file whose entry is first made,
  // written, written back or freed keeps what its entry held before.
  void BeginChange(int16_t handle, IPositionedStorage& file);
  // The change stands: what was kept is dropped.
  void CommitChange(int16_t handle);
  // For after the file got its bytes back: the blocks the change touched
  // are freed, and those that were dirty before it are dirty again with
  // their old bytes; when no entry can be had without writing a dirty one,
  // the old bytes go to the file instead (they are the committed state).
  void RollbackChange(int16_t handle) noexcept;

  void CountMiss() { ++misses_; }
  void CountWrite() { ++writes_; }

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
  // A write-through that fails forgets a block that was clean before it,
  // so that the pool never serves bytes the file refused; otherwise the
  // block stays dirty, to be written later.
  void SetForgetFailedWriteThrough(bool on) { forgetFailedWriteThrough_ = on; }
  // Owners used from threads of their own: a block of another owner is
  // written back as a foreign one (see WriteBack). Otherwise every write-back
  // goes through its owner's storage, which the one calling thread may use.
  void SetOwnersOnThreads(bool on) { ownersOnThreads_ = on; }

  // Raises 132 for a length outside 0 to 512.
  static void CheckLength(int32_t length);

 protected:
  // Reads all `length` bytes; a short read raises -110.
  static void ReadExactly(IPositionedStorage& file, uint32_t position, void* buffer,
                          uint32_t length);

 private:
  struct FileSlot {
    IPositionedStorage* file = nullptr;
    int32_t uses = 0;
  };

  int16_t Find(const uint8_t* entries, int16_t handle, int16_t index, uint32_t position) const;
  int16_t FindLinear(const uint8_t* entries, int16_t handle, int16_t index,
                     uint32_t position) const;
  size_t Bucket(uint32_t position, int16_t handle) const;
  void HashInsert(const uint8_t* entries, int16_t entry);
  void HashRemove(const uint8_t* entries, int16_t entry);

  uint32_t AcquireFile(IPositionedStorage& file);
  void ReleaseFile(uint32_t tag);
  uint32_t FindFile(const IPositionedStorage& file) const;

  void LinkAtHead(uint8_t* entries, int16_t entry);
  void Unlink(uint8_t* entries, int16_t entry);
  void MoveToHead(uint8_t* entries, int16_t entry);
  // Out of the used list and the hash index, onto the free list.
  void FreeEntry(uint8_t* entries, int16_t entry);
  // A free entry at the head of the used list, evicting the least recently
  // used block when none is free; a failed write-back is raised and leaves
  // the pool as it was.
  int16_t TakeEntry(int16_t handle, int16_t index, IPositionedStorage& file,
                    uint32_t position, const uint8_t* data, bool dirty);
  // The free head, filled and put at the head of the used list; the file's
  // slot is already held for it.
  int16_t PlaceEntry(uint8_t* entries, int16_t handle, int16_t index, uint32_t tag,
                     uint32_t position, const uint8_t* data, bool dirty);
  // Writes a dirty entry to its file and leaves it clean. An owner's own
  // block goes through its storage; another owner's (`foreign`), written on
  // a thread that does not hold that owner's guards, is one positioned write
  // that its storage does not record, and a change in progress of that
  // owner keeps the file's bytes from before it, to be dirty again if the
  // change is rolled back.
  void WriteBack(int16_t entry, bool foreign = false);
  // The write-through of `length` bytes just put into entry `e`.
  void WriteThrough(int16_t e, bool was_dirty, IPositionedStorage& file, uint32_t position,
                    const void* data, uint16_t length);
  void KeepFileBytes(const uint8_t* entries, int16_t entry, IPositionedStorage& file);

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
    std::array<uint8_t, BlockPoolLayout::kBlockSize> data;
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
  CGLOBALHANDLE entries_;

  int16_t used_ = 0;
  bool linearLookup_ = false;
  bool forgetFailedWriteThrough_ = false;
  bool ownersOnThreads_ = false;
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

}  // namespace ZorvikCore
