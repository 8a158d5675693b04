/*
 * Drives the page cache against in-memory files whose raw bytes can be compared with what the
 * cache returns, which shows when a block is only held in memory and when it has reached its file.
 * Most tests create a cache, send reads and writes through the fixture's helpers, and then look at
 * counters, cached and dirty flags and file bytes. Storage faults are switched on and healed to
 * see what survives a failed transfer. The last group calls the cache beneath the database layer,
 * over a file that can undo a change, and there the cache and the undo storage must be begun and
 * ended in a fixed order.
 */
#include "capi/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/undo_storage.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "tests/capi/fake_base.h"

namespace {

using testdb::FakeBase;
using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;
using Block = std::array<uint8_t, 512>;

// Gives the byte position at which a block starts, so Pos(3) is 1536.
constexpr uint32_t Pos(int block) { return uint32_t(block) * 512; }

// Turns a failure raised inside f into its status code, so that a test can compare it and carry
// on.
short Status(const std::function<void()>& f) { return GuardedStatus(f); }

// Byte 0 is the seed itself, and byte 1 of seed 9 is 9 ^ 31 = 22. Since the same value is mixed in
// at a given offset, two different seeds differ at every offset, so comparing one byte is enough
// to tell two patterns apart.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> v(length);
  for (size_t i = 0; i < length; ++i) v[i] = uint8_t(seed ^ (i * 31));
  return v;
}

class PageCacheTest : public testing::Test {
 protected:
  // Asks for a full block at any position given, so a position that isn't a block start can run
  // past the end of the file.
  Block Read(FakeBase& db, int16_t index, uint32_t position) {
    Block b{};
    cache.ReadPageCached(db, index, position, b.data(), 512);
    return b;
  }
  // The length comes from the vector and may be shorter than a block; the bytes after it must then
  // keep their earlier content.
  void Write(FakeBase& db, int16_t index, uint32_t position, const std::vector<uint8_t>& bytes) {
    cache.WritePageCached(db, index, position, bytes.data(), int16_t(bytes.size()));
  }
  // The order matches ModeCase::counters, so the two tuples can be compared directly.
  std::tuple<int32_t, int32_t, int32_t, int32_t> Counters() const {
    return {cache.Misses(), cache.Hits(), cache.Writes(), cache.WriteHits()};
  }

  // Has no capacity until a test calls InitPageCache or changes a mode through SetCacheMode.
  PAGECACHE cache;
};

// --- Eviction order, with either lookup ---------------------------------------

class PageCacheLookupTest : public PageCacheTest, public testing::WithParamInterface<bool> {
 protected:
  // Runs before the test body, so the lookup is chosen before the cache is created.
  void SetUp() override { cache.SetLinearLookup(GetParam()); }
};

// After blocks 0 to 99 fill the cache, block 100 pushes out 0 and reading 0 again pushes out 1. A
// hit on 2 then makes 3 the oldest, so 101 pushes out 3; a write to 4 makes 5 the oldest, so 102
// pushes out 5.
TEST_P(PageCacheLookupTest, AtCapacityTheLeastRecentlyUsedBlockIsEvicted) {
  FakeBase db(0, 200);
  cache.InitPageCache(100);
  for (int b = 0; b < 100; ++b) Read(db, 0, Pos(b));
  EXPECT_EQ(cache.UsedCount(), 100);

  // The 101st block takes the entry of the first one read.
  Read(db, 0, Pos(100));
  EXPECT_FALSE(cache.IsCached(0, 0, Pos(0)));
  // Asking whether a block is cached must not count as a use: block 1 is queried here and is still
  // the next one to go.
  EXPECT_TRUE(cache.IsCached(0, 0, Pos(1)));
  const int32_t misses = cache.Misses();
  Read(db, 0, Pos(0));
  EXPECT_EQ(cache.Misses(), misses + 1) << "an evicted block is read again";
  EXPECT_FALSE(cache.IsCached(0, 0, Pos(1)));

  // A hit makes a block the most recent: the next in line goes instead.
  Read(db, 0, Pos(2));
  // The 102 reads before this one all missed, so this is the first hit.
  EXPECT_EQ(cache.Hits(), 1);
  Read(db, 0, Pos(101));
  EXPECT_TRUE(cache.IsCached(0, 0, Pos(2)));
  EXPECT_FALSE(cache.IsCached(0, 0, Pos(3)));
  EXPECT_TRUE(cache.IsCached(0, 0, Pos(4)));

  // Writes count as uses too.
  Write(db, 0, Pos(4), Pattern(18, 1));
  Read(db, 0, Pos(102));
  EXPECT_TRUE(cache.IsCached(0, 0, Pos(4)));
  EXPECT_FALSE(cache.IsCached(0, 0, Pos(5)));
}

TEST_P(PageCacheLookupTest, ADirtyBlockIsWrittenWhenEvicted) {
  FakeBase db(0, 200, 2);
  cache.InitPageCache(100);
  const std::vector<uint8_t> head = Pattern(18, 9);
  // A copy, not a view, because the file's bytes change later in the test.
  const std::vector<uint8_t> before(db.OnDisk(0), db.OnDisk(0) + 512);
  Write(db, 0, 0, head);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), db.OnDisk(0))) << "deferred";
  // Block 0 and the first 99 of these reads fill the cache; the hundredth read needs an entry and
  // takes the one of block 0.
  for (int b = 1; b <= 100; ++b) Read(db, 0, Pos(b));
  EXPECT_EQ(cache.Writes(), 1);
  EXPECT_FALSE(cache.IsCached(0, 0, 0));
  EXPECT_TRUE(std::equal(head.begin(), head.end(), db.OnDisk(0)));
  // Only 18 bytes were written, so the other 494 must have been read from the file before the
  // block was written back whole.
  EXPECT_TRUE(std::equal(before.begin() + 18, before.end(), db.OnDisk(18)));
}

// Random reads, writes, discards, drops and flushes on two databases and a
// temporary index against a plain model: the cached set follows the model's
// LRU order exactly, every read gives the latest bytes, and freeing the cache
// leaves every file as the model says.
TEST_P(PageCacheLookupTest, RandomTrafficMatchesAnLruModel) {
  // More blocks than the cache can hold, so evictions keep happening throughout the run.
  constexpr int kBlocks = 150;
  constexpr int16_t kCapacity = 100;
  FakeBase a(0, kBlocks), b(3, kBlocks);
  a.temps.storages[-1].bytes.assign(size_t(kBlocks) * 512, 0x5A);
  FakeBase* dbs[] = {&a, &b};
  cache.InitPageCache(kCapacity);

  using Key = std::tuple<int16_t, int16_t, uint32_t>;  // handle, index, position
  // The front is the most recently used key and the back is the next to be evicted.
  std::list<Key> lru;
  // A negative index lives in the database's temporary file, any other index in its main file.
  auto storage_of = [&](const Key& k) -> std::vector<uint8_t>& {
    FakeBase& db = std::get<0>(k) == 0 ? a : b;
    return std::get<1>(k) < 0 ? db.temps.storages[-1].bytes : db.dossier.bytes;
  };
  // What each block must read as. Once a step's checks are done, it holds keys of cached blocks
  // only.
  std::map<Key, Block> logical;
  // Loads a block from its file the first time it is needed. A write overlays its own bytes on the
  // result afterwards, so it doesn't matter whether the file already holds them.
  auto content = [&](const Key& k) -> Block& {
    auto it = logical.find(k);
    if (it != logical.end()) return it->second;
    Block blk;
    const auto& bytes = storage_of(k);
    std::copy_n(bytes.begin() + std::get<2>(k), 512, blk.begin());
    return logical[k] = blk;
  };
  // Models one use of a block: it moves to the front, and the back falls off when the cache would
  // be over capacity.
  auto touch = [&](const Key& k) {
    lru.remove(k);
    lru.push_front(k);
    if (lru.size() > size_t(kCapacity)) lru.pop_back();
  };

  // A fixed seed makes each run take the same steps, so a reported step number can be reproduced.
  std::mt19937 rng(1234);
  for (int step = 0; step < 20000; ++step) {
    FakeBase& db = *dbs[rng() % 2];
    const int block = int(rng() % kBlocks);
    // One index per dossier block, so no two keys name one place of a file.
    const int16_t index = (db.handle == 0 && rng() % 4 == 0) ? int16_t(-1) : int16_t(block % 2);
    const Key key{db.handle, index, Pos(block)};
    // Out of 100, reads take 55, writes 40, flushes 2, single drops 2 and discards 1.
    const unsigned op = rng() % 100;
    if (op < 55) {
      EXPECT_EQ(Read(db, index, Pos(block)), content(key)) << "step " << step;
      touch(key);
    } else if (op < 95) {
      const auto bytes = Pattern(1 + rng() % 512, uint8_t(step));
      Write(db, index, Pos(block), bytes);
      std::copy(bytes.begin(), bytes.end(), content(key).begin());
      touch(key);
    } else if (op < 97) {
      // A flush neither frees blocks nor changes what they read, so the model stays as it is.
      cache.FlushCachedPages(db.handle, index, int32_t(rng() % 2));
    } else if (op < 99) {
      // Dropping without writing loses deferred bytes, as the engine means.
      cache.DropCachedPage(db.handle, db.GetIndexStorage(index), Pos(block));
      lru.remove(key);
      // Forgetting the bytes makes the next use load them from the file, which is what the cache
      // must do as well.
      logical.erase(key);
    } else {
      const int32_t all = int32_t(rng() % 2);
      cache.DiscardCachedPages(db.handle, index, all);
      lru.remove_if([&](const Key& k) {
        const bool selected =
            std::get<0>(k) == db.handle && (all != 0 || std::get<1>(k) == index);
        if (selected) logical.erase(k);
        return selected;
      });
    }
    // Equal counts, together with each model key being cached, mean that the two sets are the
    // same.
    ASSERT_EQ(size_t(cache.UsedCount()), lru.size()) << "step " << step;
    for (const Key& k : lru)
      ASSERT_TRUE(cache.IsCached(std::get<0>(k), std::get<1>(k), std::get<2>(k))) << step;
    // Evicted or dropped blocks read from their files from now on.
    for (auto it = logical.begin(); it != logical.end();) {
      // Dropped and discarded keys have already left both containers, so a key found here but not
      // in the LRU list was evicted, and its latest bytes must be in the file.
      if (std::find(lru.begin(), lru.end(), it->first) == lru.end()) {
        const auto& bytes = storage_of(it->first);
        ASSERT_TRUE(std::equal(it->second.begin(), it->second.end(),
                               bytes.begin() + std::get<2>(it->first)))
            << "an evicted block reached its file, step " << step;
        it = logical.erase(it);
      } else {
        ++it;
      }
    }
  }

  EXPECT_EQ(cache.FreePageCache(), 0);
  // What remains in the model are the blocks still cached at the end, which freeing has just
  // written.
  for (const auto& [k, blk] : logical)
    EXPECT_TRUE(std::equal(blk.begin(), blk.end(), storage_of(k).begin() + std::get<2>(k)));
}

INSTANTIATE_TEST_SUITE_P(Lookup, PageCacheLookupTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ListWalk" : "Hash"; });

// --- Modes and their counters -----------------------------------------------------

struct ModeCase {
  const char* name;
  int16_t mode;
  int16_t index;
  std::tuple<int32_t, int32_t, int32_t, int32_t> counters;  // misses, hits, writes, write hits
  bool cached;
  bool on_disk_at_once;
  bool dirty;
};

class PageCacheModeTest : public PageCacheTest, public testing::WithParamInterface<ModeCase> {};

// Write a block head, read the block, write the head again.
TEST_P(PageCacheModeTest, WriteReadWrite) {
  const ModeCase& c = GetParam();
  FakeBase db(0, 8, c.mode);
  db.temps.storages[-1].bytes.assign(8 * 512, 0x33);
  cache.InitPageCache(100);
  // Bound to the file the index really uses, so the same checks serve both the main and the
  // temporary file.
  std::vector<uint8_t>& file = c.index < 0 ? db.temps.storages[-1].bytes : db.dossier.bytes;
  const std::vector<uint8_t> before(file.begin() + 1024, file.begin() + 1536);
  const auto first = Pattern(18, 1), second = Pattern(18, 2);

  Write(db, c.index, 1024, first);
  EXPECT_EQ(std::equal(first.begin(), first.end(), file.begin() + 1024), c.on_disk_at_once);
  const Block read = Read(db, c.index, 1024);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), read.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 18, before.end(), read.begin() + 18));
  Write(db, c.index, 1024, second);

  // With write-through, the first write misses, the read hits and the second write hits, and both
  // writes go out: 1, 1, 2, 1. Deferred gives 1, 1, 0, 1. With caching off, only the read counts
  // as a miss and nothing can hit: 1, 0, 2, 0.
  EXPECT_EQ(Counters(), c.counters);
  EXPECT_EQ(cache.IsCached(0, c.index, 1024), c.cached);
  EXPECT_EQ(cache.IsDirty(0, c.index, 1024), c.dirty);
  // The three are one read and two writes. A temporary index never takes this path, even in mode
  // 0.
  EXPECT_EQ(db.direct_reads + db.direct_writes, c.mode == 0 && c.index >= 0 ? 3 : 0)
      << "mode 0 uses the engine's own path for the database file";

  // Whatever the mode, the data is in the file once the cache is freed.
  EXPECT_EQ(cache.FreePageCache(), 0);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), file.begin() + 1024));
  EXPECT_TRUE(std::equal(before.begin() + 18, before.end(), file.begin() + 1024 + 18));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PageCacheModeTest,
    testing::Values(ModeCase{"Off", 0, 2, {1, 0, 2, 0}, false, true, false},
                    ModeCase{"OffTemporary", 0, -1, {1, 0, 2, 0}, false, true, false},
                    ModeCase{"WriteThrough", 1, 2, {1, 1, 2, 1}, true, true, false},
                    ModeCase{"WriteThroughTemporaryIsDeferred", 1, -1, {1, 1, 0, 1}, true, false,
                             true},
                    ModeCase{"Deferred", 2, 2, {1, 1, 0, 1}, true, false, true},
                    ModeCase{"DeferredTemporary", 2, -1, {1, 1, 0, 1}, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Mode changes -------------------------------------------------------------------

TEST_F(PageCacheTest, TurningCachingOnCreatesTheCacheOnceAndSameModeChangesNothing) {
  // SetCacheMode updates the caller's mode in place, so this variable stands for the one a
  // database keeps.
  int16_t mode = 0;
  cache.SetCacheMode(0, mode, 0, 150);
  EXPECT_EQ(cache.Capacity(), 0) << "no change, no cache";
  cache.SetCacheMode(0, mode, 1, 150);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(cache.Capacity(), 150);

  FakeBase db(0, 4, 1);
  Read(db, 0, 0);
  int16_t other = 0;
  // Another database asks for 400 entries, but the cache is shared and keeps its 150 along with
  // the block already in it.
  cache.SetCacheMode(1, other, 2, 400);
  EXPECT_EQ(cache.Capacity(), 150) << "the cache exists already";
  EXPECT_TRUE(cache.IsCached(0, 0, 0));
  EXPECT_EQ(cache.Misses(), 1);

  EXPECT_EQ(Status([&] { cache.SetCacheMode(0, mode, 3, 150); }), kErrStdInvalidArgument);
  EXPECT_EQ(Status([&] { cache.SetCacheMode(0, mode, -1, 150); }), kErrStdInvalidArgument);
  // A refused mode must leave the old one in place.
  EXPECT_EQ(mode, 1);
}

// Every change between the three modes, with one block written in the mode
// before: what the change writes back, and what it keeps.
TEST_F(PageCacheTest, EachModeChangeWritesBackAndKeepsWhatItMust) {
  struct Case {
    int16_t from, to;
    int32_t written_back;
    bool cached, dirty;
  };
  const Case cases[] = {
      {0, 0, 0, false, false}, {0, 1, 0, false, false}, {0, 2, 0, false, false},
      {1, 0, 0, false, false}, {1, 1, 0, true, false},  {1, 2, 0, true, false},
      {2, 0, 1, false, false}, {2, 1, 1, true, false},  {2, 2, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    // Each case starts with an empty cache, since the previous round freed its own.
    cache.InitPageCache(100);
    FakeBase db(0, 8, c.from);
    Write(db, 0, 512, Pattern(40, 5));
    // Only the difference is checked below, because in write-through mode the write itself has
    // already been counted.
    const int32_t writes = cache.Writes();
    cache.SetCacheMode(db.handle, db.mode, c.to, 100);
    EXPECT_EQ(db.mode, c.to);
    EXPECT_EQ(cache.Writes() - writes, c.written_back);
    EXPECT_EQ(cache.IsCached(0, 0, 512), c.cached);
    EXPECT_EQ(cache.IsDirty(0, 0, 512), c.dirty);
    const auto bytes = Pattern(40, 5);
    EXPECT_EQ(std::equal(bytes.begin(), bytes.end(), db.OnDisk(512)), !c.dirty) << "on disk unless deferred";
    // Must come before db goes out of scope: in the 2 to 2 case the block is still dirty, and
    // freeing writes it into db's file.
    EXPECT_EQ(cache.FreePageCache(), 0);
  }
}

// Both databases share one cache, so turning it off for one has to select entries by handle.
TEST_F(PageCacheTest, DeferredToOffWritesThisDatabaseAndKeepsTheOthersCached) {
  FakeBase a(0, 8), b(1, 8);
  a.mode = b.mode = 0;
  cache.SetCacheMode(a.handle, a.mode, 2, 100);
  cache.SetCacheMode(b.handle, b.mode, 2, 100);
  // The same position in both files: two entries, told apart by handle.
  Write(a, 0, 512, Pattern(512, 0xA));
  Write(b, 0, 512, Pattern(512, 0xB));
  Write(a, 0, 1024, Pattern(18, 0xC));
  EXPECT_EQ(Read(a, 0, 512)[0], Pattern(512, 0xA)[0]);
  EXPECT_EQ(Read(b, 0, 512)[0], Pattern(512, 0xB)[0]);

  cache.SetCacheMode(a.handle, a.mode, 0, 100);
  EXPECT_EQ(a.mode, 0);
  // These are a's blocks at 512 and 1024; b's dirty block isn't among them.
  EXPECT_EQ(cache.Writes(), 2);
  EXPECT_FALSE(cache.IsCached(0, 0, 512));
  EXPECT_FALSE(cache.IsCached(0, 0, 1024));
  const auto pa = Pattern(512, 0xA), pc = Pattern(18, 0xC);
  EXPECT_TRUE(std::equal(pa.begin(), pa.end(), a.OnDisk(512)));
  EXPECT_TRUE(std::equal(pc.begin(), pc.end(), a.OnDisk(1024)));
  EXPECT_TRUE(cache.IsDirty(1, 0, 512)) << "the other database is left alone";
  // One byte is enough, as it would be 0xB had the block been written.
  EXPECT_NE(b.OnDisk(512)[0], Pattern(512, 0xB)[0]);
}

// The three blocks belong to two main indexes and one temporary index. The change writes the
// temporary one too, although later temporary writes are still deferred in mode 1.
TEST_F(PageCacheTest, DeferredToWriteThroughLeavesNoDirtyBlockOfTheBase) {
  FakeBase db(0, 8, 0);
  db.temps.storages[-1].bytes.assign(4 * 512, 0);
  cache.SetCacheMode(db.handle, db.mode, 2, 100);
  Write(db, 0, 0, Pattern(40, 1));
  Write(db, 3, 512, Pattern(40, 2));
  Write(db, -1, 512, Pattern(40, 3));
  cache.SetCacheMode(db.handle, db.mode, 1, 100);
  for (auto [index, position] : {std::pair<int16_t, uint32_t>{0, 0}, {3, 512}, {-1, 512}}) {
    EXPECT_TRUE(cache.IsCached(0, index, position));
    EXPECT_FALSE(cache.IsDirty(0, index, position));
  }
  EXPECT_EQ(cache.Writes(), 3);
}

// --- Selections ------------------------------------------------------------------------

TEST_F(PageCacheTest, DiscardAndDropFreeTheirSelectionWithoutWriting) {
  // No mode is given, and the zero write count at the end shows that this default defers writes.
  FakeBase db(0, 8);
  db.temps.storages[-1].bytes.assign(4 * 512, 0);
  db.temps.storages[-2].bytes.assign(4 * 512, 0);
  cache.InitPageCache(100);
  Write(db, -1, 512, Pattern(20, 1));
  Write(db, -2, 512, Pattern(20, 2));
  Write(db, 0, 512, Pattern(20, 3));
  Write(db, 1, 1024, Pattern(20, 4));

  // With the last argument 0, only the named index is selected, so index -2 keeps its block at the
  // same position.
  cache.DiscardCachedPages(0, -1, 0);
  EXPECT_FALSE(cache.IsCached(0, -1, 512));
  EXPECT_TRUE(cache.IsCached(0, -2, 512));
  EXPECT_EQ(db.temps.storages[-1].bytes[512], 0) << "discarded, not written";

  // A drop names the file: the temporary file's block at 512 is not the
  // database file's.
  cache.DropCachedPage(0, db.dossier, 1024);
  // Neither this drop nor the next matches an entry: index -2 has nothing cached at 1024, and
  // handle 1 has nothing at all. Both must pass without touching the two remaining blocks.
  cache.DropCachedPage(0, db.temps.storages[-2], 1024);
  cache.DropCachedPage(1, db.dossier, 512);
  EXPECT_FALSE(cache.IsCached(0, 1, 1024));
  EXPECT_TRUE(cache.IsCached(0, 0, 512));
  EXPECT_TRUE(cache.IsCached(0, -2, 512));

  // Handle -1 belongs to no database here, yet both remaining entries, held under handle 0, are
  // freed.
  cache.DiscardCachedPages(-1, 0, 1);
  EXPECT_EQ(cache.UsedCount(), 0);
  EXPECT_EQ(cache.Writes(), 0);
}

// --- Failures ---------------------------------------------------------------------------

TEST_F(PageCacheTest, AFailedWriteBackAtEvictionKeepsTheBlockDirtyAndEvictsNothing) {
  FakeBase db(0, 8, 2);
  cache.InitPageCache(3);
  Write(db, 0, 0, Pattern(512, 1));
  Read(db, 0, Pos(1));
  Read(db, 0, Pos(2));

  db.dossier.plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  // The cache is full and block 0 is the oldest, so this read can't proceed without writing block
  // 0.
  EXPECT_EQ(Status([&] { Read(db, 0, Pos(3)); }), FaultPlan::kIoError);
  EXPECT_TRUE(cache.IsDirty(0, 0, 0));
  EXPECT_FALSE(cache.IsCached(0, 0, Pos(3)));
  EXPECT_EQ(cache.UsedCount(), 3);

  db.dossier.plan().Heal();
  // The same read succeeds once writing works, so the failure left the cache usable.
  Read(db, 0, Pos(3));
  EXPECT_FALSE(cache.IsCached(0, 0, 0));
  const auto p = Pattern(512, 1);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), db.OnDisk(0)));
}

// A block must be read successfully before another is evicted for it. The cache is full here, so
// the wrong order would show as a lost block 0.
TEST_F(PageCacheTest, AFailedOrShortReadTakesNoEntry) {
  FakeBase db(0, 8, 1);
  cache.InitPageCache(2);
  Read(db, 0, Pos(0));
  Read(db, 0, Pos(1));
  db.dossier.plan().Fail(StorageOp::kRead, 1, FaultRepeat::kFromThenOn);
  EXPECT_EQ(Status([&] { Read(db, 0, Pos(2)); }), FaultPlan::kIoError);
  db.dossier.plan().Heal();
  // The file has blocks 0 to 7, so block 8 starts exactly at its end.
  EXPECT_EQ(Status([&] { Read(db, 0, Pos(8)); }), kErrShortRead) << "past the end of the file";
  // Starts at 3684 in a file of 4096 bytes, so 412 of the 512 bytes are there; a partial read is
  // refused as well.
  EXPECT_EQ(Status([&] { Read(db, 0, Pos(7) + 100); }), kErrShortRead);
  EXPECT_TRUE(cache.IsCached(0, 0, Pos(0))) << "nothing evicted for a block never read";
  EXPECT_TRUE(cache.IsCached(0, 0, Pos(1)));
  EXPECT_EQ(cache.UsedCount(), 2);
}

TEST_F(PageCacheTest, AFailedWriteThroughIsKeptDirtyForALaterFlush) {
  FakeBase db(0, 8, 1);
  cache.InitPageCache(100);
  const auto bytes = Pattern(18, 5);
  db.dossier.plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  // The caller sees the failure, but the new bytes stay in the cache as the only copy.
  EXPECT_EQ(Status([&] { Write(db, 0, 512, bytes); }), FaultPlan::kIoError);
  EXPECT_TRUE(cache.IsDirty(0, 0, 512));
  // A later write-through of other bytes does not make the block clean.
  db.dossier.plan().Heal();
  // Sends out just its own 4 bytes. Bytes 4 to 17 of the failed write are still missing from the
  // file, so clearing the dirty mark here would lose them.
  Write(db, 0, 512, Pattern(4, 6));
  EXPECT_TRUE(cache.IsDirty(0, 0, 512));
  cache.FlushCachedPages(0, 0, 0);
  EXPECT_FALSE(cache.IsDirty(0, 0, 512));
  // Starts at 4 because the first four bytes now hold the later write.
  EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), db.OnDisk(512 + 4)));
}

TEST_F(PageCacheTest, AFlushTriesEveryBlockAndRaisesTheFirstFailure) {
  FakeBase db(0, 8, 2);
  db.temps.storages[-1].bytes.assign(4 * 512, 0);
  cache.InitPageCache(100);
  Write(db, 0, 0, Pattern(30, 1));
  Write(db, -1, 512, Pattern(30, 2));
  // Only the main file fails. The temporary index has its own storage, which lets one flush meet
  // both a failing and a working file.
  db.dossier.plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  EXPECT_EQ(Status([&] { cache.FlushCachedPages(0, 0, 1); }), FaultPlan::kIoError);
  EXPECT_TRUE(cache.IsDirty(0, 0, 0));
  EXPECT_FALSE(cache.IsDirty(0, -1, 512)) << "the other block was written";

  // A mode change that needs the failed flush does not happen.
  EXPECT_EQ(Status([&] { cache.SetCacheMode(0, db.mode, 0, 100); }), FaultPlan::kIoError);
  EXPECT_EQ(db.mode, 2);
  EXPECT_TRUE(cache.IsDirty(0, 0, 0));

  db.dossier.plan().Heal();
  cache.SetCacheMode(0, db.mode, 0, 100);
  EXPECT_EQ(db.mode, 0);
  EXPECT_EQ(cache.UsedCount(), 0);
}

TEST_F(PageCacheTest, FreeingTheCacheWritesEveryBlockAndReportsOneItCouldNotWrite) {
  FakeBase a(0, 8, 2), b(1, 8, 2);
  cache.InitPageCache(100);
  Write(a, 0, 0, Pattern(30, 1));
  Write(b, 0, 0, Pattern(30, 2));
  Write(b, 0, 512, Pattern(30, 3));
  b.dossier.plan().Fail(StorageOp::kWrite, 2, FaultRepeat::kFromThenOn);  // the second of b's blocks written fails

  // The failure comes back as a return value here, and the cache is gone afterwards even though
  // one block couldn't be written.
  EXPECT_EQ(cache.FreePageCache(), FaultPlan::kIoError);
  EXPECT_EQ(cache.Capacity(), 0);
  EXPECT_EQ(cache.UsedCount(), 0);
  const auto p1 = Pattern(30, 1);
  EXPECT_TRUE(std::equal(p1.begin(), p1.end(), a.OnDisk(0)));
  EXPECT_EQ(b.dossier.plan().Count(StorageOp::kWrite), 2) << "every block was tried";

  // Without a cache the transfers go straight to the file.
  Write(a, 0, 0, Pattern(30, 4));
  EXPECT_EQ(Read(a, 0, 0)[0], Pattern(30, 4)[0]);
  // Freeing again when there is no cache does nothing and reports success.
  EXPECT_EQ(cache.FreePageCache(), 0);
}

TEST_F(PageCacheTest, LengthsOutsideABlockAndBadCapacitiesAreRefused) {
  FakeBase db(0, 8, 2);
  EXPECT_EQ(Status([&] { cache.InitPageCache(0); }), kErrStdInvalidArgument);
  cache.InitPageCache(10);
  uint8_t buffer[600] = {};
  // The nearest lengths outside the accepted range, which runs from 0 to 512.
  for (int16_t length : {int16_t(-1), int16_t(513)}) {
    EXPECT_EQ(Status([&] { cache.ReadPageCached(db, 0, 0, buffer, length); }),
              kErrStdInvalidArgument);
    EXPECT_EQ(Status([&] { cache.WritePageCached(db, 0, 0, buffer, length); }),
              kErrStdInvalidArgument);
  }
  // The length is checked before an entry is taken, so refused calls leave no trace.
  EXPECT_EQ(cache.UsedCount(), 0);
  cache.ReadPageCached(db, 0, 0, buffer, 0);
  EXPECT_EQ(cache.UsedCount(), 1) << "a zero-length read still brings the block in";
}

// --- Changes ----------------------------------------------------------------------------

// A database file that can undo a change, as the engine has it, cached in
// deferred mode by database 0.
class PageCacheChangeTest : public PageCacheTest {
 protected:
  static constexpr int kBlocks = 60;
  static constexpr int16_t kHandle = 0;

  void SetUp() override {
    auto bytes = std::make_unique<FaultPlanStorage>();
    bytes->bytes.resize(size_t(kBlocks) * 512);
    for (int b = 0; b < kBlocks; ++b) FakeBase::FillBlock(bytes->bytes, b, uint8_t(b * 5));
    // Taken before the move below, which empties the unique_ptr. It gives the tests the raw file
    // bytes without going through the undo storage or the cache.
    file = bytes.get();
    undo = std::make_unique<ZorvikCore::UndoStorage>(std::move(bytes));
  }

  // Two indexes share the file; each block belongs to one.
  static int16_t IndexOf(int b) { return int16_t(b % 2); }
  // Calls the cache with a handle, an index and a storage instead of a database object, so that
  // the undo storage can be put underneath.
  Block ReadBlock(int b) {
    Block out{};
    cache.ReadCached(kHandle, IndexOf(b), *undo, Pos(b), out.data(), 512);
    return out;
  }
  // The leading true asks for a deferred write, which leaves the block dirty in the cache.
  void WriteBlock(int b, const std::vector<uint8_t>& bytes) {
    cache.WriteCached(true, kHandle, IndexOf(b), *undo, Pos(b), bytes.data(),
                      uint16_t(bytes.size()));
  }
  // What each block reads, without bringing any block in.
  std::vector<Block> Reads() {
    std::vector<Block> all(kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
      // A cached block may be newer than the file, so it is read through the cache, where a hit
      // evicts nothing. Any other block is copied straight from the file.
      if (cache.IsCached(kHandle, IndexOf(b), Pos(b)))
        all[size_t(b)] = ReadBlock(b);
      else
        std::copy_n(file->bytes.begin() + Pos(b), 512, all[size_t(b)].begin());
    }
    return all;
  }
  std::set<int> DirtyBlocks() const {
    std::set<int> dirty;
    for (int b = 0; b < kBlocks; ++b)
      if (cache.IsDirty(kHandle, IndexOf(b), Pos(b))) dirty.insert(b);
    return dirty;
  }

  // The cache is begun before the undo storage and ended after it, so the storage's change always
  // lies inside the cache's.
  void Begin() {
    cache.BeginChange(kHandle, *undo);
    undo->Begin();
  }
  void Commit() {
    undo->Commit();
    cache.CommitChange(kHandle);
  }
  // The file has to go back first. The cache may then write a block that was dirty before the
  // change into it, and undoing the file afterwards would wipe that block out again.
  void Rollback() {
    undo->Rollback();
    cache.RollbackChange(kHandle);
  }

  // Not owned: it points into the storage held by undo and is valid only as long as that object
  // lives.
  FaultPlanStorage* file = nullptr;
  std::unique_ptr<ZorvikCore::UndoStorage> undo;
};

// Random changes, each committed or rolled back, with every kind of traffic
// inside (reads, writes, evictions, flushes, discards, drops): a committed
// change reads as written, a rolled-back one leaves the reads, the dirty
// blocks and the file exactly as they were before it.
TEST_F(PageCacheChangeTest, ARolledBackChangeLeavesEveryBlockAsItWas) {
  // A third of the file's 60 blocks, so changed blocks are often evicted, and thus written, in the
  // middle of a change.
  cache.InitPageCache(20);
  std::vector<Block> model = Reads();
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const bool commit = rng() % 3 == 0;
    // The file and the set of dirty blocks are recorded before the change begins; a rollback must
    // restore both.
    const std::vector<uint8_t> bytes = file->bytes;
    const std::set<int> dirty = DirtyBlocks();
    Begin();
    for (int step = 0; step < 30; ++step) {
      const int b = int(rng() % kBlocks);
      const unsigned op = rng() % 100;
      if (op < 40) {
        ReadBlock(b);
      } else if (op < 90) {
        const auto data = Pattern(1 + rng() % 512, uint8_t(round * 31 + step));
        WriteBlock(b, data);
        std::copy(data.begin(), data.end(), model[size_t(b)].begin());
      } else if (op < 94) {
        cache.FlushCachedPages(kHandle, IndexOf(b), int32_t(rng() % 2));
      } else if (op < 97) {
        cache.DropCachedPage(kHandle, *undo, Pos(b));
        // Dropping loses bytes that were never written, so the block now reads as the file has it
        // at this moment, inside the change.
        std::copy_n(file->bytes.begin() + Pos(b), 512, model[size_t(b)].begin());
      } else {
        // What the engine does before blocks move: all written, then freed.
        cache.FlushCachedPages(kHandle, 0, 1);
        cache.DiscardCachedPages(kHandle, 0, 1);
      }
    }
    if (commit) {
      Commit();
      ASSERT_EQ(Reads(), model);
      continue;
    }
    Rollback();
    // The model still holds the bytes of the undone round, so it restarts from what the blocks
    // read now.
    model = Reads();
    EXPECT_EQ(file->bytes, bytes) << "every block has an entry to come back to";
    EXPECT_EQ(DirtyBlocks(), dirty);
  }
  // Blocks left dirty by earlier rounds are written here, after which the file alone must match
  // the model.
  EXPECT_EQ(cache.FreePageCache(), 0);
  for (int b = 0; b < kBlocks; ++b)
    ASSERT_TRUE(std::equal(model[size_t(b)].begin(), model[size_t(b)].end(),
                           file->bytes.begin() + Pos(b)));
}

// The rollback checked against a model of its own: a block dirty before the
// change, changed and then evicted during it by another database's blocks.
TEST_F(PageCacheChangeTest, ADirtyBlockComesBackAsAnEntryOrElseToTheFile) {
  struct Case {
    const char* name;
    int other_clean;  // of the other database's three blocks
    bool dirty_entry;
  };
  for (const Case& c : {Case{"an entry is clean", 1, true}, Case{"all are dirty", 0, false}}) {
    SCOPED_TRACE(c.name);
    // Gives the second case a fresh file and undo storage, since the first one has written to its
    // own.
    SetUp();
    cache.InitPageCache(3);
    FaultPlanStorage other(std::vector<uint8_t>(4 * 512, 0x77));
    const auto committed = Pattern(512, 1);
    WriteBlock(5, committed);
    ReadBlock(6);
    // Block 5 is still only in the cache, so this copy holds its old bytes, not the committed
    // ones.
    const std::vector<uint8_t> bytes = file->bytes;

    Begin();
    WriteBlock(5, Pattern(100, 2));
    WriteBlock(6, Pattern(100, 3));
    // Three more blocks in a cache of three push out blocks 5 and 6. In the first case block 0 of
    // the other file is only read, which leaves one clean entry; in the second all three are
    // written and dirty.
    for (int b = 0; b < 3; ++b) {
      const auto data = Pattern(512, uint8_t(10 + b));
      if (b < c.other_clean) {
        Block in{};
        cache.ReadCached(1, 0, other, Pos(b), in.data(), 512);
      } else {
        cache.WriteCached(true, 1, 0, other, Pos(b), data.data(), 512);
      }
    }
    EXPECT_FALSE(cache.IsCached(kHandle, IndexOf(5), Pos(5))) << "evicted, so written";
    Rollback();

    EXPECT_EQ(cache.IsDirty(kHandle, IndexOf(5), Pos(5)), c.dirty_entry);
    // Block 6 was clean before the change, so the restored file already has its bytes and it needs
    // no entry.
    EXPECT_FALSE(cache.IsCached(kHandle, IndexOf(6), Pos(6)));
    for (int b = c.other_clean; b < 3; ++b)
      EXPECT_TRUE(cache.IsDirty(1, 0, Pos(b))) << "the other database is left alone";
    std::vector<uint8_t> expected = bytes;
    // Without a clean entry, the file must differ from its earlier state in exactly this block,
    // the 512 bytes from 2560 on.
    if (!c.dirty_entry) std::copy(committed.begin(), committed.end(), expected.begin() + Pos(5));
    EXPECT_EQ(file->bytes, expected);
    const Block read = ReadBlock(5);
    EXPECT_TRUE(std::equal(committed.begin(), committed.end(), read.begin()));
    EXPECT_EQ(cache.FreePageCache(), 0);
    // Both cases end the same way: wherever the rollback put the block, its bytes are in the file
    // once the cache is freed.
    EXPECT_TRUE(std::equal(committed.begin(), committed.end(), file->bytes.begin() + Pos(5)));
  }
}

}  // namespace
