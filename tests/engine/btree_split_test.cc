// Splits at exact fill, the root split, a full index area, and deletion that
// frees blocks.
#include <gtest/gtest.h>

#include "engine/btree.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"

namespace {

using namespace ZorvikCore;

class SplitTest : public testing::Test {
 protected:
  void Open(uint32_t version, uint8_t key_length, uint32_t min_size = 1u << 20) {
    const testdb::Segment seg{0, key_length, uint8_t(key_length == 4 ? 24 : 20)};
    h_ = std::make_unique<testdb::TreeHarness>(testdb::OneFile(version, {testdb::Index{0, 0, {seg}}}, min_size));
    next_ = h_->FirstRecordPosition();
  }
  uint32_t Add(uint32_t value) {
    const uint32_t p = next_;
    next_ += 8;
    h_->PutRecord(p, testdb::NumberRecord(value));
    h_->Insert(0, p);
    return p;
  }
  IndexBlock Block(uint32_t position) {
    IndexBlock b;
    h_->page.page->ReadIndexBlock(position, 0, b.Bytes());
    return b;
  }
  uint32_t Root() { return h_->tree.RootPosition(0); }

  std::unique_ptr<testdb::TreeHarness> h_;
  uint32_t next_ = 0;
};

struct FillCase {
  uint32_t version;
  uint8_t key_length;
  int split_at;  // the insertion that leaves less than one entry of room
};

TEST_F(SplitTest, ABlockSplitsWhenLessThanOneEntryOfRoomRemainsAndKeepsHalf) {
  const FillCase cases[] = {{0x60000, 4, 61}, {0x30000, 4, 61}, {0x30001, 10, 35}, {0x60000, 10, 34}};
  for (const FillCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << std::dec << " key " << int(c.key_length));
    Open(c.version, c.key_length);
    for (int i = 0; i < c.split_at - 1; ++i) Add(100 + i);
    EXPECT_TRUE(Block(Root()).IsLeaf());
    EXPECT_EQ(Block(Root()).EntryCount(), c.split_at - 1);

    // The last insertion splits the root: the root stays where it is, one
    // level up, over r (the first half) and n.
    const uint32_t last = next_;
    h_->records.untouchable.insert(last);
    h_->PutRecord(last, testdb::NumberRecord(100 + c.split_at));
    next_ += 8;
    const uint32_t leaf = h_->tree.InsertIndexKey(0, last, h_->KeyOf(0, last).data());
    EXPECT_FALSE(h_->records.touched_untouchable) << "a split wrote the new record's header";
    h_->records.SetLeafPosition(0, last, 0, leaf);

    const IndexBlock root = Block(Root());
    ASSERT_FALSE(root.IsLeaf());
    ASSERT_EQ(root.EntryCount(), 2);
    const uint32_t r = root.EntryPosition(0), n = root.EntryPosition(1);
    const IndexBlock rb = Block(r), nb = Block(n);
    EXPECT_EQ(rb.EntryCount(), c.split_at / 2);
    EXPECT_EQ(nb.EntryCount(), c.split_at - c.split_at / 2);
    EXPECT_EQ(leaf, n);
    EXPECT_EQ(rb.Parent(), Root());
    EXPECT_EQ(nb.Parent(), Root());
    EXPECT_EQ(rb.Previous(), 0u);
    EXPECT_EQ(rb.Next(), n);
    EXPECT_EQ(nb.Previous(), r) << "the level must stay chained in tree order";
    EXPECT_EQ(nb.Next(), 0u);
    if (root.HasCount()) {
      EXPECT_EQ(root.Count(), uint32_t(c.split_at));
    }
    EXPECT_EQ(h_->Walk(0), uint32_t(c.split_at));
  }
}

TEST_F(SplitTest, ANewEntryThatStaysInTheFirstHalfGetsThatLeafBack) {
  Open(0x60000, 4);
  for (int i = 0; i < 60; ++i) Add(100 + i);
  const uint32_t first = next_;
  h_->records.untouchable.insert(first);
  h_->PutRecord(first, testdb::NumberRecord(1));
  next_ += 8;
  const uint32_t leaf = h_->tree.InsertIndexKey(0, first, h_->KeyOf(0, first).data());
  EXPECT_FALSE(h_->records.touched_untouchable);
  EXPECT_EQ(leaf, Block(Root()).EntryPosition(0));
  h_->records.SetLeafPosition(0, first, 0, leaf);
  EXPECT_EQ(h_->Walk(0), 61u);
}

// Keys of 119 bytes and more make blocks of three entries, where keeping
// half (one) of them when the new entry is the last would add a level at
// every insert of ascending keys; such a split keeps two.
TEST_F(SplitTest, AscendingLongKeysKeepTheTreeShallow) {
  for (const uint8_t key_length : {119, 127, 128}) {
    SCOPED_TRACE(int(key_length));
    Open(0x60000, key_length, 8u << 20);
    for (int i = 0; i < 3000; ++i) Add(1000 + i);
    const auto key = h_->KeyOf(0, next_ - 8);
    const int depth = h_->tree.DescendIndex(0, key.data(), false).depth;
    EXPECT_LE(depth, 16) << "blocks of one entry pile up levels";
    EXPECT_EQ(h_->Walk(0), 3000u);
  }
}

TEST_F(SplitTest, AFullIndexAreaRefusesTheInsertAndLeavesTheTreeAsItWas) {
  Open(0x60000, 10, 0);
  std::vector<uint32_t> added;
  short status = 0;
  for (uint32_t v = 0; status == 0 && v < 100000; ++v) {
    const uint32_t p = next_;
    h_->PutRecord(p, testdb::NumberRecord(v * 7919 % 100003));
    next_ += 8;
    status = GuardedStatus([&] { h_->Insert(0, p); });
    if (status == 0) added.push_back(p);
  }
  ASSERT_EQ(status, kErrDossierFull);
  EXPECT_EQ(h_->Walk(0), added.size());
  // The blocks taken for the refused split went back to the free chain:
  // every block of the index area is in the tree or in the chain.
  uint32_t blocks = 0;
  for (uint32_t level = Root();;) {
    for (uint32_t p = level; p != 0; p = Block(p).Next()) ++blocks;
    if (Block(level).IsLeaf()) break;
    level = Block(level).EntryPosition(0);
  }
  uint32_t chain = 0;
  for (uint32_t p = h_->page.page->Cached().free_block_head; p != 0; ++chain) {
    uint8_t raw[512];
    h_->page.page->ReadDossierAt(h_->header().file_size - p, raw, 512);
    p = testdb::Get32(std::vector<uint8_t>(raw, raw + 512), BlockLayout::kNext);
  }
  EXPECT_GT(blocks, 3u);
  EXPECT_EQ(blocks + chain, h_->page.page->Cached().index_area_size / 512);
  for (uint32_t p : added) h_->tree.DeleteIndexKey(0, h_->LeafOf(0, p), p);
  EXPECT_EQ(h_->Walk(0), 0u);
  EXPECT_EQ(Block(Root()).EntryCount(), 0);
}

TEST_F(SplitTest, DeletingTheLastEntryOfABlockFreesItAndItsSeparator) {
  Open(0x60000, 4);
  std::vector<uint32_t> p;
  for (int i = 0; i < 61; ++i) p.push_back(Add(100 + i));
  const uint32_t n = Block(Root()).EntryPosition(1);
  // Removing n's first entry carries its new first key to the root.
  h_->tree.DeleteIndexKey(0, h_->LeafOf(0, p[30]), p[30]);
  EXPECT_EQ(std::memcmp(Block(Root()).EntryKey(1), Block(n).EntryKey(0), 4), 0);
  for (int i = 31; i < 61; ++i) h_->tree.DeleteIndexKey(0, h_->LeafOf(0, p[i]), p[i]);
  EXPECT_EQ(h_->page.page->Cached().free_block_head, n);
  const IndexBlock root = Block(Root());
  EXPECT_EQ(root.EntryCount(), 1);
  EXPECT_EQ(Block(root.EntryPosition(0)).Next(), 0u);
  EXPECT_EQ(h_->Walk(0), 30u);
  for (int i = 0; i < 30; ++i) h_->tree.DeleteIndexKey(0, h_->LeafOf(0, p[i]), p[i]);
  EXPECT_TRUE(Block(Root()).IsLeaf());
  EXPECT_EQ(Block(Root()).EntryCount(), 0);
  EXPECT_EQ(Block(Root()).Count(), 0u);
}

TEST_F(SplitTest, DeletingARecordThatIsNotInTheLeafIsTheIndexError) {
  Open(0x60000, 4);
  const uint32_t p = Add(5);
  EXPECT_EQ(GuardedStatus([&] { h_->tree.DeleteIndexKey(0, h_->LeafOf(0, p), p + 8); }), IndexErrorCode(0));
}

}  // namespace
