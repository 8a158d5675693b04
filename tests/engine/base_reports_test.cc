// The events callers hand to the engine's notification path, checked by
// kind; the recorded users; the lock description of an engine without locks.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/record_fixture.h"
#include "tests/engine/test_engine.h"

namespace {

using namespace recordtest;
using namespace ZorvikCore;

TEST(BaseReports, EventsAreCheckedByKindAndReportedInTheirScope) {
  testdb::DiskDatabase disk(RecordDescription(0x60000, 300000));
  testdb::RecordingNotify events;
  CZVLOCAL e(3, &events);
  const PATHREF ref = disk.Ref();
  e.SetBasePath(&ref);
  ASSERT_EQ(e.OpenBase(ZorvikCore::kOpenExclusive), 0);
  e.LeaveCall();
  const uint8_t vrac[5] = {1, 2, 3, 4, 5};
  // Gives vrac 2 a length of 5, which the type 8 event below must report.
  ASSERT_EQ(GuardedStatus([&] { return e.WriteVrac(2, 5, vrac); }), 0);
  // Each call runs inside its own bracket. The count must be 1 again after Notify even when it
  // raises, or the LeaveCall here would not balance.
  const auto notify = [&](int16_t number, int16_t type, int16_t a, int16_t scope) {
    e.EnterCall();
    const short s = GuardedStatus([&] { return e.Notify(number, type, a, scope, 70000, 9); });
    EXPECT_EQ(e.BusyCount(), 1) << "the caller's bracket is open again";
    e.LeaveCall();
    return s;
  };
  EXPECT_EQ(notify(0, 4, 33, 1), 0);
  EXPECT_EQ(notify(0, 5, 33, 3), 0);
  EXPECT_EQ(notify(2, 8, 33, 1), 0);
  EXPECT_EQ(notify(12, 40, 33, 1), 0);
  EXPECT_EQ(notify(0, 6, 33, 2), 0) << "scope 2 sends nothing";
  // The 33 passed in survives only in the type 40 event: types 4 and 5 report 0, and type 8
  // reports the vrac's length, 5. The final 9 arrives with scope 3 and is 0 with scope 1.
  const std::vector<testdb::RecordingNotify::Event> want = {
      {0, 4, 0, 0, 70000, 0}, {0, 5, 0, 0, 70000, 9}, {0, 8, 2, 5, 70000, 0}, {0, 40, 12, 33, 70000, 0}};
  EXPECT_EQ(events.events, want);
  events.events.clear();
  // Numbers just past the end and below zero, for files and then for vracs; a refused event must
  // send nothing.
  EXPECT_EQ(notify(1, 4, 0, 1), kErrBadFileNumber);
  EXPECT_EQ(notify(-3, 6, 0, 1), kErrBadFileNumber);
  EXPECT_EQ(notify(kVracs, 7, 0, 1), kErrBadVracNumber);
  EXPECT_EQ(notify(-1, 9, 0, 1), kErrBadVracNumber);
  EXPECT_TRUE(events.events.empty());

  EXPECT_EQ(e.GetUserNb(), 1);
  FILELOCKDESC locks[2];
  // Filled with a nonzero pattern so that the zeros expected in the first entry prove it was
  // written.
  std::memset(static_cast<void*>(locks), 0xAB, sizeof locks);
  e.GetFileLockDesc(0, locks);
  EXPECT_EQ(locks[0].shared, 0);
  EXPECT_EQ(locks[0].record_locks, 0);
  EXPECT_EQ(locks[1].shared, 0xABAB) << "one entry per file, nothing past it";
  e.CloseBase();
}

}  // namespace
