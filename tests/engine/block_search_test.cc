// A descent searches the inner blocks where the block pool holds them, in
// stored order, and copies out only the leaf: every search must stop where
// the key order says, the same whether the blocks come from the pool (dirty
// ones included, never written yet) or from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "engine/block_pool.h"
#include "engine/btree.h"
#include "engine/cache_modes.h"
#include "tests/engine/btree_harness.h"
#include "tests/engine/pool_cache.h"

namespace {

using namespace ZorvikCore;

using testdb::PoolCache;

struct OrderCase {
  const char* name;
  testdb::Segment segment;
  bool in_place;  // whether the order lets keys be compared where they lie
};

// Bytes compare by memcmp, unsigned numbers segment by segment in host form;
// a 32-bit number declared 2 bytes long reads past its key.
const OrderCase kOrders[] = {
    {"Bytes", {0, 4, kKeyBytes}, true},
    {"UInt32", {0, 4, kKeyUInt32}, true},
    {"Int32ReadingPastTheKey", {0, 2, kKeyInt32}, false},
};

class InPlaceSearch : public testing::TestWithParam<OrderCase> {
 protected:
  // Three records of each even value, inserted in a scrambled order: runs of
  // equal keys cross leaves, and the tree has three levels.
  static constexpr uint32_t kRecords = 6000;

  InPlaceSearch()
      : pool_(40),
        pooled_(Description(), &pool_),
        copied_(Description()) {
    pooled_.page.page->SetCacheMode(kCacheDeferred);
    std::vector<uint32_t> order(kRecords);
    for (uint32_t k = 0; k < kRecords; ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(19));
    for (uint32_t k : order) {
      const uint32_t value = 2 * (k / 3);
      const uint32_t position = pooled_.FirstRecordPosition() + 160 * k;
      for (testdb::TreeHarness* h : {&pooled_, &copied_}) {
        h->PutRecord(position, testdb::NumberRecord(value));
        h->Insert(0, position);
      }
      model_[value].push_back(position);
    }
  }

  static testdb::Description Description() {
    return testdb::OneFile(0x60000, {testdb::Index{0, 0, {GetParam().segment}}}, 1u << 20, 140);
  }

  // The first record of a value above `value`, and the last one at or below.
  uint32_t FirstAbove(uint32_t value) const {
    const auto it = model_.upper_bound(value);
    return it == model_.end() ? 0 : it->second.front();
  }
  uint32_t LastAtOrBelow(uint32_t value) const {
    auto it = model_.upper_bound(value);
    return it == model_.begin() ? 0 : std::prev(it)->second.back();
  }

  // Where the search stopped, against the model of the records.
  void ExpectSearch(testdb::TreeHarness& h, uint32_t value, bool first) {
    const auto key = KeyOfValue(h, value);
    bool found = false;
    const IndexCursor c = h.tree.SearchIndex(0, key.data(), first, &found);
    const auto equal = model_.find(value);
    ASSERT_EQ(found, equal != model_.end()) << value;
    const int count = c.block.EntryCount();
    if (first && found) {
      EXPECT_EQ(c.Record(), equal->second.front()) << "the first equal entry, value " << value;
    } else if (c.entry < count) {
      EXPECT_EQ(c.Record(), FirstAbove(value)) << value << (first ? " first" : " after");
    } else {
      ASSERT_GT(count, 0);
      EXPECT_EQ(c.block.EntryPosition(count - 1), LastAtOrBelow(value)) << value;
    }
  }

  std::array<uint8_t, kKeyBufferSize> KeyOfValue(testdb::TreeHarness& h, uint32_t value) {
    std::array<uint8_t, kKeyBufferSize> key{};
    const std::vector<uint8_t> r = testdb::NumberRecord(value);
    ExtractKey(r.data(), r.size(), h.state.GetIndexDesc(0), h.ctx(), key.data());
    return key;
  }

  PoolCache pool_;
  testdb::TreeHarness pooled_;
  testdb::TreeHarness copied_;
  std::map<uint32_t, std::vector<uint32_t>> model_;
};

TEST_P(InPlaceSearch, EverySearchStopsWhereTheKeyOrderSays) {
  ASSERT_GE(pooled_.tree.Depth(0), 3);
  ASSERT_GT(pool_.pool.Writes(), 0) << "dirty blocks were evicted, so some blocks are read back";
  for (uint32_t value = 0; value <= 2 * (kRecords / 3) + 1; ++value) {
    for (bool first : {true, false}) {
      if (GetParam().in_place) {
        ExpectSearch(pooled_, value, first);
        ExpectSearch(copied_, value, first);
        continue;
      }
      // An order that reads past its keys has no model here: the pool's
      // copies stop where the file's do.
      const auto key = KeyOfValue(pooled_, value);
      bool found_pooled = false, found_copied = false;
      const IndexCursor a = pooled_.tree.SearchIndex(0, key.data(), first, &found_pooled);
      const IndexCursor b = copied_.tree.SearchIndex(0, key.data(), first, &found_copied);
      EXPECT_EQ(found_pooled, found_copied) << value;
      EXPECT_EQ(a.CursorWord(), b.CursorWord()) << value;
    }
  }
  // The walk checks the order of the keys, which such an order cannot keep.
  if (GetParam().in_place) {
    EXPECT_EQ(pooled_.Walk(0), kRecords);
  }
}

TEST_P(InPlaceSearch, OnlyLeavesAreCopiedWhenTheOrderAllows) {
  // Searches after every key, so no equal key sends the descent to the block
  // before: each reads one block a level, and copies the leaf alone.
  const int depth = pooled_.tree.Depth(0);
  for (uint32_t value = 1; value < 200; value += 2) {
    const auto key = KeyOfValue(pooled_, value);
    const int copies = pool_.copies;
    const int visits = pool_.visits;
    bool found = false;
    pooled_.tree.SearchIndex(0, key.data(), false, &found);
    if (GetParam().in_place) {
      EXPECT_EQ(pool_.visits - visits, depth) << value;
      EXPECT_EQ(pool_.copies - copies, 0) << value;
    } else {
      EXPECT_EQ(pool_.visits - visits, 0) << value;
      EXPECT_EQ(pool_.copies - copies, depth) << value;
    }
    // Both trees hold the same entries, so both stop at the same one.
    const IndexCursor a = pooled_.tree.SearchIndex(0, key.data(), true, &found);
    const IndexCursor b = copied_.tree.SearchIndex(0, key.data(), true, &found);
    EXPECT_EQ(a.Record(), b.Record()) << value;
  }
}

TEST_P(InPlaceSearch, AProbeStopsWhereTheSearchOfACopyDoes) {
  // Every value and those between, through a pool that evicts as it goes;
  // the leaf is searched where the pool holds it, and copied only when the
  // order reads past its keys.
  for (testdb::TreeHarness* h : {&pooled_, &copied_}) {
    const KeyOrder order(h->state.GetIndexDesc(0), h->ctx());
    for (uint32_t value = 0; value <= 2 * (kRecords / 3) + 1; ++value) {
      const auto key = KeyOfValue(*h, value);
      bool found = false;
      const IndexCursor c = h->tree.SearchIndex(0, key.data(), true, &found);
      const int copies = pool_.copies;
      LeafHit hit;
      h->tree.ProbeIndex(0, order, key.data(), hit);
      // An absent key sends no descent to the block before an equal run.
      if (h == &pooled_ && GetParam().in_place && value % 2 == 1) {
        EXPECT_EQ(pool_.copies, copies) << value;
      }
      ASSERT_EQ(hit.found, found) << value;
      EXPECT_EQ(hit.position, c.position) << value;
      EXPECT_EQ(hit.entry, c.entry) << value;
      EXPECT_EQ(hit.count, c.block.EntryCount()) << value;
      EXPECT_EQ(hit.CursorWord(), c.CursorWord()) << value;
      if (c.entry < c.block.EntryCount()) {
        EXPECT_EQ(hit.record, c.Record()) << value;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, InPlaceSearch, testing::ValuesIn(kOrders),
                         [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(BlockPoolVisit, LendsTheEntryAndKeepsAMiss) {
  // A dirty block is lent with the bytes the pool holds, not the file's; a
  // block read for a visit stays, and the second visit is a hit.
  testdb::FaultPlanStorage file(std::vector<uint8_t>(2048, 0x11));
  BlockPool pool;
  pool.InitPageCache(4);
  uint8_t block[512];
  std::fill(std::begin(block), std::end(block), 0x22);
  pool.WriteCached(true, 1, 0, file, 512, block, 512);
  uint8_t seen = 0;
  pool.VisitCached(1, 0, file, 512, [&](const uint8_t* b) { seen = b[511]; });
  EXPECT_EQ(seen, 0x22);
  EXPECT_EQ(file.bytes[512 + 511], 0x11);

  pool.VisitCached(1, 0, file, 1024, [&](const uint8_t* b) { seen = b[0]; });
  EXPECT_EQ(seen, 0x11);
  EXPECT_TRUE(pool.IsCached(1, 0, 1024));
  const int32_t hits = pool.Hits();
  pool.VisitCached(1, 0, file, 1024, [&](const uint8_t* b) { seen = b[1]; });
  EXPECT_EQ(pool.Hits(), hits + 1);
  EXPECT_EQ(pool.FreePageCache(), 0);
}

}  // namespace

namespace {

using namespace ZorvikCore;

// A search of one block against a walk of its entries: for every count of
// entries, runs of equal keys, and keys below, between, on and above them,
// both ways, where it stops, whether it found the key and whether it met an
// equal key on the way.
TEST(BlockSearchModel, EveryKeyStopsWhereAWalkOfTheEntriesSays) {
  INDEXDESC desc;
  desc.segments[0] = {0, 1, kKeyBytes};
  const KeyOrder order(desc, KeyContext{0x60000, 0});
  std::mt19937 rng(23);
  for (int n = 1; n <= 24; ++n) {
    for (int trial = 0; trial < 6; ++trial) {
      // Even values, repeated now and then, ascending.
      std::vector<uint8_t> values;
      uint8_t v = static_cast<uint8_t>(2 + 2 * (rng() % 3));
      for (int i = 0; i < n; ++i) {
        values.push_back(v);
        if (rng() % 3 != 0) v = static_cast<uint8_t>(v + 2);
      }
      IndexBlock block;
      block.Bytes()[BlockLayout::kKeyLength] = 1;
      block.SetKind(BlockLayout::kLeaf);
      for (int i = 0; i < n; ++i) {
        const uint8_t key[kKeyBufferSize] = {values[static_cast<size_t>(i)]};
        block.InsertEntry(i, static_cast<uint32_t>(i + 1), key);
      }
      ASSERT_EQ(block.EntryCount(), n);
      for (int k = 0; k <= values.back() + 2; ++k) {
        const uint8_t key[kKeyBufferSize] = {static_cast<uint8_t>(k)};
        const auto first_not_below = std::lower_bound(values.begin(), values.end(), k) - values.begin();
        const auto first_above = std::upper_bound(values.begin(), values.end(), k) - values.begin();
        const bool present = first_not_below != first_above;
        for (const bool first : {true, false}) {
          SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial << " key " << k
                                          << (first ? " first" : " after"));
          const BlockSearch s = SearchIndexBlock(block, order, key, first);
          EXPECT_EQ(s.found, present);
          EXPECT_EQ(s.entry, first ? first_not_below : first_above);
          if (present) {
            EXPECT_TRUE(s.met_equal);
          }
        }
      }
    }
  }
}

}  // namespace
