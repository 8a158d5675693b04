// The undo of a half-done step runs when the step fails, and only then; a
// failing undo does not hide the failure that started it.
#include "foundation/scope_guard.h"

#include <gtest/gtest.h>

#include "foundation/guarded.h"

namespace {

TEST(UndoOnFailure, RunsOnlyWhenTheScopeIsLeftByAFailure) {
  struct Case {
    bool fail_step, fail_undo;
    short status;
    int undone;
  };
  for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, -3029, 1}, Case{true, true, -3029, 1},
                        Case{false, true, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.fail_step << c.fail_undo);
    int undone = 0;
    const short status = GuardedStatus([&] {
      UndoOnFailure undo([&] {
        ++undone;
        if (c.fail_undo) Raise(-3112);
      });
      if (c.fail_step) Raise(-3029);
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(undone, c.undone);
  }
}

TEST(UndoOnFailure, AGuardMadeWhileAnotherFailureUnwindsWatchesOnlyItsOwnScope) {
  // An undo that itself guards a step: its guard must not take the outer
  // failure for its own.
  int inner_undone = 0;
  const short status = GuardedStatus([&] {
    UndoOnFailure outer([&] {
      UndoOnFailure inner([&] { ++inner_undone; });
    });
    Raise(-3029);
  });
  EXPECT_EQ(status, -3029);
  EXPECT_EQ(inner_undone, 0);
}

}  // namespace
