/*
 * Shares one pool of index blocks among several bases. Each base address is mapped to a small
 * owner number, and the pool is addressed by that number, so blocks of different bases stay apart.
 * Calls take the mutex, resolve the owner and pass the work to the pool. When the source's cache
 * mode is off, block transfers go straight to the file and take the mutex only to count. A
 * capacity set before the pool is built is kept in capacity_ until then.
 */
#include "engine/index_cache.h"

#include <algorithm>

#include "engine/cache_modes.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// The pool's selection of every owner, and what a base gets when nothing of
// it was ever cached.
constexpr int16_t kEveryOwner = -1;
// Kept apart from -1: passing that for an unknown base would select the blocks of all bases.
constexpr int16_t kNoOwner = -2;
constexpr int16_t kWholeBase = 1;

}  // namespace

using Hold = platform::CSYNCWAITER;

CINDEXCACHE::CINDEXCACHE() {
  pool_.SetForgetFailedWriteThrough(true);
  pool_.SetOwnersOnThreads(true);
}

CINDEXCACHE::~CINDEXCACHE() = default;

void CINDEXCACHE::SetCapacity(int16_t n) {
  Hold hold(mutex_, 1);
  // Once the pool has entries, a new size is ignored here.
  if (pool_.Capacity() > 0) return;
  capacity_ = std::clamp(n, kIndexCacheMinEntries, kIndexCacheMaxEntries);
}

void CINDEXCACHE::InitCache() {
  Hold hold(mutex_, 1);
  if (pool_.Capacity() > 0) return;
  pool_.InitPageCache(capacity_ > 0 ? capacity_ : kIndexCacheMinEntries);
  // Takes back the size the pool really has, which may differ from the one asked for.
  capacity_ = pool_.Capacity();
}

// The caller holds the mutex. A null base selects every owner and is never entered in the map.
// With make false an unknown base stays unknown, so lookups and drops do not use up numbers.
int16_t CINDEXCACHE::OwnerOf(const void* base, bool make) {
  if (!base) return kEveryOwner;
  const auto found = owners_.find(base);
  if (found != owners_.end()) return found->second;
  if (!make) return kNoOwner;
  int16_t owner;
  if (!free_owners_.empty()) {
    // The number freed last is reused first: if 4 was the last one given back, the next new base
    // gets 4.
    owner = free_owners_.back();
    free_owners_.pop_back();
  } else {
    // Stops before the increment would overflow the 16-bit counter; freed numbers are still
    // usable, as they are tried first.
    if (next_owner_ == INT16_MAX) Raise(kErrOutOfMemory);
    owner = next_owner_++;
  }
  owners_.emplace(base, owner);
  return owner;
}

// Call only after the pool has dropped the owner's blocks, because the number may go to another
// base next. A null base forgets all owners and restarts the numbering at 0.
void CINDEXCACHE::ForgetOwner(const void* base) {
  if (!base) {
    owners_.clear();
    free_owners_.clear();
    next_owner_ = 0;
    return;
  }
  const auto found = owners_.find(base);
  if (found == owners_.end()) return;
  free_owners_.push_back(found->second);
  owners_.erase(found);
}

void CINDEXCACHE::DropBase(const void* base, DropRule rule) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  if (owner == kNoOwner) return;
  // The base keeps its owner number here, so blocks that stay in the pool can still be found under
  // it.
  if (rule == DropRule::kKeepFailed) return pool_.DropOwner(owner, true);
  // A base that closes leaves nothing behind, not even a block its file
  // refused: that file is about to go, and a new object may come at its
  // address.
  const FAILINFO failed = CatchFailure([&] { pool_.DropOwner(owner, false); });
  ForgetOwner(base);
  // Raised only now, so that the owner is forgotten even when the drop failed.
  if (failed.GetErreur() != 0) throw failed;
}

void CINDEXCACHE::DiscardFile(const void* base, int16_t number, int16_t flag) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  if (owner == kNoOwner) return;
  // With every owner selected, the caller's flag is replaced by the whole-base one.
  pool_.DiscardCachedPages(owner, number, owner == kEveryOwner ? kWholeBase : flag);
}

void CINDEXCACHE::FlushFile(const void* base, int16_t number, int16_t flag) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  if (owner == kNoOwner) return;
  pool_.FlushCachedPages(owner, number, owner == kEveryOwner ? kWholeBase : flag);
}

void CINDEXCACHE::ReadBlock(IBlockSource& source, const void* base, int16_t number,
                            uint32_t position, void* out, uint16_t length) {
  // Uncached, only the count is the cache's: the file is reached outside
  // its mutex, so that no other base's transfer waits behind it.
  if (source.GetCacheMode() == kCacheOff) {
    BlockPool::CheckLength(length);
    // CountMiss takes the mutex itself and lets it go before the file is read.
    CountMiss();
    return BlockPool::ReadUncached(source, number, position, out, static_cast<int16_t>(length));
  }
  Hold hold(mutex_, 1);
  pool_.ReadFor(source, OwnerOf(base, true), number, position, out, static_cast<int16_t>(length));
}

void CINDEXCACHE::VisitBlock(IBlockSource& source, const void* base, int16_t number,
                             uint32_t position, BlockVisit visit) {
  if (source.GetCacheMode() != kCacheOff) return IBlockCache::VisitBlock(source, base, number, position, visit);
  CountMiss();
  // The visitor runs without the cache's mutex on this path.
  VisitStoredBlock(source.GetIndexStorage(number), position, visit);
}

void CINDEXCACHE::WriteBlock(IBlockSource& source, const void* base, int16_t number,
                             uint32_t position, const void* data, uint16_t length) {
  if (source.GetCacheMode() == kCacheOff) {
    BlockPool::CheckLength(length);
    CountWrite();
    return BlockPool::WriteUncached(source, number, position, data, static_cast<int16_t>(length));
  }
  Hold hold(mutex_, 1);
  pool_.WriteFor(source, OwnerOf(base, true), number, position, data,
                 static_cast<int16_t>(length));
}

// The mode is passed by reference, so the pool changes it while the mutex is held.
void CINDEXCACHE::SetCacheMode(const void* base, int16_t& mode, int16_t to) {
  Hold hold(mutex_, 1);
  pool_.ChangeMode(OwnerOf(base, true), mode, to,
                   capacity_ > 0 ? capacity_ : kIndexCacheMinEntries);
  // The pool may have no entries after the change; the earlier size is then kept for the next time
  // it is built.
  capacity_ = pool_.Capacity() > 0 ? pool_.Capacity() : capacity_;
}

void CINDEXCACHE::CountMiss() {
  Hold hold(mutex_, 1);
  pool_.CountMiss();
}

void CINDEXCACHE::CountWrite() {
  Hold hold(mutex_, 1);
  pool_.CountWrite();
}

void CINDEXCACHE::InvalidateBlock(const void* base, IPositionedStorage& storage,
                                  uint32_t position) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  // Skips an unknown base and a null one alike: this call works on one base only.
  if (owner >= 0) pool_.DropCachedPage(owner, storage, position);
}

void CINDEXCACHE::BeginChange(const void* base, IPositionedStorage& storage) {
  Hold hold(mutex_, 1);
  // Makes an owner number if needed, since a change may begin before any block of the base was
  // cached.
  pool_.BeginChange(OwnerOf(base, true), storage);
}

void CINDEXCACHE::CommitChange(const void* base) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  if (owner >= 0) pool_.CommitChange(owner);
}

// Searches the map directly because OwnerOf can raise, which must not happen in a noexcept
// function. A null base is not in the map, so nothing is rolled back for it.
void CINDEXCACHE::RollbackChange(const void* base) noexcept {
  Hold hold(mutex_, 1);
  const auto found = owners_.find(base);
  if (found != owners_.end()) pool_.RollbackChange(found->second);
}

int16_t CINDEXCACHE::Capacity() {
  Hold hold(mutex_, 1);
  // Before the pool is built, this is the size set for it.
  return pool_.Capacity() > 0 ? pool_.Capacity() : capacity_;
}

int16_t CINDEXCACHE::FreeCount() {
  Hold hold(mutex_, 1);
  return static_cast<int16_t>(pool_.Capacity() - pool_.UsedCount());
}

uint32_t CINDEXCACHE::Misses() {
  Hold hold(mutex_, 1);
  return static_cast<uint32_t>(pool_.Misses());
}

uint32_t CINDEXCACHE::Hits() {
  Hold hold(mutex_, 1);
  return static_cast<uint32_t>(pool_.Hits());
}

uint32_t CINDEXCACHE::Writes() {
  Hold hold(mutex_, 1);
  return static_cast<uint32_t>(pool_.Writes());
}

uint32_t CINDEXCACHE::WriteHits() {
  Hold hold(mutex_, 1);
  return static_cast<uint32_t>(pool_.WriteHits());
}

bool CINDEXCACHE::IsCached(const void* base, int16_t number, uint32_t position) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  // An unknown or null base gives false without asking the pool.
  return owner >= 0 && pool_.IsCached(owner, number, position);
}

bool CINDEXCACHE::IsDirty(const void* base, int16_t number, uint32_t position) {
  Hold hold(mutex_, 1);
  const int16_t owner = OwnerOf(base, false);
  return owner >= 0 && pool_.IsDirty(owner, number, position);
}

}  // namespace ZorvikCore::ZorvikFile
