// An insert or delete that keeps a block's first key changes only the
// subtree counts above it, and rewrites only their headers. The bytes left
// must be those of the path that reads and writes every ancestor whole, in
// the database file and in a temporary index, whichever way the blocks are
// cached.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/btree.h"
#include "engine/cache_modes.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"
#include "tests/engine/pool_cache.h"

namespace {

using namespace ZorvikCore;

struct CarryCase {
  const char* name;
  bool pooled;        // through the block pool, else straight to the storage
  uint16_t mode;      // the pool's cache mode
  int16_t index;      // 0, or a temporary index
};

const CarryCase kCases[] = {
    {"Uncached", false, kCacheOff, 0},
    {"WriteThrough", true, kCacheWriteThrough, 0},
    {"Deferred", true, kCacheDeferred, 0},
    {"TemporaryIndex", true, kCacheDeferred, -1},
};

// One tree built twice, by the header-only path and by the whole-block one.
struct Side {
  explicit Side(const testdb::Description& d, bool pooled, bool whole)
      : cache(pooled ? std::make_unique<testdb::PoolCache>(30) : nullptr), h(d, cache.get()) {
    h.tree.SetWholeBlockCounts(whole);
  }
  std::unique_ptr<testdb::PoolCache> cache;
  testdb::TreeHarness h;
};

class CountCarry : public testing::TestWithParam<CarryCase> {
 protected:
  static constexpr uint32_t kRecords = 3000;

  CountCarry() {
    const testdb::Description d =
        testdb::OneFile(0x60000, {testdb::Index{0, 0, {testdb::Segment{0, 4, kKeyBytes}}}}, 1u << 20, 140);
    fast_ = std::make_unique<Side>(d, GetParam().pooled, false);
    plain_ = std::make_unique<Side>(d, GetParam().pooled, true);
    for (Side* s : {fast_.get(), plain_.get()}) {
      s->h.page.page->SetCacheMode(GetParam().mode);
      if (Index() < 0) s->h.AddTempIndex(Index(), s->h.state.GetIndexDesc(0), 1);
    }
  }

  int16_t Index() const { return GetParam().index; }

  void Insert(uint32_t k) {
    const uint32_t position = fast_->h.FirstRecordPosition() + 160 * k;
    for (Side* s : {fast_.get(), plain_.get()}) {
      s->h.PutRecord(position, testdb::NumberRecord(k / 2));  // two records a key
      s->h.Insert(Index(), position);
    }
    live_.push_back(position);
  }

  void DeleteAt(size_t i) {
    const uint32_t position = live_[i];
    for (Side* s : {fast_.get(), plain_.get()}) s->h.tree.DeleteIndexKey(Index(), s->h.LeafOf(Index(), position), position);
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  std::vector<uint8_t>& Bytes(Side& s) {
    return Index() < 0 ? s.h.page.temps.storages.at(Index()).bytes : s.h.page.storage.bytes;
  }

  // Both sides' blocks written back, then compared byte for byte, and the
  // tree walked with its counts.
  void ExpectSameBytes(const char* after) {
    SCOPED_TRACE(after);
    for (Side* s : {fast_.get(), plain_.get()}) {
      if (s->cache) s->cache->pool.FlushCachedPages(testdb::PoolCache::kOwner, 0, 1);
      EXPECT_EQ(s->h.Walk(Index()), live_.size());
    }
    const std::vector<uint8_t>& fast = Bytes(*fast_);
    const std::vector<uint8_t>& plain = Bytes(*plain_);
    ASSERT_EQ(fast.size(), plain.size());
    const auto differ = std::mismatch(fast.begin(), fast.end(), plain.begin());
    EXPECT_TRUE(differ.first == fast.end()) << "first differing byte at " << (differ.first - fast.begin());
  }

  std::unique_ptr<Side> fast_, plain_;
  std::vector<uint32_t> live_;
};

TEST_P(CountCarry, LeavesTheBytesOfWholeBlockWrites) {
  std::vector<uint32_t> order(kRecords);
  for (uint32_t k = 0; k < kRecords; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (uint32_t k : order) Insert(k);
  ExpectSameBytes("scrambled inserts");

  // Two thirds go, emptying and freeing blocks on every level but the root.
  std::mt19937 pick(11);
  while (live_.size() > kRecords / 3) DeleteAt(pick() % live_.size());
  ExpectSameBytes("deletes");

  for (uint32_t k = kRecords; k < kRecords + 1000; ++k) Insert(k);
  ExpectSameBytes("ascending inserts");

  // The path was taken: counts were carried by their headers alone, changed
  // in place where the pool held the block.
  if (fast_->cache) {
    EXPECT_GT(fast_->cache->header_writes + fast_->cache->patches, 2 * plain_->cache->header_writes);
    EXPECT_GT(fast_->cache->patches, fast_->cache->header_writes);
    EXPECT_EQ(plain_->cache->patches, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, CountCarry, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CarryCase>& info) { return info.param.name; });

// A parent that does not list the block whose count it carries is the
// index error, as when it is read whole, also where the pool holds the
// parent and the count would be changed in place; nothing is changed.
TEST(CountCarryChecks, AParentThatDoesNotListItsChildIsTheIndexError) {
  const testdb::Description d =
      testdb::OneFile(0x60000, {testdb::Index{0, 0, {testdb::Segment{0, 4, kKeyBytes}}}}, 1u << 20, 140);
  struct Way {
    const char* name;
    bool pooled, whole;
  };
  for (const Way way : {Way{"headers", false, false}, Way{"whole blocks", false, true},
                        Way{"in place", true, false}}) {
    SCOPED_TRACE(way.name);
    Side s(d, way.pooled, way.whole);
    if (way.pooled) s.h.page.page->SetCacheMode(kCacheDeferred);
    for (uint32_t k = 0; k < 2000; ++k) {
      s.h.PutRecord(s.h.FirstRecordPosition() + 160 * k, testdb::NumberRecord(k));
      s.h.Insert(0, s.h.FirstRecordPosition() + 160 * k);
    }
    // Three levels: a leaf under the root's first child is given the second
    // one as its parent.
    PageLayer& page = *s.h.page.page;
    IndexBlock root, first, second;
    page.ReadIndexBlock(s.h.tree.RootPosition(0), 0, root.Bytes());
    ASSERT_FALSE(root.IsLeaf());
    page.ReadIndexBlock(root.EntryPosition(0), 0, first.Bytes());
    page.ReadIndexBlock(root.EntryPosition(1), 0, second.Bytes());
    ASSERT_FALSE(first.IsLeaf());
    const uint32_t leaf_position = first.EntryPosition(1);
    IndexBlock leaf;
    page.ReadIndexBlock(leaf_position, 0, leaf.Bytes());
    ASSERT_TRUE(leaf.IsLeaf());
    leaf.SetParent(root.EntryPosition(1));
    page.WriteIndexBlock(leaf_position, leaf.Bytes());

    // A key equal to the leaf's first goes after it: the first key stays.
    const uint32_t value = LoadU32BE(leaf.EntryKey(0));
    const uint32_t position = s.h.FirstRecordPosition() + 160 * 5000;
    s.h.PutRecord(position, testdb::NumberRecord(value));
    IndexBlock wrong_before, wrong_after;
    page.ReadIndexBlock(root.EntryPosition(1), 0, wrong_before.Bytes());
    const int patches = s.cache ? s.cache->patches : 0;
    EXPECT_EQ(GuardedStatus([&] { s.h.Insert(0, position); }), IndexErrorCode(0));
    page.ReadIndexBlock(root.EntryPosition(1), 0, wrong_after.Bytes());
    EXPECT_EQ(wrong_before.Count(), wrong_after.Count());
    if (s.cache) {
      EXPECT_EQ(s.cache->patches, patches);
    }
  }
}

}  // namespace
