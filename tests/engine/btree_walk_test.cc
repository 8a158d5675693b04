// The consistency walk reports damage, and no walk follows a cycle forever.
#include <gtest/gtest.h>

#include <functional>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"

namespace {

using namespace ZorvikCore;

// Builds a one-index tree tall enough to have a root over two leaves, then damages single fields
// of its blocks and checks how each operation ends. The tests change blocks through a read, edit
// and write-back on the harness page, so the damage lies in the stored bytes that the tree code
// reads next. The full walk must answer damage with kErrBadBlock, while descents and searches
// caught in a cycle must end in the index's own error code. The last test stores an older form of
// link that has to be accepted instead.
class WalkTest : public testing::Test {
 protected:
  // A root over r and n, 61 entries.
  WalkTest() : h_(testdb::OneFile(0x60000, {testdb::Index{0, 0, {testdb::Segment{0, 4, 24}}}}, 1u << 20)) {
    for (uint32_t v = 0; v < 61; ++v) {
      const uint32_t p = h_.FirstRecordPosition() + 8 * v;
      // The record goes in first: Insert is given only a position, so the key has to come from the
      // bytes stored there.
      h_.PutRecord(p, testdb::NumberRecord(v));
      h_.Insert(0, p);
      records_.push_back(p);
    }
    // Taken after the last insert, because the two children exist only once the root has split.
    root_ = h_.tree.RootPosition(0);
    IndexBlock b = Read(root_);
    r_ = b.EntryPosition(0);
    n_ = b.EntryPosition(1);
  }
  IndexBlock Read(uint32_t position) {
    IndexBlock b;
    h_.page.page->ReadIndexBlock(position, 0, b.Bytes());
    return b;
  }
  void Change(uint32_t position, const std::function<void(IndexBlock&)>& f) {
    IndexBlock b = Read(position);
    f(b);
    h_.page.page->WriteIndexBlock(position, b.Bytes());
  }
  short WalkStatus() { return GuardedStatus([&] { h_.Walk(0); }); }

  testdb::TreeHarness h_;
  std::vector<uint32_t> records_;
  uint32_t root_ = 0, r_ = 0, n_ = 0;
};

TEST_F(WalkTest, ASoundTreeCountsItsEntries) { EXPECT_EQ(h_.Walk(0), 61u); }

TEST_F(WalkTest, EachKindOfDamageIsReported) {
  struct Damage {
    const char* name;
    std::function<void()> apply;
  };
  // Entries start at byte 24 of a block, a 4-byte position followed by a 4-byte key. So 24 + 8 is
  // the root's second child, and 24 + 4 the first key of r_, where 99 exceeds every key from 0 to
  // 60.
  const Damage cases[] = {
      {"child is the root", [&] { Change(root_, [&](IndexBlock& b) { StoreU32LE(b.Bytes() + 24 + 8, root_); }); }},
      {"next link to itself", [&] { Change(r_, [&](IndexBlock& b) { b.SetNext(r_); }); }},
      {"previous link skips", [&] { Change(n_, [&](IndexBlock& b) { b.SetPrevious(0); }); }},
      {"link above the area", [&] { Change(n_, [&](IndexBlock& b) { b.SetNext(0x00F00000); }); }},
      {"wrong parent", [&] { Change(n_, [&](IndexBlock& b) { b.SetParent(r_); }); }},
      {"wrong count", [&] { Change(root_, [&](IndexBlock& b) { b.SetCount(60); }); }},
      {"keys out of order", [&] { Change(r_, [&](IndexBlock& b) { StoreU32BE(b.Bytes() + 24 + 4, 99); }); }},
      {"header names another leaf", [&] { h_.records.SetLeafPosition(0, records_[3], 0, n_); }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    // Both are saved because a case may damage either the index blocks or the leaf positions kept
    // with the records.
    const std::vector<uint8_t> saved = h_.page.storage.bytes;
    const auto leaves = h_.records.records;
    d.apply();
    EXPECT_EQ(WalkStatus(), kErrBadBlock);
    h_.page.storage.bytes = saved;
    h_.records.records = leaves;
    // A fatal check: if the restore left damage behind, later cases would pass for the wrong
    // reason.
    ASSERT_EQ(h_.Walk(0), 61u);
  }
}

TEST_F(WalkTest, CyclesEndEveryOtherWalkInAnError) {
  // A root that is its own child: the descent stops at the depth the index
  // area allows.
  Change(root_, [&](IndexBlock& b) { StoreU32LE(b.Bytes() + 24, root_); });
  uint8_t key[kKeyBufferSize] = {};
  EXPECT_EQ(GuardedStatus([&] { h_.tree.DescendIndex(0, key, true); }), IndexErrorCode(0));
  IndexCursor c;
  EXPECT_EQ(GuardedStatus([&] { h_.tree.FirstEntry(0, c); }), IndexErrorCode(0));
}

TEST_F(WalkTest, ALeafChainThatLoopsEndsTheSearchForARecord) {
  // The chain now runs r_, n_, r_ and so on, with no last leaf to stop at.
  Change(n_, [&](IndexBlock& b) { b.SetNext(r_); });
  IndexCursor c;
  EXPECT_EQ(GuardedStatus([&] { h_.tree.EntryOfRecord(0, 12345, c); }), IndexErrorCode(0));
}

}  // namespace

namespace {

using namespace ZorvikCore;

// Files of older builds: after a root split the new right block's previous
// link names the root. Backward reads and first-of-equals searches still
// find the block before it, and the walk accepts the link.
TEST(LegacyLinkTest, APreviousLinkToTheRootIsReadAsTheBlockBefore) {
  testdb::TreeHarness h(testdb::OneFile(0x60000, {testdb::Index{0, 0, {testdb::Segment{0, 4, 24}}}}, 1u << 20));
  std::vector<uint32_t> p;
  // Equal keys across the split: 0..29 distinct, then 31 copies of 100.
  for (uint32_t v = 0; v < 61; ++v) {
    p.push_back(h.FirstRecordPosition() + 8 * v);
    h.PutRecord(p.back(), testdb::NumberRecord(v < 29 ? v : 100));
    h.Insert(0, p.back());
  }
  const uint32_t root = h.tree.RootPosition(0);
  IndexBlock b;
  h.page.page->ReadIndexBlock(root, 0, b.Bytes());
  // Taken before b is reused for the block n itself.
  const uint32_t n = b.EntryPosition(1);
  h.page.page->ReadIndexBlock(n, 0, b.Bytes());
  b.SetPrevious(root);
  h.page.page->WriteIndexBlock(n, b.Bytes());

  EXPECT_EQ(h.Walk(0), 61u);
  IndexCursor c;
  ASSERT_TRUE(h.tree.LastEntry(0, c));
  // Starts at 1 for the entry LastEntry found; 60 successful steps back make 61.
  int seen = 1;
  while (h.tree.PrevEntry(0, c)) ++seen;
  EXPECT_EQ(seen, 61);
  EXPECT_EQ(c.Record(), p[0]);
  bool found = false;
  const auto key = h.KeyOf(0, p[60]);
  // Records 29 to 60 share the key 100, so asking with the key of the last one must lead back to
  // p[29].
  EXPECT_EQ(h.tree.SearchIndex(0, key.data(), true, &found).Record(), p[29]);
  EXPECT_TRUE(found);
}

}  // namespace
