// ZV_AuxDataEvaluate through a fake of the object API's evaluator: the
// hook may move the positions of every open database, and they come back,
// also when it fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "api_description.h"
#include "capi/aux_evaluator.h"
#include "capi/zv_auxdata.h"
#include "foundation/failinfo.h"

namespace {

// Stands in for the object API's evaluator. It records a call's file and position, then answers
// what `hook` returns, or 0 when no hook is set, so a test decides by its hook whether an
// evaluation moves positions, fails or raises.
class FakeEvaluator : public IAuxDataEvaluator {
 public:
  bool IsAuxDataCalculable(int16_t) override { return calculable; }
  int16_t EvaluateAuxData(int16_t file, uint32_t position) override {
    // Recorded before the hook runs, so a call whose hook raises is recorded too.
    calls.push_back({file, position});
    return hook ? hook() : 0;
  }
  bool calculable = true;
  std::function<int16_t()> hook;
  std::vector<std::pair<int16_t, uint32_t>> calls;
};

// Two open databases of one description, with three records in both files of each. `before` holds
// the starting positions in the order of Positions(): handle's file 0 and file 1, then other's, so
// before[0] and before[1] belong to `handle`.
class AuxEvaluate : public apitest::ApiDatabaseTest {
 protected:
  void SetUp() override {
    ApiDatabaseTest::SetUp();
    OpenApi(apitest::ApiDescription());
    other_disk = std::make_unique<testdb::DiskDatabase>(apitest::ApiDescription());
    ASSERT_EQ(Open(other_disk->path(), &other), 0);
    for (int16_t h : {handle, other})
      for (uint32_t key : {1u, 2u, 3u}) {
        ASSERT_NE(apitest::WriteRecord(h, 0, key), 0);
        ASSERT_NE(apitest::WriteRecord(h, 1, key), 0);
      }
    // Each database's files on their second record.
    for (int16_t h : {handle, other})
      for (int16_t index : {0, 2}) {
        // Index 0 is on file 0 and index 2 on file 1, so these two reads place both files; 24
        // bytes hold the longer of the two records.
        std::vector<uint8_t> buffer(24);
        ASSERT_EQ(ZV_Acces(h, 5, index, buffer.data()), 0);
        ASSERT_EQ(ZV_Acces(h, 8, index, buffer.data()), 0);
      }
    before = Positions();
  }
  // The second database is closed before the object holding its disk file goes.
  void TearDown() override {
    if (other >= 0) {
      EXPECT_EQ(ZV_Ferme(other), 0);
    }
    ApiDatabaseTest::TearDown();
    other_disk.reset();
  }

  std::vector<int32_t> Positions() const {
    std::vector<int32_t> out;
    for (int16_t h : {handle, other})
      for (int16_t file : {0, 1}) {
        int32_t p = 0;
        EXPECT_EQ(ZV_GetRecordPos(h, file, &p), 0);
        out.push_back(p);
      }
    return out;
  }
  // What an application's hook does: read elsewhere in both databases.
  int16_t MoveEverything() const {
    std::vector<uint8_t> buffer(24);
    for (int16_t h : {handle, other}) {
      EXPECT_EQ(ZV_Acces(h, 6, 0, buffer.data()), 0);
      EXPECT_EQ(ZV_Acces(h, 5, 2, buffer.data()), 0);
    }
    // Without a real move here, positions found equal after the call would prove nothing.
    EXPECT_NE(Positions(), before);
    return 0;
  }

  std::unique_ptr<testdb::DiskDatabase> other_disk;
  int16_t other = -1;
  std::vector<int32_t> before;
  FakeEvaluator fake;
};

TEST_F(AuxEvaluate, WithoutTheObjectApiIsRefused) {
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, 0, before[0]), -2430);
  // The refused call leaves no busy count behind; the tests below check the same after a success
  // and after a failure.
  EXPECT_EQ(Engine().BusyCount(), 0);
}

TEST_F(AuxEvaluate, PositionsComeBackAfterTheHook) {
  AttachAuxDataEvaluator(handle, &fake);
  fake.hook = [this] { return MoveEverything(); };
  ASSERT_EQ(ZV_AuxDataEvaluate(handle, 0, before[0]), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::pair<int16_t, uint32_t>>{{0, static_cast<uint32_t>(before[0])}}));
  EXPECT_EQ(Positions(), before);
  EXPECT_EQ(Engine().BusyCount(), 0);
}

// A hook can fail in two ways, by returning a status or by raising one. The caller gets that
// status in both, and the positions of both databases are restored.
TEST_F(AuxEvaluate, PositionsComeBackWhenTheHookFails) {
  AttachAuxDataEvaluator(handle, &fake);
  fake.hook = [this] {
    MoveEverything();
    return int16_t{-2601};
  };
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, 1, before[1]), -2601);
  EXPECT_EQ(Positions(), before);
  // The return type is spelled out because the body has no return statement: it would be deduced
  // as void, which does not convert to the hook's type.
  fake.hook = [this]() -> int16_t {
    MoveEverything();
    Raise(-2017);
  };
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, 1, before[1]), -2017);
  EXPECT_EQ(Positions(), before);
  EXPECT_EQ(Engine().BusyCount(), 0);
}

TEST_F(AuxEvaluate, NothingIsDoneForAFileThatComputesNothing) {
  AttachAuxDataEvaluator(handle, &fake);
  fake.calculable = false;
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, 0, before[0]), 0);
  EXPECT_TRUE(fake.calls.empty());
  // The description has files 0 and 1, so -1 and 2 lie just outside. The file number is refused
  // even though the evaluator computes nothing.
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, -1, before[0]), -2426);
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, 2, before[0]), -2426);
  AttachAuxDataEvaluator(handle, nullptr);
  EXPECT_EQ(ZV_AuxDataEvaluate(handle, 0, before[0]), -2430) << "detached";
}

}  // namespace
