// The fault-plan test storage that every fault and crash test stands on:
// the planned call fails and no other, a failing change leaves what it was
// told to, and a crash image holds the synced bytes and the chosen changes.
#include "tests/fault_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/guarded.h"

namespace {

using testdb::FaultLeaves;
using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;

// Runs one call of `op` on the storage; its status.
short Call(FaultPlanStorage& s, StorageOp op) {
  return GuardedStatus([&] {
    uint8_t b[4] = {1, 2, 3, 4};
    switch (op) {
      case StorageOp::kRead: s.ReadAt(0, b, 4); break;
      case StorageOp::kWrite: s.WriteAt(0, b, 4); break;
      case StorageOp::kSize: s.Size(); break;
      case StorageOp::kSizeChange: s.Grow(8); break;
      case StorageOp::kFlush: s.Flush(); break;
    }
  });
}

struct PlanCase {
  StorageOp op;
  FaultRepeat repeat;
  bool wrapped;
};

class FaultPlanCalls : public testing::TestWithParam<PlanCase> {};

TEST_P(FaultPlanCalls, OnlyThePlannedCallsFail) {
  const PlanCase c = GetParam();
  std::unique_ptr<FaultPlanStorage> s;
  if (c.wrapped)
    s = std::make_unique<FaultPlanStorage>(std::make_unique<FaultPlanStorage>(std::vector<uint8_t>(8)));
  else
    s = std::make_unique<FaultPlanStorage>(std::vector<uint8_t>(8));
  ASSERT_EQ(Call(*s, c.op), 0);
  // The third call from now, counted after the one above.
  s->plan().Fail(c.op, 3, c.repeat, -3112);
  std::vector<short> got;
  for (int i = 0; i < 5; ++i) got.push_back(Call(*s, c.op));
  const short later = c.repeat == FaultRepeat::kFromThenOn ? -3112 : 0;
  EXPECT_EQ(got, (std::vector<short>{0, 0, -3112, later, later}));
  EXPECT_EQ(s->plan().Count(c.op), 6);
  // Other calls are not affected, and healing ends the faults.
  for (StorageOp other : {StorageOp::kRead, StorageOp::kWrite, StorageOp::kSize, StorageOp::kSizeChange,
                          StorageOp::kFlush}) {
    if (other == c.op) continue;
    EXPECT_EQ(Call(*s, other), 0);
  }
  s->plan().Heal();
  EXPECT_EQ(Call(*s, c.op), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultPlanCalls,
    testing::Values(PlanCase{StorageOp::kRead, FaultRepeat::kOnce, false},
                    PlanCase{StorageOp::kWrite, FaultRepeat::kFromThenOn, false},
                    PlanCase{StorageOp::kSize, FaultRepeat::kOnce, true},
                    PlanCase{StorageOp::kSizeChange, FaultRepeat::kFromThenOn, true},
                    PlanCase{StorageOp::kFlush, FaultRepeat::kOnce, true},
                    PlanCase{StorageOp::kWrite, FaultRepeat::kOnce, true}));

TEST(FaultPlanStorage, AFailingChangeLeavesWhatItIsToldTo) {
  struct Case {
    FaultLeaves leaves;
    std::vector<uint8_t> after_write;
    size_t after_grow;
  };
  for (const Case& c : {Case{FaultLeaves::kNothing, {0, 0, 0, 0}, 4},
                        Case{FaultLeaves::kHalf, {7, 7, 0, 0}, 8},
                        Case{FaultLeaves::kAll, {7, 7, 7, 7}, 12}}) {
    SCOPED_TRACE(static_cast<int>(c.leaves));
    FaultPlanStorage s(std::vector<uint8_t>(4));
    s.plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kOnce, FaultPlan::kIoError, c.leaves);
    const uint8_t seven[4] = {7, 7, 7, 7};
    EXPECT_EQ(GuardedStatus([&] { s.WriteAt(0, seven, 4); }), FaultPlan::kIoError);
    EXPECT_EQ(s.bytes, c.after_write);
    s.plan().Fail(StorageOp::kSizeChange, 1, FaultRepeat::kOnce, FaultPlan::kIoError, c.leaves);
    EXPECT_EQ(GuardedStatus([&] { s.Grow(12); }), FaultPlan::kIoError);
    EXPECT_EQ(s.bytes.size(), c.after_grow);
  }
}

TEST(FaultPlanStorage, StoragesOnOnePlanShareItsCounts) {
  auto plan = std::make_shared<FaultPlan>();
  FaultPlanStorage a(plan), b(plan);
  plan->Fail(StorageOp::kWrite, 2);
  EXPECT_EQ(Call(a, StorageOp::kWrite), 0);
  EXPECT_EQ(Call(b, StorageOp::kWrite), FaultPlan::kIoError);
  EXPECT_EQ(plan->Count(StorageOp::kWrite), 2);
}

// Writes `value` over four bytes at `position`.
void Put(FaultPlanStorage& s, uint32_t position, uint8_t value) {
  const uint8_t b[4] = {value, value, value, value};
  s.WriteAt(position, b, 4);
}

TEST(FaultPlanStorage, ACrashAtAFlushKeepsTheSyncedBytesAndAnyChosenChanges) {
  FaultPlanStorage s(std::vector<uint8_t>(8, 0));
  s.plan().CrashAt(StorageOp::kFlush, 2);
  Put(s, 0, 1);
  s.Flush();  // synced: 1111 0000
  Put(s, 4, 2);
  s.Grow(12);
  Put(s, 8, 3);
  EXPECT_EQ(GuardedStatus([&] { s.Flush(); }), FaultPlan::kCrashed);
  EXPECT_TRUE(s.plan().Crashed());
  // After the crash nothing reaches the storage.
  EXPECT_EQ(GuardedStatus([&] { Put(s, 0, 9); }), FaultPlan::kCrashed);
  EXPECT_EQ(Call(s, StorageOp::kRead), FaultPlan::kCrashed);

  ASSERT_EQ(s.Unsynced().size(), 3u);
  EXPECT_EQ(s.Unsynced()[0].op, StorageOp::kWrite);
  EXPECT_EQ(s.Unsynced()[0].position, 4u);
  EXPECT_EQ(s.Unsynced()[1].op, StorageOp::kSizeChange);
  EXPECT_EQ(s.Unsynced()[1].size, 12u);
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(s.SyncedImage(), (Bytes{1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(s.ImageWithPrefix(0), s.SyncedImage());
  EXPECT_EQ(s.ImageWithPrefix(3), s.bytes);
  // The last write without the first or the size change still lands.
  EXPECT_EQ(s.ImageKeeping({2}), (Bytes{1, 1, 1, 1, 0, 0, 0, 0, 3, 3, 3, 3}));
  EXPECT_EQ(s.ImageKeeping({1, 0}), (Bytes{1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}));
}

TEST(FaultPlanStorage, ACrashAtAWriteIssuesItAndStopsTheStoragesOnThePlan) {
  auto plan = std::make_shared<FaultPlan>();
  FaultPlanStorage inner_is_real(std::make_unique<FaultPlanStorage>(std::vector<uint8_t>(4, 5)), plan);
  FaultPlanStorage other(plan);
  plan->CrashAt(StorageOp::kWrite, 2);
  Put(inner_is_real, 0, 1);
  EXPECT_EQ(GuardedStatus([&] { Put(inner_is_real, 4, 2); }), FaultPlan::kCrashed);
  EXPECT_EQ(Call(other, StorageOp::kSize), FaultPlan::kCrashed);
  // The wrapped storage holds both writes; the disk may hold either.
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(inner_is_real.Contents(), (Bytes{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(inner_is_real.SyncedImage(), (Bytes{5, 5, 5, 5}));
  EXPECT_EQ(inner_is_real.ImageKeeping({1}), (Bytes{5, 5, 5, 5, 2, 2, 2, 2}));
}

}  // namespace
