// The insert that follows a uniqueness check takes the check's descent only
// while that descent still stands: the tree it leaves is the one a descent of
// its own would have left, byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "engine/btree.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"

namespace {

using namespace ZorvikCore;

// One file with one unique index on the first four bytes.
testdb::Description UniqueFile() {
  return testdb::OneFile(0x60000, {testdb::Index{0, kIndexUnique, {testdb::Segment{0, 4, 24}}}}, 1u << 20, 140);
}

// Two trees of the same records, one inserting through the checks' descents,
// the other descending for each insert as well.
class CheckedInsertTest : public testing::Test {
 protected:
  static constexpr uint32_t kKeys = 3000;

  CheckedInsertTest() : kept_(UniqueFile()), own_(UniqueFile()) {
    // Keys 0, 100, 200, ...: several levels, with room between any two.
    for (uint32_t k = 0; k < kKeys; ++k) Add(100 * k);
  }

  // The check and the insert of one record in both trees, with `between`
  // run on each tree after its check; the storage reads the kept insert made.
  int Add(uint32_t value, const std::function<void(testdb::TreeHarness&)>& between = {}) {
    const uint32_t p = next_;
    next_ += 160;
    int reads = 0;
    for (testdb::TreeHarness* h : {&kept_, &own_}) {
      std::vector<uint8_t> r = testdb::NumberRecord(value);
      KeyCheck check;
      h->tree.CheckUniqueKeys(0, r.data(), r.size(), &check);
      if (between) between(*h);
      h->PutRecord(p, r);
      const auto key = h->KeyOf(0, p);
      const int before = h->page.storage.plan().Count(testdb::StorageOp::kRead);
      const uint32_t leaf = h->tree.InsertIndexKey(0, p, key.data(), h == &kept_ ? &check : nullptr);
      h->records.SetLeafPosition(0, p, 0, leaf);
      if (h == &kept_) reads = h->page.storage.plan().Count(testdb::StorageOp::kRead) - before;
    }
    return reads;
  }
  // Inserts a record of `value` into one tree, without a check.
  void Put(testdb::TreeHarness& h, uint32_t value, uint32_t position) {
    h.PutRecord(position, testdb::NumberRecord(value));
    h.Insert(0, position);
  }

  void ExpectSameTrees() {
    EXPECT_EQ(kept_.page.storage.bytes, own_.page.storage.bytes);
    EXPECT_EQ(kept_.Walk(0), own_.Walk(0));
  }

  testdb::TreeHarness kept_, own_;
  uint32_t next_ = kept_.FirstRecordPosition();
};

TEST_F(CheckedInsertTest, NothingWrittenSinceTheCheckSkipsTheDescent) {
  ASSERT_GT(kept_.tree.Depth(0), 2);
  // The kept insert reads no block to find its leaf, only those its writes
  // need; a check that kept nothing leaves the insert its descent.
  const int kept = Add(150);
  ExpectSameTrees();
  const int own = Add(250, [](testdb::TreeHarness& h) { h.page.page->FreeIndexBlock(0, h.page.page->AllocIndexBlock(0)); });
  ExpectSameTrees();
  EXPECT_LE(kept + kept_.tree.Depth(0), own);
}

TEST_F(CheckedInsertTest, AWriteBetweenTheCheckAndTheInsertMakesItDescendAgain) {
  // Keys written into the checked key's leaf after the check: a few, and
  // enough to split it. Inserting into the leaf as the check read it would
  // lose them.
  uint32_t entries = kKeys;
  for (const uint32_t written : {3u, 40u}) {
    const uint32_t position = next_ + 160 * 1000;
    const uint32_t checked = 100 * (600 + written) + 50 + written;
    ASSERT_EQ(GuardedStatus([&] { Add(checked, [&](testdb::TreeHarness& h) {
      for (uint32_t k = 0; k < written; ++k) Put(h, checked - 1 - k, position + 160 * k);
    }); }), 0);
    next_ = position + 160 * written;
    ExpectSameTrees();
    entries += 1 + written;
    EXPECT_EQ(GuardedStatus([&] { EXPECT_EQ(kept_.Walk(0), entries); }), 0);
  }
}

TEST_F(CheckedInsertTest, ADescentKeptForAnotherKeyIsNotTaken) {
  const uint32_t p = next_;
  next_ += 160;
  for (testdb::TreeHarness* h : {&kept_, &own_}) {
    std::vector<uint8_t> checked = testdb::NumberRecord(3);
    KeyCheck check;
    h->tree.CheckUniqueKeys(0, checked.data(), checked.size(), &check);
    // Another key, far from the checked one, with the check given.
    h->PutRecord(p, testdb::NumberRecord(250050));
    const auto key = h->KeyOf(0, p);
    h->records.SetLeafPosition(0, p, 0, h->tree.InsertIndexKey(0, p, key.data(), h == &kept_ ? &check : nullptr));
  }
  ExpectSameTrees();
}

}  // namespace
