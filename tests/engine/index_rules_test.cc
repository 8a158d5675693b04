// Counter, unique and fixed-key rules of index flags.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"

namespace {

using namespace ZorvikCore;

// Index 0: counter (u32 at 0); index 1: unique, without regard to case (8
// bytes at 4); index 2: key may not change (u32 at 12).
class IndexRulesTest : public testing::Test {
 protected:
  // Only the type of index 0 can be chosen, which lets the parameterized suites below run the same
  // three rules over signed and unsigned counters.
  explicit IndexRulesTest(uint8_t counter_type = 24)
      : h_(testdb::OneFile(0x60000,
                           {testdb::Index{0, kIndexCounter, {testdb::Segment{0, 4, counter_type}}},
                            testdb::Index{0, kIndexUnique, {testdb::Segment{4, 8, 35}}},
                            testdb::Index{0, kIndexKeyFixed, {testdb::Segment{12, 4, 24}}}},
                           1u << 20, 40)) {}

  // A name longer than 8 bytes is cut and a shorter one is padded with zeros, so it never reaches
  // the fixed key at 12.
  static std::vector<uint8_t> Record(uint32_t counter, const char* name, uint32_t fixed = 7) {
    std::vector<uint8_t> r(40, 0);
    StoreU32BE(r.data(), counter);
    std::memcpy(r.data() + 4, name, std::min<size_t>(8, std::strlen(name)));
    StoreU32BE(r.data() + 12, fixed);
    return r;
  }

  // As an add does: the rules, then every index.
  short Add(std::vector<uint8_t> r, uint32_t* position = nullptr) {
    // The check runs first, so when it raises, next_, the stored records and the three indexes are
    // all as they were before the call.
    return GuardedStatus([&] {
      h_.tree.CheckUniqueKeys(0, r.data(), r.size());
      const uint32_t p = next_;
      // Positions step by 8 although a record has 40 bytes: the harness looks each record up by
      // its position, so their contents do not overlap.
      next_ += 8;
      h_.PutRecord(p, r);
      for (int16_t i = 0; i < 3; ++i) h_.Insert(i, p);
      if (position) *position = p;
    });
  }
  uint32_t CounterOf(uint32_t p) { return LoadU32BE(h_.records.records.at(p).data.data()); }

  testdb::TreeHarness h_;
  uint32_t next_ = h_.FirstRecordPosition();
};

TEST_F(IndexRulesTest, ACounterGivenZeroTakesTheHighestPlusOneAndAnEmptyIndexStartsAtOne) {
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(Add(Record(0, "a"), &a), 0);
  EXPECT_EQ(CounterOf(a), 1u);
  ASSERT_EQ(Add(Record(0, "b"), &b), 0);
  EXPECT_EQ(CounterOf(b), 2u);
  ASSERT_EQ(Add(Record(5, "c")), 0);
  EXPECT_EQ(Add(Record(5, "d")), kErrDuplicateKey);
  // The refused second 5 used up no number: the highest key is still 5, so this record gets 6.
  ASSERT_EQ(Add(Record(0, "e"), &c), 0);
  EXPECT_EQ(CounterOf(c), 6u);
}

TEST_F(IndexRulesTest, AUniqueKeyIsRefusedAlsoWhenOnlyItsCaseDiffers) {
  ASSERT_EQ(Add(Record(0, "abcdefgh")), 0);
  EXPECT_EQ(Add(Record(0, "ABCDEFGH")), kErrDuplicateKey);
  // Differs from the first name in its last letter only, so all 8 bytes take part in the key.
  EXPECT_EQ(Add(Record(0, "abcdefgi")), 0);
}

TEST_F(IndexRulesTest, KeyChangesSetTheirBitAndFollowTheFlags) {
  uint32_t x = 0;
  ASSERT_EQ(Add(Record(0, "alpha"), &x), 0);
  ASSERT_EQ(Add(Record(0, "beta")), 0);
  // The first add into the empty index gave record x the counter 1, so a candidate must carry 1 to
  // leave index 0 unchanged.
  const auto changes = [&](const std::vector<uint8_t>& r, ChangedIndexes* out) {
    return GuardedStatus([&] { *out = h_.tree.CheckKeyChanges(0, x, r.data(), r.size()); });
  };
  ChangedIndexes bits{};
  ASSERT_EQ(changes(Record(1, "alpha"), &bits), 0);
  EXPECT_EQ(bits, ChangedIndexes{});
  // A change of case alone is a change of the key bytes, and the record's
  // own entry is no duplicate of it.
  ASSERT_EQ(changes(Record(1, "ALPHA"), &bits), 0);
  // Bit n stands for index n; only the name in index 1 changed, which gives the value 2.
  EXPECT_EQ(bits[0], 1u << 1);
  EXPECT_EQ(changes(Record(1, "BETA"), &bits), kErrDuplicateKey);
  EXPECT_EQ(changes(Record(2, "alpha"), &bits), kErrKeyChanged);     // counter
  EXPECT_EQ(changes(Record(1, "alpha", 8), &bits), kErrKeyChanged);  // fixed key
}

struct LimitCase {
  uint8_t type;
  uint32_t highest;
};

class CounterLimitTest : public IndexRulesTest, public testing::WithParamInterface<LimitCase> {
 protected:
  CounterLimitTest() : IndexRulesTest(GetParam().type) {}
};

// For type 24 the first record holds 0xFFFFFFFE, the next one is given 0xFFFFFFFF, and the third
// finds no value left. The walk still counts 2 entries, so the refused add left nothing in the
// index.
TEST_P(CounterLimitTest, ACounterNeverWrapsPastItsHighestValue) {
  ASSERT_EQ(Add(Record(GetParam().highest - 1, "a")), 0);
  uint32_t p = 0;
  ASSERT_EQ(Add(Record(0, "b"), &p), 0);
  EXPECT_EQ(CounterOf(p), GetParam().highest);
  EXPECT_EQ(Add(Record(0, "c")), kErrCounterExhausted);
  EXPECT_EQ(h_.Walk(0), 2u);
}

INSTANTIATE_TEST_SUITE_P(Types, CounterLimitTest,
                         testing::Values(LimitCase{24, 0xFFFFFFFF}, LimitCase{2, 0x7FFFFFFF}));

// A signed counter whose highest key is negative goes on from it: only the
// type's highest value has no next one.
struct NextCase {
  uint8_t type;
  int32_t highest;
  int32_t next;
};

class SignedCounterTest : public IndexRulesTest, public testing::WithParamInterface<NextCase> {
 protected:
  SignedCounterTest() : IndexRulesTest(GetParam().type) {}
};

// With a highest key of -5 the stored counters are -12 and -5, and the record given zero receives
// -4. After -1 the next value is 0 itself, which must be stored as an ordinary counter although a
// given zero asks for a number.
TEST_P(SignedCounterTest, ANegativeHighestKeyIsFollowedByTheNextValue) {
  const NextCase c = GetParam();
  ASSERT_EQ(Add(Record(static_cast<uint32_t>(c.highest - 7), "a")), 0);
  ASSERT_EQ(Add(Record(static_cast<uint32_t>(c.highest), "b")), 0);
  uint32_t p = 0;
  ASSERT_EQ(Add(Record(0, "c"), &p), 0);
  EXPECT_EQ(static_cast<int32_t>(CounterOf(p)), c.next);
  EXPECT_EQ(h_.Walk(0), 3u);
}

INSTANTIATE_TEST_SUITE_P(Types, SignedCounterTest,
                         testing::Values(NextCase{2, -5, -4}, NextCase{8, -2, -1}, NextCase{2, -1, 0},
                                         NextCase{2, -0x7FFFFFF0, -0x7FFFFFEF}));

}  // namespace
