// Markers, cursor revalidation, skipping unreadable records, and the rank
// primitives on indexes without subtree counts.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"

namespace {

using namespace ZorvikCore;

// Exercises how the index tree finds a record again after the tree or the records have changed.
// Each case inserts records into index 0 or temporary index -1 of an in-memory harness, resolves a
// record or key to a cursor, then changes something: a split, an insert between lookup and delete,
// or records marked dead. It then checks which entry the cursor ends on or which status is raised.
// The last case checks that rank calls are refused on file versions without subtree counts.
std::vector<uint8_t> TextRecord(const char* text) {
  std::vector<uint8_t> r(140, 0);
  // Byte 0 holds the length and the text follows, so "abc" gives 3, 'a', 'b', 'c' and zeros. The
  // text must fit in the remaining 139 bytes.
  r[0] = static_cast<uint8_t>(std::strlen(text));
  std::memcpy(r.data() + 1, text, std::strlen(text));
  return r;
}

class CursorTest : public testing::Test {
 protected:
  CursorTest() : h_(testdb::OneFile(0x60000, {testdb::Index{0, 0, {testdb::Segment{0, 4, 24}}}}, 1u << 20)) {}
  uint32_t Put(std::vector<uint8_t> r) {
    const uint32_t p = next_;
    // The record store is a map keyed by position, so positions need only be distinct; steps of 8
    // do for 140-byte records.
    next_ += 8;
    h_.PutRecord(p, std::move(r));
    return p;
  }
  testdb::TreeHarness h_;
  // Must stay declared after h_, whose header its initializer reads.
  uint32_t next_ = h_.FirstRecordPosition();
};

TEST_F(CursorTest, ACursorFollowsItsRecordIntoTheBlockASplitMovedItTo) {
  std::vector<uint32_t> p;
  // Even values leave gaps for the odd ones below, and 60 four-byte keys still fit in the root
  // leaf. The first odd key is the 61st entry and splits it 30 to 31, putting p[50] (value 100) in
  // the second half.
  for (uint32_t v = 0; v < 60; ++v) p.push_back(Put(testdb::NumberRecord(v * 2)));
  for (uint32_t r : p) h_.Insert(0, r);
  RECORDPOS pos = h_.tree.ResolveMarker(0, p[50]);
  const uint32_t before = pos.cursor;
  // Keys in front of it split the root leaf: the record now lies in n.
  for (uint32_t v = 0; v < 10; ++v) h_.Insert(0, Put(testdb::NumberRecord(v * 2 + 1)));
  const IndexCursor c = h_.tree.RevalidateCursor(0, pos);
  EXPECT_EQ(c.Record(), p[50]);
  EXPECT_NE(pos.cursor, before);
  EXPECT_EQ(CursorLeaf(pos.cursor), h_.LeafOf(0, p[50]));
  EXPECT_EQ(pos.cursor, c.CursorWord());
  // A cursor on a freed or foreign block is resolved afresh.
  pos.cursor = 0x7FFFFE00;
  EXPECT_EQ(h_.tree.RevalidateCursor(0, pos).Record(), p[50]);
}

// A delete given the entry it resolved uses that leaf only while no index
// block was written since: an insert into the leaf in between must survive.
TEST_F(CursorTest, ADeleteGivenAnEntryFoundBeforeALaterWriteReadsTheLeafAgain) {
  std::vector<uint32_t> p;
  for (uint32_t v = 0; v < 20; ++v) p.push_back(Put(testdb::NumberRecord(v * 2)));
  for (uint32_t r : p) h_.Insert(0, r);
  for (const bool written_between : {false, true}) {
    SCOPED_TRACE(written_between);
    const uint32_t gone = written_between ? p[10] : p[4];
    IndexCursor found;
    h_.tree.ResolveMarker(0, gone, &found);
    // Taken after the lookup, so any later index write makes the count differ from this one.
    const uint64_t writes = h_.tree.IndexWrites();
    uint32_t added = 0;
    if (written_between) {
      // 21 sorts directly after p[10], whose value is 20, so it lands in the leaf that found
      // already holds a copy of.
      added = Put(testdb::NumberRecord(21));
      h_.Insert(0, added);
      ASSERT_EQ(h_.LeafOf(0, added), found.position);
    }
    h_.tree.DeleteIndexKey(0, found.position, gone, &found, writes);
    EXPECT_NE(GuardedStatus([&] { h_.tree.ResolveMarker(0, gone); }), 0);
    if (added != 0) {
      EXPECT_EQ(h_.tree.ResolveMarker(0, added).record, added);
    }
  }
  // 20 inserted, two deleted and one added leaves 19.
  EXPECT_EQ(h_.Walk(0), 19u);
}

TEST_F(CursorTest, MarkersOfAnUntrackedIndexFindTheRecordAmongKeysEqualWithoutCase) {
  INDEXDESC desc;
  desc.file = 0;
  desc.segments[0] = {0, 8, 29};
  // Rank -1 means Insert stores no leaf position in the record, so a marker can only be resolved
  // through the record's key.
  h_.AddTempIndex(-1, desc, -1);
  const char* texts[] = {"abc", "ABC", "Abc", "abd", "aBc"};
  std::vector<uint32_t> p;
  for (const char* t : texts) p.push_back(Put(TextRecord(t)));
  for (uint32_t r : p) h_.Insert(-1, r);
  for (uint32_t r : p) {
    const RECORDPOS pos = h_.tree.ResolveMarker(-1, r);
    EXPECT_EQ(pos.record, r);
    EXPECT_EQ(pos.read, 1);
    IndexCursor c;
    ASSERT_TRUE(h_.tree.EntryOfRecord(-1, r, c));
    EXPECT_EQ(pos.cursor, c.CursorWord());
  }
  // Its key equals four indexed ones, but it was never inserted, so matching the key alone must
  // not be enough.
  const uint32_t stranger = Put(TextRecord("abc"));
  EXPECT_EQ(GuardedStatus([&] { h_.tree.ResolveMarker(-1, stranger); }), kErrBadMarker);
  EXPECT_EQ(GuardedStatus([&] { h_.tree.ResolveMarker(0, h_.FirstRecordPosition() - 1); }), kErrBadMarker);
}

TEST_F(CursorTest, SkipUnreadableStepsOverRecordsThatAreGoneInTheDirectionOfTheRead) {
  INDEXDESC desc;
  desc.file = 0;
  desc.segments[0] = {0, 4, 24};
  h_.AddTempIndex(-1, desc, -1);
  std::vector<uint32_t> p;
  for (uint32_t v = 0; v < 200; ++v) p.push_back(Put(testdb::NumberRecord(v)));
  for (uint32_t r : p) h_.Insert(-1, r);
  // Records 10 to 189 are deleted; the temporary index still names them.
  for (int i = 10; i < 190; ++i) h_.records.records.at(p[i]).live = false;

  const auto at = [&](uint32_t v) {
    uint8_t key[kKeyBufferSize] = {};
    // Big-endian, to match the first four bytes NumberRecord writes.
    StoreU32BE(key, v);
    bool found = false;
    return h_.tree.SearchIndex(-1, key, true, &found);
  };
  IndexCursor c = at(50);
  ASSERT_TRUE(h_.tree.SkipUnreadable(-1, 12, c));
  EXPECT_EQ(c.Record(), p[190]);
  c = at(50);
  ASSERT_TRUE(h_.tree.SkipUnreadable(-1, 9, c));
  EXPECT_EQ(c.Record(), p[9]);
  c = at(50);
  EXPECT_EQ(GuardedStatus([&] { h_.tree.SkipUnreadable(-1, 17, c); }), kErrRecordNotFound);
  // The cursor is not looked up again, so this also relies on the raising call having left it on
  // record 50.
  EXPECT_TRUE(h_.tree.SkipUnreadable(-1, 13, c));
  EXPECT_EQ(c.Record(), p[50]);
  // With 0 to 189 all dead, a backward skip from 50 runs off the front of the index.
  for (int i = 0; i < 10; ++i) h_.records.records.at(p[i]).live = false;
  c = at(50);
  EXPECT_FALSE(h_.tree.SkipUnreadable(-1, 11, c)) << "nothing readable before";

  EXPECT_FALSE(IsValidPos(h_.header(), h_.records, 0, h_.FirstRecordPosition() - 8));
  EXPECT_FALSE(IsValidPos(h_.header(), h_.records, 0, p[20]));
  EXPECT_TRUE(IsValidPos(h_.header(), h_.records, 0, p[195]));
}

TEST(RankTest, IndexesWithoutSubtreeCountsRefuseTheRankPrimitives) {
  // 0x30000 lies just below 0x30001, the lowest version for which the model test expects counts.
  for (uint32_t version : {0x20003u, 0x30000u}) {
    testdb::TreeHarness h(testdb::OneFile(version, {testdb::Index{0, 0, {testdb::Segment{0, 4, 24}}}}, 1u << 20));
    const uint32_t p = h.FirstRecordPosition();
    h.PutRecord(p, testdb::NumberRecord(1));
    h.Insert(0, p);
    RECORDPOS pos = h.tree.ResolveMarker(0, p);
    EXPECT_EQ(GuardedStatus([&] { h.tree.RecordAtRank(0, 1, pos); }), kErrUnavailable);
    EXPECT_EQ(GuardedStatus([&] { h.tree.RankOfCursor(0, pos); }), kErrUnavailable);
  }
}

}  // namespace
