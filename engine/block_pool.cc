/*
 * Keeps fixed-size index blocks of many bases in one global-memory table, found by a hash of
 * position and handle and evicted from the least recently used end. ReadFor, VisitFor, PatchFor
 * and WriteFor apply the base's cache mode and go either to the file or to the cached calls.
 * Entries are linked by number, and their lists, hash chains and file use counts must change
 * together, which PlaceEntry and FreeEntry see to. Between BeginChange and its commit or rollback,
 * the state each touched block had before the change is recorded.
 */
#include "engine/block_pool.h"

#include <bit>
#include <cstring>

#include "engine/cache_modes.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "platform/global_memory.h"

namespace ZorvikCore {

namespace L = BlockPoolLayout;

namespace {

// The entry block, locked for one step and never across a file transfer.
class LockedEntries {
 public:
  explicit LockedEntries(const CGLOBALHANDLE& entries)
      : lock_(entries), p_(static_cast<uint8_t*>(lock_.GetPtr())) {
    // When this raises, lock_ is already complete, so its destructor still releases the block.
    FailNull(p_);
  }
  uint8_t* get() const { return p_; }

 private:
  // Declared before p_, whose initialiser reads it: members are initialised in declaration order.
  CGLOBALLOCK lock_;
  uint8_t* p_;
};

uint8_t* At(uint8_t* entries, int16_t e) { return entries + size_t(e) * L::kEntrySize; }
const uint8_t* At(const uint8_t* entries, int16_t e) {
  return entries + size_t(e) * L::kEntrySize;
}

int16_t GetI16(const uint8_t* entries, int16_t e, size_t field) {
  // The link fields use -1 for none; it is stored as 0xFFFF, and the cast turns it back into -1.
  return static_cast<int16_t>(LoadU16LE(At(entries, e) + field));
}
void SetI16(uint8_t* entries, int16_t e, size_t field, int16_t v) {
  StoreU16LE(At(entries, e) + field, static_cast<uint16_t>(v));
}
uint32_t GetU32(const uint8_t* entries, int16_t e, size_t field) {
  return LoadU32LE(At(entries, e) + field);
}
void SetU32(uint8_t* entries, int16_t e, size_t field, uint32_t v) {
  StoreU32LE(At(entries, e) + field, v);
}

int16_t Next(const uint8_t* entries, int16_t e) { return GetI16(entries, e, L::kNext); }
int16_t Previous(const uint8_t* entries, int16_t e) { return GetI16(entries, e, L::kPrevious); }
bool Dirty(const uint8_t* entries, int16_t e) { return GetU32(entries, e, L::kDirty) != 0; }
void SetDirty(uint8_t* entries, int16_t e, bool dirty) {
  SetU32(entries, e, L::kDirty, dirty ? 1 : 0);
}

// All three parts are needed: the same position under another index number is a separate entry,
// even for the same handle.
bool Matches(const uint8_t* entries, int16_t e, int16_t handle, int16_t index, uint32_t position) {
  return GetU32(entries, e, L::kPosition) == position &&
         GetI16(entries, e, L::kHandle) == handle && GetI16(entries, e, L::kIndex) == index;
}

}  // namespace

void BlockPool::CheckLength(int32_t length) {
  if (length < 0 || length > int32_t{L::kBlockSize})
    Raise(kErrStdInvalidArgument);
}

void BlockPool::ReadExactly(IPositionedStorage& file, uint32_t position, void* buffer,
                            uint32_t length) {
  if (file.ReadAt(position, buffer, length) != length) Raise(kErrShortRead);
}

// --- Life ------------------------------------------------------------------

void BlockPool::InitPageCache(int16_t capacity) {
  // A pool already set up keeps its size whatever capacity is asked for; FreePageCache must run
  // before it can change.
  if (entries_.Get()) return;
  if (capacity < 1) Raise(kErrStdInvalidArgument);

  // Twice as many buckets as entries keeps the chains at about one entry.
  const int bits = std::bit_width(static_cast<unsigned>(capacity) * 2u - 1u);
  // The bucket count is a power of two: capacity 100 gives bit_width(199) = 8 and 256 buckets, and
  // capacity 1 gives 2 buckets.
  std::vector<int16_t> buckets(size_t{1} << bits, -1);
  std::vector<int16_t> chain(static_cast<size_t>(capacity), -1);

  // Allocated after the two vectors, so that if either throws, entries_ is still empty and the
  // pool counts as not set up.
  platform::MemHandle block = platform::MemAlloc(size_t(capacity) * L::kEntrySize, true);
  FailNull(block);
  entries_.Attach(block);
  CGLOBALLOCK lock(entries_);
  auto* entries = static_cast<uint8_t*>(lock.GetPtr());
  if (!entries) {
    // The lock is given up before the block it holds is freed.
    lock.Unlock();
    entries_.Free();
    Raise(kErrOutOfMemory);
  }
  for (int16_t e = 0; e < capacity; ++e) {
    // Free entries are chained through kNext alone: capacity 3 gives 0, 1, 2 and then -1 as the
    // end.
    SetI16(entries, e, L::kNext, e + 1 < capacity ? static_cast<int16_t>(e + 1) : -1);
    SetI16(entries, e, L::kPrevious, -1);
  }

  freeHead_ = 0;
  mruHead_ = lruTail_ = -1;
  capacity_ = capacity;
  misses_ = hits_ = writes_ = writeHits_ = 0;
  used_ = 0;
  buckets_ = std::move(buckets);
  chain_ = std::move(chain);
  // Bucket keeps the top bits of a 64-bit product: 8 bits make a shift of 56. As bits is at least
  // 1, the shift stays below 64, where it would be undefined.
  bucketShift_ = 64 - bits;
  files_.clear();
}

int16_t BlockPool::FreePageCache() noexcept {
  int16_t status = 0;
  if (entries_.Get()) {
    for (int16_t e = mruHead_; e >= 0;) {
      // A failed write does not stop the walk; the first error is kept for the return value and
      // the other blocks are still tried.
      const FAILINFO err = CatchFailure([&] { WriteBack(e); });
      if (err.GetErreur() != 0 && status == 0) status = err.GetErreur();
      // WriteBack moves no entry, so the link to the next one still holds. If the table cannot be
      // locked, the link cannot be read and the walk has to end.
      const FAILINFO step = CatchFailure([&] { e = Next(LockedEntries(entries_).get(), e); });
      if (step.GetErreur() != 0) {
        if (status == 0) status = step.GetErreur();
        break;
      }
    }
  }
  // The memory goes even if some blocks could not be written; the returned status is what tells
  // the caller so.
  entries_.Free();
  freeHead_ = mruHead_ = lruTail_ = -1;
  capacity_ = 0;
  used_ = 0;
  buckets_.clear();
  chain_.clear();
  files_.clear();
  changes_.clear();
  return status;
}

// --- Lookup ----------------------------------------------------------------

size_t BlockPool::Bucket(uint32_t position, int16_t handle) const {
  // The handle fills the low 16 bits: position 0x200 with handle 3 gives 0x2000003. The cast keeps
  // a negative handle from spreading ones over the position. The index is left out, which lets
  // DropCachedPage find a block without knowing it.
  const uint64_t key = (uint64_t{position} << 16) | static_cast<uint16_t>(handle);
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> bucketShift_);
}

int16_t BlockPool::Find(const uint8_t* entries, int16_t handle, int16_t index,
                        uint32_t position) const {
  // Both searches see the same entries, since the hash chains are kept up whichever one is in use.
  if (linearLookup_) return FindLinear(entries, handle, index, position);
  for (int16_t e = buckets_[Bucket(position, handle)]; e >= 0; e = chain_[size_t(e)])
    if (Matches(entries, e, handle, index, position)) return e;
  return -1;
}

int16_t BlockPool::FindLinear(const uint8_t* entries, int16_t handle, int16_t index,
                              uint32_t position) const {
  for (int16_t e = mruHead_; e >= 0; e = Next(entries, e))
    if (Matches(entries, e, handle, index, position)) return e;
  return -1;
}

void BlockPool::HashInsert(const uint8_t* entries, int16_t entry) {
  int16_t& head = buckets_[Bucket(GetU32(entries, entry, L::kPosition),
                                  GetI16(entries, entry, L::kHandle))];
  // The bucket is chosen from the position and handle stored in the entry, so PlaceEntry must fill
  // them in before it calls this.
  chain_[size_t(entry)] = head;
  head = entry;
}

void BlockPool::HashRemove(const uint8_t* entries, int16_t entry) {
  // link points at whichever number leads to the entry, the bucket's head or a chain element, so
  // one assignment unlinks it in both cases. The entry's position and handle must be those it was
  // inserted with, or the wrong bucket is searched.
  int16_t* link = &buckets_[Bucket(GetU32(entries, entry, L::kPosition),
                                   GetI16(entries, entry, L::kHandle))];
  while (*link >= 0 && *link != entry) link = &chain_[size_t(*link)];
  if (*link == entry) *link = chain_[size_t(entry)];
  chain_[size_t(entry)] = -1;
}

bool BlockPool::IsCached(int16_t handle, int16_t index, uint32_t position) const {
  if (!entries_.Get()) return false;
  // The temporary lives to the end of the expression, so the table stays locked while Find reads
  // it.
  return Find(LockedEntries(entries_).get(), handle, index, position) >= 0;
}

bool BlockPool::IsDirty(int16_t handle, int16_t index, uint32_t position) const {
  if (!entries_.Get()) return false;
  LockedEntries entries(entries_);
  const int16_t e = Find(entries.get(), handle, index, position);
  return e >= 0 && Dirty(entries.get(), e);
}

// --- Files of the entries --------------------------------------------------

uint32_t BlockPool::FindFile(const IPositionedStorage& file) const {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i].uses > 0 && files_[i].file == &file) return static_cast<uint32_t>(i + 1);
  // A tag is the slot's index plus one, which leaves 0 free to mean no file.
  return 0;
}

uint32_t BlockPool::AcquireFile(IPositionedStorage& file) {
  uint32_t tag = FindFile(file);
  if (tag == 0) {
    // A slot without uses is taken again before the table grows. Slots are not erased, because
    // entries hold tags and the later ones would shift.
    size_t i = 0;
    while (i < files_.size() && files_[i].uses > 0) ++i;
    if (i == files_.size()) files_.emplace_back();
    files_[i].file = &file;
    tag = static_cast<uint32_t>(i + 1);
  }
  // Each entry in use and each open change counts as one use of its file.
  ++files_[tag - 1].uses;
  return tag;
}

void BlockPool::ReleaseFile(uint32_t tag) {
  FileSlot& slot = files_[tag - 1];
  // With the last use the pointer goes too, so a new storage at the same address is not mistaken
  // for the old one.
  if (--slot.uses == 0) slot.file = nullptr;
}

// --- Lists -----------------------------------------------------------------

void BlockPool::LinkAtHead(uint8_t* entries, int16_t entry) {
  SetI16(entries, entry, L::kPrevious, -1);
  SetI16(entries, entry, L::kNext, mruHead_);
  if (mruHead_ >= 0) SetI16(entries, mruHead_, L::kPrevious, entry);
  mruHead_ = entry;
  // In an empty list the new head is the tail as well.
  if (lruTail_ < 0) lruTail_ = entry;
}

// Repairs the neighbours and the two ends only; the entry keeps its old links, which the caller
// must overwrite.
void BlockPool::Unlink(uint8_t* entries, int16_t entry) {
  const int16_t next = Next(entries, entry);
  const int16_t previous = Previous(entries, entry);
  if (previous >= 0)
    SetI16(entries, previous, L::kNext, next);
  else
    mruHead_ = next;
  if (next >= 0)
    SetI16(entries, next, L::kPrevious, previous);
  else
    lruTail_ = previous;
}

void BlockPool::MoveToHead(uint8_t* entries, int16_t entry) {
  if (entry == mruHead_) return;
  Unlink(entries, entry);
  LinkAtHead(entries, entry);
}

void BlockPool::FreeEntry(uint8_t* entries, int16_t entry) {
  // The order matters: Remember reads the tag, dirty flag and data, HashRemove the position and
  // handle, and Unlink the links, all before the lines below reset them. Nothing is written to the
  // file, so a caller that needs deferred bytes kept must write them back first.
  Remember(entries, entry);
  HashRemove(entries, entry);
  Unlink(entries, entry);
  ReleaseFile(GetU32(entries, entry, L::kFile));
  SetU32(entries, entry, L::kFile, 0);
  SetDirty(entries, entry, false);
  SetI16(entries, entry, L::kPrevious, -1);
  SetI16(entries, entry, L::kNext, freeHead_);
  freeHead_ = entry;
  --used_;
}

int16_t BlockPool::TakeEntry(int16_t handle, int16_t index, IPositionedStorage& file,
                             uint32_t position, const uint8_t* data, bool dirty) {
  if (freeHead_ < 0) {
    // With no free entry, the least recently used block gives way. It is written back before it is
    // freed, so a failed write raises with the victim still cached and dirty.
    const int16_t victim = lruTail_;
    WriteBack(victim, ownersOnThreads_ &&
                          GetI16(LockedEntries(entries_).get(), victim, L::kHandle) != handle);
    FreeEntry(LockedEntries(entries_).get(), victim);
  }
  // Acquired after the eviction, so that a failed write-back leaves no use count behind.
  const uint32_t tag = AcquireFile(file);
  // The block was not in the pool, so a change of this file records it without bytes: on a
  // rollback its entry only has to go.
  if (!changes_.empty())
    if (Change* change = ChangeOf(handle, tag)) Remember(*change, index, position, nullptr);
  return PlaceEntry(LockedEntries(entries_).get(), handle, index, tag, position, data, dirty);
}

int16_t BlockPool::PlaceEntry(uint8_t* entries, int16_t handle, int16_t index, uint32_t tag,
                              uint32_t position, const uint8_t* data, bool dirty) {
  // The caller makes sure that a free entry exists and has already counted the use of tag that
  // FreeEntry later gives back.
  const int16_t e = freeHead_;
  // Read before LinkAtHead, which overwrites the same link.
  freeHead_ = Next(entries, e);
  LinkAtHead(entries, e);
  SetU32(entries, e, L::kPosition, position);
  SetI16(entries, e, L::kHandle, handle);
  SetU32(entries, e, L::kFile, tag);
  SetI16(entries, e, L::kIndex, index);
  SetDirty(entries, e, dirty);
  std::memcpy(At(entries, e) + L::kData, data, L::kBlockSize);
  HashInsert(entries, e);
  ++used_;
  return e;
}

void BlockPool::WriteBack(int16_t entry, bool foreign) {
  // A private copy, so that the table can be unlocked before the file is written.
  uint8_t block[L::kBlockSize];
  uint32_t position;
  IPositionedStorage* file;
  {
    LockedEntries locked(entries_);
    uint8_t* entries = locked.get();
    if (!Dirty(entries, entry)) return;
    // Tag 1 stands for files_[0]. The entry's own use keeps the slot filled, so the pointer is
    // set.
    file = files_[GetU32(entries, entry, L::kFile) - 1].file;
    // The write is undone with the change; the entry's bytes must come back.
    if (foreign)
      KeepFileBytes(entries, entry, *file);
    else
      Remember(entries, entry);
    position = GetU32(entries, entry, L::kPosition);
    std::memcpy(block, At(entries, entry) + L::kData, L::kBlockSize);
  }
  ++writes_;
  // A failure leaves the entry dirty, so the block is still there to write.
  if (foreign)
    file->WriteUnrecorded(position, block, L::kBlockSize);
  else
    file->WriteAt(position, block, L::kBlockSize);
  SetDirty(LockedEntries(entries_).get(), entry, false);
}

void BlockPool::KeepFileBytes(const uint8_t* entries, int16_t entry, IPositionedStorage& file) {
  if (changes_.empty()) return;
  Change* change = ChangeOf(GetI16(entries, entry, L::kHandle), GetU32(entries, entry, L::kFile));
  if (!change) return;
  const int16_t index = GetI16(entries, entry, L::kIndex);
  const uint32_t position = GetU32(entries, entry, L::kPosition);
  // A block already recorded with bytes needs nothing more; one recorded without them gets the
  // file's bytes now, before the write replaces them.
  for (BlockBefore& kept : change->blocks) {
    if (kept.position != position || kept.index != index) continue;
    // Clean or absent before the change: the file holds what the block was,
    // and the owner's storage will not give it back after this write.
    if (!kept.dirty) {
      // The file may end inside the block; bytes the read does not reach stay zero.
      kept.data.fill(0);
      file.ReadAt(position, kept.data.data(), L::kBlockSize);
      // Marks the bytes as ones RestoreBlocks has to put back.
      kept.dirty = true;
    }
    return;
  }
  // The change has not touched this block yet, so the entry's deferred bytes are its state from
  // before the change.
  Remember(*change, index, position, At(entries, entry) + L::kData);
}

// --- Reads and writes ------------------------------------------------------

void BlockPool::ReadCached(int16_t handle, int16_t index, IPositionedStorage& file,
                           uint32_t position, void* buffer, uint16_t length) {
  CheckLength(length);
  if (!entries_.Get()) {
    // No cache to keep the block in: an uncached read.
    ++misses_;
    return ReadExactly(file, position, buffer, length);
  }
  VisitCached(handle, index, file, position,
              [&](const uint8_t* block) { std::memcpy(buffer, block, length); });
}

void BlockPool::VisitCached(int16_t handle, int16_t index, IPositionedStorage& file,
                            uint32_t position, BlockVisit visit) {
  uint8_t block[L::kBlockSize];
  if (!entries_.Get()) {
    ++misses_;
    ReadExactly(file, position, block, L::kBlockSize);
    return visit(block);
  }
  {
    LockedEntries locked(entries_);
    const int16_t e = Find(locked.get(), handle, index, position);
    if (e >= 0) {
      ++hits_;
      MoveToHead(locked.get(), e);
      return visit(At(locked.get(), e) + L::kData);
    }
  }
  // Read before taking an entry: a failed read then evicts nothing and
  // leaves no entry for a block that was never read.
  ++misses_;
  ReadExactly(file, position, block, L::kBlockSize);
  TakeEntry(handle, index, file, position, block, false);
  // The lock is already released, so the visitor gets the local copy, which holds the same bytes
  // as the new entry.
  visit(block);
}

void BlockPool::WriteCached(bool deferred, int16_t handle, int16_t index, IPositionedStorage& file,
                            uint32_t position, const void* data, uint16_t length) {
  CheckLength(length);
  if (!entries_.Get()) {
    ++writes_;
    return file.WriteAt(position, data, length);
  }
  int16_t e;
  bool was_dirty = false;
  {
    LockedEntries locked(entries_);
    e = Find(locked.get(), handle, index, position);
    if (e >= 0) {
      ++writeHits_;
      // Must come before the copy below, which overwrites the state to be recorded.
      Remember(locked.get(), e);
      MoveToHead(locked.get(), e);
      // Read before the flag is set: WriteThrough has to know whether the entry held deferred
      // bytes before this write.
      was_dirty = Dirty(locked.get(), e);
      std::memcpy(At(locked.get(), e) + L::kData, data, length);
      // Set in write-through too: the entry counts as dirty until its bytes have reached the file.
      SetDirty(locked.get(), e, true);
    }
  }
  if (e < 0) {
    // The rest of the block keeps what the file holds; bytes past the end
    // of the file do not exist yet and read as zero.
    ++misses_;
    uint8_t block[L::kBlockSize] = {};
    file.ReadAt(position, block, L::kBlockSize);
    std::memcpy(block, data, length);
    e = TakeEntry(handle, index, file, position, block, true);
  }
  // For a new entry was_dirty is false, so a write-through that succeeds leaves it clean.
  if (!deferred) WriteThrough(e, was_dirty, file, position, data, length);
}

bool BlockPool::PatchCached(bool deferred, int16_t handle, int16_t index, IPositionedStorage& file,
                            uint32_t position, uint16_t length, BlockPatch patch) {
  CheckLength(length);
  if (!entries_.Get()) return false;
  int16_t e;
  bool was_dirty;
  uint8_t written[L::kBlockSize];
  {
    LockedEntries locked(entries_);
    e = Find(locked.get(), handle, index, position);
    if (e < 0) return false;
    // The state is recorded before patch can alter the data in place.
    Remember(locked.get(), e);
    uint8_t* data = At(locked.get(), e) + L::kData;
    // If patch raises, the counters, the list order and the dirty flag are still as they were.
    patch(data);
    ++hits_;
    ++writeHits_;
    MoveToHead(locked.get(), e);
    was_dirty = Dirty(locked.get(), e);
    SetDirty(locked.get(), e, true);
    // Copied under the lock, because WriteThrough runs after it is released.
    if (!deferred) std::memcpy(written, data, length);
  }
  if (!deferred) WriteThrough(e, was_dirty, file, position, written, length);
  return true;
}

void BlockPool::WriteThrough(int16_t e, bool was_dirty, IPositionedStorage& file, uint32_t position,
                             const void* data, uint16_t length) {
  ++writes_;
  try {
    file.WriteAt(position, data, length);
  } catch (...) {
    // Either the entry stays dirty until the bytes are on disk, and a failed
    // write-through is written back later, or a block that held nothing
    // deferred is forgotten.
    if (forgetFailedWriteThrough_ && !was_dirty) FreeEntry(LockedEntries(entries_).get(), e);
    throw;
  }
  // A block that was dirty stays so: only length bytes went out. After 16 bytes are written
  // through, deferred bytes further on in the block still wait for a write-back.
  if (!was_dirty) SetDirty(LockedEntries(entries_).get(), e, false);
}

// --- Mode rules ------------------------------------------------------------

namespace {

// A temporary index's blocks, and every block in mode 2, stay in the pool
// until written back.
bool DefersWrites(int16_t index, int16_t mode) { return index < 0 || mode == ZorvikCore::kCacheDeferred; }

}  // namespace

void BlockPool::ReadFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                        void* buffer, int16_t length) {
  CheckLength(length);
  // In this mode a temporary index's blocks bypass the pool as well.
  if (base.GetCacheMode() == ZorvikCore::kCacheOff) {
    CountMiss();
    return ReadUncached(base, index, position, buffer, length);
  }
  ReadCached(handle, index, base.GetIndexStorage(index), position, buffer,
             static_cast<uint16_t>(length));
}

void BlockPool::ReadUncached(IBlockSource& base, int16_t index, uint32_t position, void* buffer,
                             int16_t length) {
  // A negative number means a temporary index with a file of its own; the rest lie in the database
  // file and use the base's own transfer calls.
  if (index < 0)
    ReadExactly(base.GetIndexStorage(index), position, buffer, static_cast<uint16_t>(length));
  else
    base.ReadDossierBlock(position, buffer, static_cast<uint16_t>(length));
}

void BlockPool::WriteUncached(IBlockSource& base, int16_t index, uint32_t position,
                              const void* buffer, int16_t length) {
  if (index < 0)
    base.GetIndexStorage(index).WriteAt(position, buffer, static_cast<uint16_t>(length));
  else
    base.WriteDossierBlock(position, buffer, static_cast<uint16_t>(length));
}

void BlockPool::VisitFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                         BlockVisit visit) {
  if (base.GetCacheMode() == ZorvikCore::kCacheOff) {
    uint8_t block[L::kBlockSize];
    // ReadFor counts the miss, so none is counted here.
    ReadFor(base, handle, index, position, block, static_cast<int16_t>(L::kBlockSize));
    return visit(block);
  }
  VisitCached(handle, index, base.GetIndexStorage(index), position, visit);
}

bool BlockPool::PatchFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                         uint16_t length, BlockPatch patch) {
  const int16_t mode = base.GetCacheMode();
  if (mode == ZorvikCore::kCacheOff) return false;
  return PatchCached(DefersWrites(index, mode), handle, index, base.GetIndexStorage(index), position, length,
                     patch);
}

void BlockPool::WriteFor(IBlockSource& base, int16_t handle, int16_t index, uint32_t position,
                         const void* buffer, int16_t length) {
  CheckLength(length);
  const int16_t mode = base.GetCacheMode();
  if (mode == ZorvikCore::kCacheOff) {
    CountWrite();
    return WriteUncached(base, index, position, buffer, length);
  }
  WriteCached(DefersWrites(index, mode), handle, index, base.GetIndexStorage(index), position,
              buffer, static_cast<uint16_t>(length));
}

void BlockPool::ChangeMode(int16_t handle, int16_t& cacheMode, int16_t mode, int16_t capacity) {
  if (mode < ZorvikCore::kCacheOff || mode > ZorvikCore::kLastCacheMode) Raise(kErrStdInvalidArgument);
  // Asking for the mode already held writes nothing and creates no pool.
  if (mode == cacheMode) return;
  if (mode == ZorvikCore::kCacheOff) {
    // Every block of the database reaches its file before caching stops.
    FlushCachedPages(handle, 0, 1);
    // Not reached when the flush raises: the blocks then stay cached and dirty, and the old mode
    // remains.
    DiscardCachedPages(handle, 0, 1);
  } else if (cacheMode == ZorvikCore::kCacheDeferred && mode == ZorvikCore::kCacheWriteThrough) {
    // Blocks deferred so far are written at the switch, but stay in the pool as clean entries.
    FlushCachedPages(handle, 0, 1);
  }
  // The first base to turn caching on creates the pool with its capacity; later ones find it there
  // and their capacity is not used.
  if (cacheMode == ZorvikCore::kCacheOff && Capacity() == 0) InitPageCache(capacity);
  // Set last, so that a failure in any step above leaves the base in its old mode.
  cacheMode = mode;
}

// --- Selections ------------------------------------------------------------

const std::vector<int16_t>& BlockPool::Selected(int16_t handle, int16_t index,
                                                int32_t allIndexes, bool dirtyOnly) {
  // The result is a member that the next call overwrites, so the returned reference is good only
  // until then.
  selection_.clear();
  if (!entries_.Get()) return selection_;
  LockedEntries locked(entries_);
  const uint8_t* entries = locked.get();
  for (int16_t e = mruHead_; e >= 0; e = Next(entries, e)) {
    // Handle -1 selects the blocks of every base, and a non-zero allIndexes makes index
    // irrelevant.
    if ((handle == -1 || GetI16(entries, e, L::kHandle) == handle) &&
        (allIndexes != 0 || GetI16(entries, e, L::kIndex) == index) &&
        (!dirtyOnly || Dirty(entries, e)))
      selection_.push_back(e);
  }
  return selection_;
}

void BlockPool::FlushCachedPages(int16_t handle, int16_t index, int32_t allIndexes) {
  // A write-back moves no entry, so the walk can come first; each write then
  // locks the block only for its copy.
  const std::vector<int16_t> dirty = Selected(handle, index, allIndexes, true);
  FAILINFO first;
  for (const int16_t e : dirty) {
    // A flush for handle -1 may write blocks of other owners; when owners run on threads, these
    // are written as foreign ones.
    const FAILINFO err = CatchFailure([&] { WriteBack(e, ownersOnThreads_ && handle == -1); });
    // A failure does not keep the other blocks from being written. The first one is raised after
    // the loop, and the blocks that failed are still dirty.
    if (err.GetErreur() != 0 && first.GetErreur() == 0) first = err;
  }
  if (first.GetErreur() != 0) throw first;
}

void BlockPool::DiscardCachedPages(int16_t handle, int16_t index, int32_t allIndexes) {
  const std::vector<int16_t>& selected = Selected(handle, index, allIndexes, false);
  if (selected.empty()) return;
  LockedEntries locked(entries_);
  // The numbers had to be gathered beforehand: FreeEntry points kNext into the free list, which
  // would lead a walk of the used list astray.
  for (const int16_t e : selected) FreeEntry(locked.get(), e);
}

void BlockPool::DropOwner(int16_t handle, bool keepFailed) {
  if (keepFailed) {
    // A failed write raises here and the discard is skipped, so no unwritten block is lost.
    FlushCachedPages(handle, 0, 1);
    return DiscardCachedPages(handle, 0, 1);
  }
  // The failure is held back until the discard has run, since here the entries must go in any
  // case.
  const FAILINFO failed = CatchFailure([&] { FlushCachedPages(handle, 0, 1); });
  DiscardCachedPages(handle, 0, 1);
  if (failed.GetErreur() != 0) throw failed;
}

void BlockPool::DropCachedPage(int16_t handle, IPositionedStorage& file, uint32_t position) {
  const uint32_t tag = FindFile(file);
  // Tag 0 means that no entry uses this file, so there is nothing to drop.
  if (tag == 0 || !entries_.Get()) return;
  LockedEntries locked(entries_);
  uint8_t* entries = locked.get();
  // The index number is not known here. The hash does not depend on it, so the chain still holds
  // the block, and the file tag takes its place in the comparison.
  for (int16_t e = buckets_[Bucket(position, handle)]; e >= 0; e = chain_[size_t(e)]) {
    if (GetU32(entries, e, L::kPosition) == position && GetI16(entries, e, L::kHandle) == handle &&
        GetU32(entries, e, L::kFile) == tag)
      return FreeEntry(entries, e);
  }
}

// --- Changes ---------------------------------------------------------------

BlockPool::Change* BlockPool::ChangeOf(int16_t handle, uint32_t tag) {
  // A change covers one file of one base; blocks the same base has in another file are not
  // recorded.
  for (Change& change : changes_)
    if (change.handle == handle && change.tag == tag) return &change;
  return nullptr;
}

void BlockPool::Remember(const uint8_t* entries, int16_t entry) {
  if (changes_.empty()) return;
  Change* change = ChangeOf(GetI16(entries, entry, L::kHandle), GetU32(entries, entry, L::kFile));
  if (!change) return;
  // A clean block is recorded without bytes, because the storage's own undo gives them back.
  // Deferred bytes exist nowhere but in the entry and have to be copied.
  Remember(*change, GetI16(entries, entry, L::kIndex), GetU32(entries, entry, L::kPosition),
           Dirty(entries, entry) ? At(entries, entry) + L::kData : nullptr);
}

void BlockPool::Remember(Change& change, int16_t index, uint32_t position,
                         const uint8_t* dirtyData) {
  const auto keyOf = [](int16_t i, uint32_t p) {
    return (uint64_t{static_cast<uint16_t>(i)} << 32) | p;
  };
  // Index 1 at position 0x400 gives 0x100000400, so two blocks share a key only when both parts
  // agree.
  const uint64_t key = keyOf(index, position);
  // The first record of a block is the one that counts; a later one would hold a state from inside
  // the change. Short lists are searched directly. Once the limit is reached, the set is filled
  // from the list, and each later block is added to both.
  if (change.blocks.size() < kKeptSearchLimit) {
    for (const BlockBefore& kept : change.blocks)
      if (kept.position == position && kept.index == index) return;
  } else {
    if (change.kept.empty())
      for (const BlockBefore& kept : change.blocks) change.kept.insert(keyOf(kept.index, kept.position));
    // insert answers false for a key already present, which makes this the search and the addition
    // in one step.
    if (!change.kept.insert(key).second) return;
  }
  BlockBefore& before = change.blocks.emplace_back();
  before.index = index;
  before.position = position;
  before.dirty = dirtyData != nullptr;
  if (dirtyData) std::memcpy(before.data.data(), dirtyData, L::kBlockSize);
}

void BlockPool::BeginChange(int16_t handle, IPositionedStorage& file) {
  // Without a pool there are no deferred blocks whose state could be lost.
  if (!entries_.Get()) return;
  for (const Change& change : changes_)
    if (change.handle == handle) return;  // the one begun first keeps the older states
  // Room for the change and its spare before the file is held: nothing
  // after can fail, and ending the change allocates nothing.
  spareChanges_.reserve(1);
  changes_.reserve(changes_.size() + 1);
  // The change holds a use of its own, so its tag is not given to another file even if all the
  // file's entries are evicted meanwhile.
  const uint32_t tag = AcquireFile(file);
  if (spareChanges_.empty()) {
    changes_.emplace_back();
  } else {
    // The spare's block list was cleared but keeps its memory, so the next change can fill it
    // without growing it afresh.
    changes_.push_back(std::move(spareChanges_.back()));
    spareChanges_.pop_back();
  }
  Change& change = changes_.back();
  change.handle = handle;
  change.tag = tag;
}

bool BlockPool::TakeChange(int16_t handle, Change& out) noexcept {
  for (auto it = changes_.begin(); it != changes_.end(); ++it) {
    // BeginChange allows one change for each handle, so the first match is the only one.
    if (it->handle != handle) continue;
    out = std::move(*it);
    changes_.erase(it);
    return true;
  }
  return false;
}

void BlockPool::EndChange(Change& change) noexcept {
  ReleaseFile(change.tag);
  change.blocks.clear();
  change.kept.clear();
  // BeginChange made the room: this allocates nothing.
  if (spareChanges_.empty()) spareChanges_.push_back(std::move(change));
}

void BlockPool::CommitChange(int16_t handle) {
  Change change;
  // The entries themselves are not touched: blocks the change left dirty stay deferred, and only
  // the record of their earlier state goes.
  if (TakeChange(handle, change)) EndChange(change);
}

void BlockPool::RollbackChange(int16_t handle) noexcept {
  // Taken out first: undoing the change is not part of it.
  Change change;
  if (!TakeChange(handle, change) || !entries_.Get()) return;
  // A failure must not leave this noexcept function, and the change is ended after it in any case,
  // which gives back its use of the file.
  CatchFailure([&] { RestoreBlocks(change); });
  EndChange(change);
}

void BlockPool::RestoreBlocks(const Change& change) {
  // 1. Whatever the change left of its blocks goes; the file has them as
  // they were.
  {
    LockedEntries locked(entries_);
    uint8_t* entries = locked.get();
    // All touched entries go before any is put back, which also makes room for the restored ones.
    // The change is no longer in changes_, so FreeEntry records nothing.
    for (const BlockBefore& before : change.blocks) {
      const int16_t e = Find(entries, change.handle, before.index, before.position);
      // The tag is compared too, so that an entry with the same numbers that belongs to another
      // file is left alone.
      if (e >= 0 && GetU32(entries, e, L::kFile) == change.tag) FreeEntry(entries, e);
    }
  }
  // 2. Deferred bytes from before the change are dirty entries again.
  IPositionedStorage& file = *files_[change.tag - 1].file;
  for (const BlockBefore& before : change.blocks) {
    // A block that was clean or absent needs no entry; the next read takes it from the file. One
    // that held deferred bytes X and was changed to Y lost the entry with Y above and gets a dirty
    // one with X below.
    if (!before.dirty) continue;
    {
      LockedEntries locked(entries_);
      uint8_t* entries = locked.get();
      if (freeHead_ < 0) {
        // A clean block can go without a write.
        int16_t clean = lruTail_;
        while (clean >= 0 && Dirty(entries, clean)) clean = Previous(entries, clean);
        if (clean >= 0) FreeEntry(entries, clean);
      }
      if (freeHead_ >= 0) {
        // Each restored entry takes a use of the file for itself, apart from the one the change
        // still holds.
        PlaceEntry(entries, change.handle, before.index, AcquireFile(file), before.position,
                   before.data.data(), true);
        continue;
      }
    }
    // Every entry is dirty, so the bytes go straight to the file instead of evicting another
    // block. A failed write is passed over so that the remaining blocks are still restored.
    ++writes_;
    CatchFailure([&] { file.WriteAt(before.position, before.data.data(), L::kBlockSize); });
  }
}

}  // namespace ZorvikCore
