// Randomized insertion and deletion against a std::multimap model: after
// each batch the consistency walk passes and the tree agrees with the model
// on order, counts, ranks, first-of-equals and record positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "engine/btree.h"
#include "tests/engine/btree_harness.h"

namespace {

using namespace ZorvikCore;
using Key = std::array<uint8_t, kKeyBufferSize>;

struct ModelCase {
  const char* name;
  uint32_t version;
  testdb::Segment segment;
  uint32_t keys;      // inserted in all
  uint32_t distinct;  // values drawn from [0, distinct): duplicates when below keys
  bool temp;          // a temporary index (tracked) in place of index 0
  uint32_t min_size;
};

class KeyLess {
 public:
  KeyLess(const INDEXDESC* desc, KeyContext ctx) : desc_(desc), ctx_(ctx) {}
  bool operator()(const Key& a, const Key& b) const { return CompareKeys(*desc_, ctx_, a.data(), b.data()) < 0; }

 private:
  const INDEXDESC* desc_;
  KeyContext ctx_;
};

using Model = std::multimap<Key, uint32_t, KeyLess>;

// A record for `value` whose bytes read in mixed case for the string types,
// so that keys equal without regard to case differ in their bytes.
std::vector<uint8_t> CaseRecord(uint32_t value, uint32_t salt) {
  std::vector<uint8_t> r(140, 0);
  const std::string text = "k" + std::to_string(value);
  r[0] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == 'k' && (salt & 1)) ch = 'K';
    r[1 + i] = static_cast<uint8_t>(ch);
  }
  return r;
}

class BtreeModelTest : public testing::TestWithParam<ModelCase> {
 protected:
  BtreeModelTest()
      : h_(testdb::OneFile(GetParam().version, {testdb::Index{0, 0, {GetParam().segment}}},
                           GetParam().min_size)),
        index_(GetParam().temp ? int16_t{-1} : int16_t{0}),
        model_(KeyLess(&h_.state.GetIndexDesc(0), h_.ctx())) {
    if (GetParam().temp) h_.AddTempIndex(-1, h_.state.GetIndexDesc(0), 0);
  }

  bool CaseFolding() const { return GetParam().segment.type == 29 || GetParam().segment.type == 35; }

  void InsertOne(uint32_t value) {
    const uint32_t position = next_position_;
    next_position_ += 8;
    h_.PutRecord(position, CaseFolding() ? CaseRecord(value, rng_()) : testdb::NumberRecord(value));
    h_.Insert(index_, position);
    model_.emplace(h_.KeyOf(index_, position), position);
  }

  void DeleteOne() {
    auto it = model_.begin();
    std::advance(it, static_cast<long>(rng_() % model_.size()));
    h_.tree.DeleteIndexKey(index_, h_.LeafOf(index_, it->second), it->second);
    model_.erase(it);
  }

  // Every entry in key order, read forwards or backwards along the leaves.
  std::vector<std::pair<Key, uint32_t>> TreeEntries(bool backward) {
    std::vector<std::pair<Key, uint32_t>> out;
    IndexCursor c;
    if (!(backward ? h_.tree.LastEntry(index_, c) : h_.tree.FirstEntry(index_, c))) return out;
    do {
      Key k{};
      c.block.CopyKey(c.entry, k.data());
      out.emplace_back(k, c.Record());
    } while (backward ? h_.tree.PrevEntry(index_, c) : h_.tree.NextEntry(index_, c));
    if (backward) std::reverse(out.begin(), out.end());
    return out;
  }

  void CheckAll() {
    ASSERT_EQ(h_.Walk(index_), model_.size());
    const std::vector<std::pair<Key, uint32_t>> expected(model_.begin(), model_.end());
    ASSERT_TRUE(TreeEntries(false) == expected) << "forward order differs";
    ASSERT_TRUE(TreeEntries(true) == expected) << "backward order differs";
    if (model_.empty()) return;

    const bool counts = GetParam().temp || GetParam().version >= 0x30001;
    std::vector<size_t> samples = {0, expected.size() - 1};
    for (int i = 0; i < 40; ++i) samples.push_back(rng_() % expected.size());
    for (size_t i : samples) {
      const uint32_t record = expected[i].second;
      IndexCursor c;
      const RECORDPOS pos = h_.tree.ResolveMarker(index_, record, &c);
      ASSERT_EQ(pos.record, record);
      ASSERT_EQ(CursorLeaf(pos.cursor), h_.LeafOf(index_, record));
      // The first of the equal keys, which may lie in an earlier leaf.
      bool found = false;
      IndexCursor first = h_.tree.SearchIndex(index_, expected[i].first.data(), true, &found);
      ASSERT_TRUE(found);
      ASSERT_EQ(first.Record(), model_.lower_bound(expected[i].first)->second);
      if (counts) {
        RECORDPOS at;
        ASSERT_TRUE(h_.tree.RecordAtRank(index_, static_cast<uint32_t>(i + 1), at));
        ASSERT_EQ(at.record, record);
        ASSERT_EQ(h_.tree.RankOfCursor(index_, pos), i + 1);
      }
    }
    if (counts) {
      RECORDPOS at;
      EXPECT_FALSE(h_.tree.RecordAtRank(index_, static_cast<uint32_t>(expected.size() + 1), at));
      EXPECT_FALSE(h_.tree.RecordAtRank(index_, 0, at));
    }
  }

  testdb::TreeHarness h_;
  int16_t index_;
  Model model_;
  std::mt19937 rng_{12345};
  uint32_t next_position_ = h_.FirstRecordPosition();
};

TEST_P(BtreeModelTest, BatchesOfInsertsAndDeletesKeepEveryInvariant) {
  const ModelCase& p = GetParam();
  const uint32_t batch = std::max<uint32_t>(p.keys / 8, 1);
  uint32_t inserted = 0;
  while (inserted < p.keys) {
    for (uint32_t i = 0; i < batch && inserted < p.keys; ++i, ++inserted) InsertOne(rng_() % p.distinct);
    // Take back a third of what is there, so that blocks empty and are
    // freed while the tree still grows.
    for (size_t i = 0, n = model_.size() / 3; i < n; ++i) DeleteOne();
    ASSERT_NO_FATAL_FAILURE(CheckAll());
  }
  // Down to an empty root.
  while (!model_.empty()) {
    for (size_t i = 0, n = std::max<size_t>(model_.size() / 4, 1); i < n && !model_.empty(); ++i) DeleteOne();
    ASSERT_NO_FATAL_FAILURE(CheckAll());
  }
  IndexBlock root;
  h_.page.page->ReadIndexBlock(h_.tree.RootPosition(index_), index_, root.Bytes());
  EXPECT_TRUE(root.IsLeaf());
  EXPECT_TRUE(root.IsEmpty());
  // Every block but the root went back to the free chain.
  if (index_ >= 0) {
    uint32_t free_blocks = 0;
    for (uint32_t p2 = h_.page.page->Cached().free_block_head; p2 != 0; ++free_blocks) {
      uint8_t raw[512];
      h_.page.page->ReadDossierAt(h_.header().file_size - p2, raw, 512);
      p2 = testdb::Get32(std::vector<uint8_t>(raw, raw + 512), BlockLayout::kNext);
    }
    EXPECT_EQ(free_blocks * 512 + h_.header().index_count * 512u, h_.page.page->Cached().index_area_size.load());
  }
}

// Short keys: many entries per block, a shallow tree. 127-byte keys: three
// entries at most per block, a deep one. Few distinct values: long runs of
// equal keys across leaves.
const ModelCase kModelCases[] = {
    {"ShortUniqueV6", 0x60000, {0, 4, 24}, 30000, 1u << 30, false, 4u << 20},
    {"ShortDuplicatesV6", 0x60000, {0, 4, 24}, 30000, 300, false, 4u << 20},
    {"ShortDuplicatesNoCounts", 0x30000, {0, 4, 24}, 20000, 200, false, 4u << 20},
    {"ShortCountsNoNumber", 0x30001, {0, 4, 2}, 20000, 500, false, 4u << 20},
    {"LongUnique", 0x60000, {0, 127, 20}, 4000, 1u << 30, false, 16u << 20},
    {"LongDuplicates", 0x70000, {0, 127, 20}, 4000, 40, false, 16u << 20},
    {"CaseInsensitiveDuplicates", 0x60000, {0, 12, 29}, 10000, 150, false, 4u << 20},
    {"TemporaryIndex", 0x60000, {0, 4, 24}, 20000, 1000, true, 1u << 20},
};

INSTANTIATE_TEST_SUITE_P(Cases, BtreeModelTest, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& i) { return i.param.name; });

}  // namespace
