// Notifications: the sink first, then the callback; cancelling a step; what
// becomes of a cancel that is pending at other phases.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "capi/capi_errors.h"
#include "capi/init_context.h"
#include "capi/notify.h"
#include "capi/open_table.h"
#include "library_fixture.h"

namespace {

using testlib::events;
using testlib::LibraryTest;
using testlib::OpenAt;

// Sends notifications for a test engine at handle 4 and checks who hears them, in what order, and
// when they cancel the work. Sink and callback append text lines to the shared `events`, so one
// vector shows their order. A cancel comes either from `callback_answer` or from the sink's
// `aborted` flag, which stays set until the library resets it.
int16_t callback_answer = 0;

int16_t Callback(int16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t d,
                 int32_t e) {
  events.push_back("callback " + std::to_string(handle) + " " + std::to_string(phase) + " " +
                   std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                   std::to_string(d) + " " + std::to_string(e));
  return callback_answer;
}

class RecordingSink : public INotifySink {
 public:
  void DispatchNotify(int16_t phase, const uint8_t* record) override {
    const NOTIFYVALUES v(record);
    events.push_back("sink " + std::to_string(phase) + " " + std::to_string(v.A()) + " " +
                     std::to_string(v.B()) + " " + std::to_string(v.C()) + " " +
                     std::to_string(v.D()) + " " + std::to_string(v.E()));
    // Thrown after the line is recorded, so a failing sink still shows up in `events`.
    if (throws) throw std::runtime_error("observer failed");
  }
  int32_t IsNotifyAborted() override { return aborted; }
  void ResetNotifyAbort() override {
    aborted = 0;
    ++resets;
  }
  int32_t aborted = 0;
  int resets = 0;
  bool throws = false;
};

class NotifyTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    callback_answer = 0;
    GetInitContext().callback = Callback;
    // The engine must be placed after the base SetUp, which resets the table, and before a sink is
    // attached to its handle. The sink is a fixture member and so still exists when TearDown
    // resets the table again.
    engine = &OpenAt(4);
    AttachNotifySink(4, &sink);
  }
  int16_t Send(bool cancellable, int16_t phase, int16_t a = 0, int16_t b = 0, int32_t c = 0) {
    return SendLibraryNotification(*engine, cancellable, phase, a, b, c, 0, 0);
  }
  RecordingSink sink;
  testlib::TableEngine* engine = nullptr;
};

TEST_F(NotifyTest, SinkFirstThenCallbackWithTheValues) {
  callback_answer = 5;
  // The callback's 5 is returned even for an end phase; turning it into an error is left to
  // NotifyStep. 70000 does not fit 16 bits, so a narrowed last value would show.
  EXPECT_EQ(SendLibraryNotification(*engine, true, kPhaseEnd, 3, kEventGrowth, -1, 8, 70000), 5);
  EXPECT_EQ(events, (std::vector<std::string>{"sink 3 3 104 -1 8 70000",
                                              "callback 4 3 3 104 -1 8 70000"}));
}

TEST_F(NotifyTest, WithoutSinkAndCallbackEveryAnswerIsZero) {
  AttachNotifySink(4, nullptr);
  GetInitContext().callback = nullptr;
  for (int16_t phase : {kPhaseBegin, kPhaseStep, kPhaseEnd, kPhaseOpened, kPhaseClosing})
    EXPECT_EQ(Send(true, phase), 0);
  EXPECT_EQ(GuardedStatus([&] { NotifyStep(*engine, 0, kEventCreation, -1); }), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(NotifyTest, ACallbackAnswerCancelsOnlyAStep) {
  callback_answer = 5;
  // The caller sees the cancel error and not the callback's own 5.
  EXPECT_EQ(GuardedStatus([&] { NotifyStep(*engine, 2, kEventIndexFill, -1); }),
            kErrNotifyCancelled);
  callback_answer = 0;
  EXPECT_EQ(GuardedStatus([&] { NotifyStep(*engine, 2, kEventIndexFill, -1); }), 0);
}

TEST_F(NotifyTest, PendingCancelByPhase) {
  struct Case {
    int16_t phase;
    bool cancellable;
    int16_t answer;   // with the callback answering 0
    bool kept;        // the cancel is still pending afterwards
  };
  // A begin keeps the cancel for a later step, a cancellable step uses it up and answers 1, and
  // the end, opened and closing phases drop it unused. Sends that are not cancellable leave it
  // pending, even for a step.
  const Case cases[] = {
      {kPhaseBegin, true, 0, true},    {kPhaseStep, true, 1, false},
      {kPhaseEnd, true, 0, false},     {kPhaseOpened, true, 0, false},
      {kPhaseClosing, true, 0, false}, {5, false, 0, true},  // a change code of ZV_Notify
      {kPhaseStep, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    events.clear();
    // Set again for each case, since some cases clear it. The callback answers 0 throughout, so an
    // answer of 1 can only come from the sink.
    sink.aborted = 1;
    EXPECT_EQ(Send(c.cancellable, c.phase), c.answer);
    EXPECT_EQ(sink.aborted != 0, c.kept);
    // The callback hears of every phase but a step the sink cancelled.
    const bool cancelled = c.phase == kPhaseStep && c.cancellable;
    // Asserted because the second event is read next.
    ASSERT_EQ(events.size(), cancelled ? 1u : 2u);
    if (!cancelled) {
      // rfind from position 0 tests for a prefix, which leaves the remaining values unchecked.
      EXPECT_EQ(events[1].rfind("callback 4 " + std::to_string(c.phase), 0), 0u);
    }
  }
}

TEST_F(NotifyTest, CancelAskedBeforeTheBeginStopsTheFirstStep) {
  sink.aborted = 1;
  EXPECT_EQ(Send(true, kPhaseBegin, 0, kEventCreation, -1), 0);
  EXPECT_EQ(GuardedStatus([&] { NotifyStep(*engine, 0, kEventCreation, -1); }),
            kErrNotifyCancelled);
  // One reset for both calls: the begin left the cancel alone and the step consumed it.
  EXPECT_EQ(sink.resets, 1);
  // The end that follows is not cancelled again.
  EXPECT_EQ(Send(true, kPhaseEnd, 0, kEventCreation, -1), 0);
}

TEST_F(NotifyTest, SinkFailureDoesNotFailTheOperation) {
  sink.throws = true;
  // The pending cancel would normally stop this step, but after the throw it is not honoured. The
  // callback is still called, which gives the second event.
  sink.aborted = 1;
  EXPECT_EQ(GuardedStatus([&] { NotifyStep(*engine, 0, kEventCreation, -1); }), 0);
  EXPECT_EQ(events.size(), 2u);
}

TEST(NotifyValues, PackedRecordLayout) {
  // The fields take 2 + 2 + 4 + 2 + 4 = 14 bytes. An ordinary struct would usually pad after `d`
  // and put `e` at 12.
  const NOTIFYVALUES v(0x0102, -2, 0x03040506, 7, -8);
  const uint8_t* b = v.Bytes();
  // Host order, no padding: a at 0, b at 2, c at 4, d at 8, e at 10.
  int16_t a;
  int32_t c, e;
  // Copied with memcpy because `e` at offset 10 is not aligned for a direct 32-bit read.
  std::memcpy(&a, b, 2);
  std::memcpy(&c, b + 4, 4);
  std::memcpy(&e, b + 10, 4);
  EXPECT_EQ(a, 0x0102);
  EXPECT_EQ(c, 0x03040506);
  EXPECT_EQ(e, -8);
  // Reading the bytes back through a second object covers `b` and `d`, which were not copied out
  // above.
  EXPECT_EQ(NOTIFYVALUES(b).B(), -2);
  EXPECT_EQ(NOTIFYVALUES(b).D(), 7);
}

}  // namespace
