// The server's index-block cache: one pool of 512-byte index blocks for every
// open database of the process, the least recently used going first. Engine
// objects read and write their index blocks through it in cache modes 1 and
// 2; the server's implementation manager carries it and sizes it at start.
//
// Every operation holds the cache's mutex, the innermost lock of the server:
// the caller holds its own base's file-I/O guard already where it needs one,
// and the cache takes no engine guard inside it. A transfer in mode 0 holds
// it only for its count. A block of another base that has to make room
// is written with one positioned write on that base's file.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/block_cache.h"
#include "engine/block_pool.h"
#include "platform/sync.h"

namespace ZorvikCore::ZorvikFile {

inline constexpr int16_t kIndexCacheMinEntries = 100;
inline constexpr int16_t kIndexCacheMaxEntries = 1950;

class CINDEXCACHE : public IBlockCache {
 public:
  CINDEXCACHE();
  // Frees the entries without writing them: every base was closed, and so
  // dropped, before.
  ~CINDEXCACHE() override;

  // The number of entries, clamped to 100 .. 1950; once the entries exist it
  // changes nothing.
  virtual void SetCapacity(int16_t n);
  // Makes the entries when there are none, with 100 when no capacity was set.
  virtual void InitCache();
  // Writes back and frees the blocks of the base (of every base when null).
  // kKeepFailed raises the first failed write before anything is freed, the
  // failed block still dirty; kFreeAll frees every block whatever happened
  // and raises the first failure afterwards.
  void DropBase(const void* base, DropRule rule) override;
  // Frees without writing the blocks of the base, those of `number` only
  // when `flag` is 0; every block when the base is null.
  void DiscardFile(const void* base, int16_t number, int16_t flag) override;
  // Writes back, and keeps, the blocks of the base, those of `number` only
  // when `flag` is 0; every block when the base is null.
  virtual void FlushFile(const void* base, int16_t number, int16_t flag);
  // A block of the base by its cache mode: mode 0 only counts a miss or a
  // write and goes to the file; mode 1 writes the database file's blocks
  // through and keeps them clean; mode 2, and every block of a temporary
  // index, keeps them dirty until they are written back.
  void ReadBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                 void* out, uint16_t length) override;
  void WriteBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                  const void* data, uint16_t length) override;
  virtual void CountMiss();
  virtual void CountWrite();
  void InvalidateBlock(const void* base, IPositionedStorage& storage, uint32_t position) override;
  // Mode 0 drops the base's blocks (a failure raised before any goes), 2 to
  // 1 writes them back, and turning caching on makes the entries.
  // Uncached, the block is lent where the file's storage holds it.
  void VisitBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                  BlockVisit visit) override;
  void SetCacheMode(const void* base, int16_t& mode, int16_t to) override;

  void BeginChange(const void* base, IPositionedStorage& storage) override;
  void CommitChange(const void* base) override;
  void RollbackChange(const void* base) noexcept override;

  // What the cache holds and has counted.
  int16_t Capacity();
  int16_t FreeCount();
  uint32_t Misses();
  uint32_t Hits();
  uint32_t Writes();
  uint32_t WriteHits();
  bool IsCached(const void* base, int16_t number, uint32_t position);
  bool IsDirty(const void* base, int16_t number, uint32_t position);

 private:
  // The pool's number for `base`: made on first use when `make`, else -1
  // for a base that has none.
  int16_t OwnerOf(const void* base, bool make);
  // Gives the base's number back once nothing of it is cached.
  void ForgetOwner(const void* base);

  platform::CSYNCMUTEX mutex_;
  int16_t capacity_ = 0;
  BlockPool pool_;
  std::unordered_map<const void*, int16_t> owners_;
  std::vector<int16_t> free_owners_;
  int16_t next_owner_ = 0;
};

}  // namespace ZorvikCore::ZorvikFile
