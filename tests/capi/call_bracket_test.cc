// The call bracket of the handle functions: what it records, that it
// always leaves, and the refusals that keep a callback from destroying what
// a call under way uses.
#include <gtest/gtest.h>

#include "capi/call_bracket.h"
#include "capi/capi_errors.h"
#include "capi/init_context.h"
#include "capi/op_codes.h"
#include "capi/zv_api.h"
#include "engine/engine_errors.h"
#include "library_fixture.h"

namespace {

using testlib::LibraryTest;
using testlib::OpenAt;
using testlib::TableEngine;
using ZorvikCore::CZORVIK;

using CallBracketTest = LibraryTest;

TEST_F(CallBracketTest, RecordsEntersAndLeaves) {
  TableEngine& engine = OpenAt(2);
  // A value the counter would not give, so the check below also shows that the body ran.
  int busy_inside = -1;
  const int16_t status = HandleCall(2, opcode::kOpLitVrac, 3, [&](CZORVIK& e) {
    busy_inside = e.BusyCount();
    return int16_t{1};
  });
  EXPECT_EQ(status, 1);  // the body's "not found" is an answer, not an error
  EXPECT_EQ(busy_inside, 1);
  EXPECT_EQ(engine.BusyCount(), 0);
  // Leaving the bracket lowers the busy count but does not erase the recorded operation.
  EXPECT_EQ(engine.GetCurrentOperation(), opcode::kOpLitVrac);
}

TEST_F(CallBracketTest, FailureLeavesAndGivesTheCode) {
  TableEngine& engine = OpenAt(0);
  const int16_t status = HandleCall(0, opcode::kOpGetRecordLen, 0, [](CZORVIK& e) {
    // File number 40 makes the check raise, so the return below is not reached and the status is
    // the raised code, which HandleCall turns into its result.
    e.CheckFileNumber(40);
    return int16_t{0};
  });
  EXPECT_EQ(status, ZorvikCore::kErrBadFileNumber);
  EXPECT_EQ(engine.BusyCount(), 0);
  EXPECT_EQ(engine.call_depth, 0);  // the call-state hooks nest
}

TEST_F(CallBracketTest, NestedCallsFromACallbackBalance) {
  TableEngine& engine = OpenAt(1);
  const int16_t status = HandleCall(1, opcode::kOpCount, 0, [](CZORVIK&) {
    // A callback calling another function on the same database.
    return HandleCall(1, opcode::kOpGetBaseLen, 0, [](CZORVIK& inner) {
      // The outer call and this one each count once on the same engine; both have left by the time
      // the outer status is checked.
      EXPECT_EQ(inner.BusyCount(), 2);
      return int16_t{0};
    });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(engine.BusyCount(), 0);
  // The last call recorded stays.
  EXPECT_EQ(engine.GetCurrentOperation(), opcode::kOpGetBaseLen);
}

TEST_F(CallBracketTest, IndexFunctionsRecordTheFileOfTheIndex) {
  TableEngine& engine = OpenAt(3, 0x60000u);
  for (int16_t index = 0; index < engine.Header().index_count; ++index) {
    SCOPED_TRACE(index);
    // Resets the recorded operation on each turn; otherwise the value left by the previous index
    // would satisfy the check.
    engine.SetCurrentOperation(0, -7);
    int16_t argument_seen = -1;
    EXPECT_EQ(HandleIndexCall(3, opcode::kOpGetIndexLen, index,
                              [&](CZORVIK& e) {
                                argument_seen = e.GetIndexFile(index);
                                return int16_t{0};
                              }),
              0);
    EXPECT_EQ(engine.GetCurrentOperation(), opcode::kOpGetIndexLen);
    EXPECT_EQ(argument_seen, engine.GetIndexFile(index));
  }
  engine.SetCurrentOperation(55, 0);
  EXPECT_EQ(HandleIndexCall(3, opcode::kOpGetIndexLen, 99, [](CZORVIK&) { return int16_t{0}; }),
            ZorvikCore::kErrBadIndexNumber);
  // Index 99 is refused before anything is recorded, so the 55 set above is still there.
  EXPECT_EQ(engine.GetCurrentOperation(), 55);
  EXPECT_EQ(engine.BusyCount(), 0);
}

TEST_F(CallBracketTest, FunctionsWithoutABracketRecordNothing) {
  TableEngine& engine = OpenAt(0);
  // 77 is a marker: any of the calls below that entered a bracket on this engine would replace it.
  engine.SetCurrentOperation(77, 0);
  int16_t out = 0;
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", 0x30001), 0);
  ZV_SetCreator(1);
  ZV_SetNbConnection(2);
  ZV_GetNbOpenBase(&out);
  ZV_GetIndBaseRef(0, &out);
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", 0x30001), 0);
  ZV_End();
  EXPECT_EQ(engine.GetCurrentOperation(), 77);
  EXPECT_EQ(engine.BusyCount(), 0);
  EXPECT_EQ(engine.call_locks, 0);
}

TEST_F(CallBracketTest, DisposingFromInsideACallIsRefused) {
  TableEngine& engine = OpenAt(5);
  int runs = 0;
  // Used twice, first inside another call and then alone, so the only difference between the two
  // results is whether a call is under way.
  const auto dispose = [&] {
    return HandleDisposingCall(5, opcode::kOpDisposeIndex, 0, [&](CZORVIK&) {
      ++runs;
      return int16_t{0};
    });
  };
  int16_t inner = 0;
  // The outer call still answers 0: the refusal reaches its body as a plain status in inner and
  // does not end it.
  EXPECT_EQ(HandleCall(5, opcode::kOpNewIndex, 0, [&](CZORVIK&) {
              inner = dispose();
              return int16_t{0};
            }),
            0);
  EXPECT_EQ(inner, -2500);
  // The refusal comes before the body, so nothing was disposed of when -2500 was returned.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(engine.BusyCount(), 0);
  // Outside any call it runs.
  EXPECT_EQ(dispose(), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(engine.GetCurrentOperation(), opcode::kOpDisposeIndex);
}

TEST_F(CallBracketTest, CallsUnderWayAreCountedAcrossFailures) {
  OpenAt(0);
  EXPECT_FALSE(IsLibraryCallUnderWay());
  HandleCall(0, 1, 0, [](CZORVIK&) -> int16_t {
    EXPECT_TRUE(IsLibraryCallUnderWay());
    // Leaves the body by an error, and the count of calls under way must come down on that path
    // too.
    Raise(ZorvikCore::kErrBadFileNumber);
    return 0;
  });
  // No database was placed at handle 12 in this test, so this covers a call on a handle without an
  // engine, which must leave the count at zero as well.
  HandleCall(12, 1, 0, [](CZORVIK&) { return int16_t{0}; });
  EXPECT_FALSE(IsLibraryCallUnderWay());
}

}  // namespace
