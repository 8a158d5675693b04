/*
 * Tests the mutex, its scoped holder, the semaphore, events and waits on several targets, mostly
 * with real threads. To fix the order of events, a test starts a thread, watches WaitingCount or
 * an atomic flag through Eventually until the thread has got far enough, and then signals. Joined
 * closes each such scope, so results are read after the threads have ended. Short timeouts stand
 * for "would block", and waits without a limit rely on the test sending enough signals.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Waits, up to a few seconds, until `done` holds: the moment another thread
// has reached its wait.
bool Eventually(const std::function<bool()>& done) {
  // At least five seconds of sleep in all; a condition that holds earlier ends the wait within
  // about a millisecond.
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One more look, for a condition that came true during the last sleep.
  return done();
}

// A thread that is joined at the end of its scope.
class Joined {
 public:
  // The thread starts here, so everything the body captures must be declared before the Joined
  // object and thereby outlive it.
  explicit Joined(std::function<void()> body) : thread_(std::move(body)) {}
  // Blocks until the body returns. A body still waiting without a limit would hang the test here.
  ~Joined() { thread_.join(); }

 private:
  std::thread thread_;
};

// --- Mutex

TEST(SyncMutex, TakenTwiceIsReleasedTwiceBeforeAnotherThreadGetsIt) {
  CSYNCMUTEX mutex;
  ASSERT_EQ(mutex.Wait(kWaitForever), kWaitDone);
  ASSERT_EQ(mutex.Wait(kWaitForever), kWaitDone);  // again, by its holder
  auto otherTakes = [&] {
    int got = kWaitFailed;
    // The attempt needs a thread of its own, because the holder's thread would simply take the
    // mutex once more. The join makes it safe to read the plain variable got afterwards.
    std::thread([&] {
      got = mutex.Wait(20);
      // A successful attempt gives the mutex back, so that it leaves no trace for later checks.
      if (got == kWaitDone) mutex.Signal();
    }).join();
    return got;
  };
  EXPECT_EQ(otherTakes(), kWaitTimeout);
  mutex.Signal();
  EXPECT_EQ(otherTakes(), kWaitTimeout);  // still held once
  mutex.Signal();
  EXPECT_EQ(otherTakes(), kWaitDone);
}

TEST(SyncMutex, ReleaseByAThreadThatDoesNotHoldItIsIgnored) {
  CSYNCMUTEX mutex;
  ASSERT_EQ(mutex.Wait(kWaitForever), kWaitDone);
  std::thread([&] {
    mutex.Signal();
    // The timeout shows that the foreign Signal did not release the main thread's hold.
    EXPECT_EQ(mutex.Wait(20), kWaitTimeout);
  }).join();
  mutex.Signal();
}

TEST(SyncMutex, KeepsACounterExactUnderContention) {
  CSYNCMUTEX mutex;
  int counter = 0;
  {
    // The threads are joined when this vector goes out of scope, before the counter is read.
    std::vector<std::unique_ptr<Joined>> threads;
    for (int t = 0; t < 4; ++t) {
      threads.push_back(std::make_unique<Joined>([&] {
        for (int i = 0; i < 2000; ++i) {
          CSYNCWAITER outer(mutex, 1);
          CSYNCWAITER inner(mutex, 1);  // re-entered while held
          // A plain int on purpose: if two threads were ever inside together, increments could be
          // lost and the total fall below 4 * 2000.
          ++counter;
        }
      }));
    }
  }
  EXPECT_EQ(counter, 8000);
}

// Eight threads mix waits with and without a limit on one mutex. None may be refused and no
// increment may be lost.
TEST(SyncMutex, TimedAndUntimedWaitersShareItExactly) {
  CSYNCMUTEX mutex;
  int counter = 0;
  std::atomic<int> refused{0};
  {
    std::vector<std::unique_ptr<Joined>> threads;
    for (int t = 0; t < 8; ++t) {
      // Odd threads wait up to ten seconds, even ones without a limit.
      const int32_t limit = t % 2 ? 10000 : kWaitForever;
      threads.push_back(std::make_unique<Joined>([&, limit] {
        for (int i = 0; i < 3000; ++i) {
          if (mutex.Wait(limit) != kWaitDone) {
            ++refused;
            // A refused wait took nothing, so this round must not reach the Signal calls.
            continue;
          }
          // Second hold by the same thread; its destructor runs after both Signal calls below. By
          // then another thread may hold the mutex, and the extra release must not take it away.
          CSYNCWAITER inner(mutex, 1);
          ++counter;
          mutex.Signal();
          mutex.Signal();  // both takings: the scope's release finds it not held
        }
      }));
    }
  }
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(counter, 8 * 3000);
  // A limit of 0 tries once without blocking.
  EXPECT_EQ(mutex.Wait(0), kWaitDone);  // nothing is left held
  mutex.Signal();
}

// --- Scoped holder

TEST(SyncWaiter, HoldsForItsScopeAndReleasesEarlyOrNotAtAll) {
  CSYNCMUTEX mutex;
  // Asks from another thread, since the test's own thread can take the mutex even while it holds
  // it.
  auto freeForOthers = [&] {
    bool taken = false;
    std::thread([&] {
      taken = mutex.Wait(20) == kWaitDone;
      if (taken) mutex.Signal();
    }).join();
    return taken;
  };
  {
    // The 1 takes the mutex at construction; the 0 further down leaves it alone, and that holder
    // must not release anything at its end either.
    CSYNCWAITER held(mutex, 1);
    EXPECT_TRUE(held.Held());
    EXPECT_FALSE(freeForOthers());
    held.Signal();
    EXPECT_TRUE(freeForOthers());
    // Taken again after the early release, so the end of the scope has a hold to release.
    held.Wait();
    EXPECT_FALSE(freeForOthers());
  }
  EXPECT_TRUE(freeForOthers());
  {
    CSYNCWAITER notTaken(mutex, 0);
    EXPECT_FALSE(notTaken.Held());
    EXPECT_TRUE(freeForOthers());
  }
}

// --- Semaphore

TEST(SyncSemaphore, The257thAdmissionWaitsUntilOneIsGivenBack) {
  CSYNCSEM sem(256);
  // Uses up the whole count from one thread: unlike the mutex, the semaphore has no holder, and
  // each wait costs one.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sem.Wait(kWaitForever), kWaitDone) << i;
  EXPECT_EQ(sem.Wait(20), kWaitTimeout);

  std::atomic<bool> admitted{false};
  // Declared after sem and admitted, so it is joined before they are destroyed.
  Joined waiter([&] {
    admitted = sem.Wait(kWaitForever) == kWaitDone;
  });
  // Gives the thread time to pass wrongly; the flag must still be unset afterwards.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(admitted);
  sem.Signal();
  EXPECT_TRUE(Eventually([&] { return admitted.load(); }));
}

TEST(SyncSemaphore, GivingBackBeyondItsCountIsIgnored) {
  CSYNCSEM sem(2);
  // Nothing was taken, so this must not raise the count to 3. The two waits that succeed and the
  // third that times out confirm it.
  sem.Signal();
  EXPECT_EQ(sem.Free(), 2);
  ASSERT_EQ(sem.Wait(0), kWaitDone);
  ASSERT_EQ(sem.Wait(0), kWaitDone);
  EXPECT_EQ(sem.Wait(0), kWaitTimeout);
}

// --- Events

struct EventCase {
  const char* name;
  int initiallySet;
  int manualReset;
  bool signal;
  bool pulse;
  bool reset;
  // What two waits one after the other get, and whether the event is then set.
  int firstWait;
  int secondWait;
  bool setAfter;
};

class SyncEvent : public ::testing::TestWithParam<EventCase> {};

// The steps run in a fixed order: signal, pulse, reset. In ResetUnsets the event is set and then
// unset again, so both waits time out.
TEST_P(SyncEvent, WaitsAnswerWhatTheEventWasLeftIn) {
  const EventCase& c = GetParam();
  CSYNCEVENT event(c.initiallySet, c.manualReset);
  if (c.signal) event.Signal();
  if (c.pulse) event.Pulse();
  if (c.reset) event.Reset();
  // The first wait can change what the second gets: an auto-reset event is unset by the wait it
  // lets through, while a manual one lets both through.
  EXPECT_EQ(event.Wait(10), c.firstWait);
  EXPECT_EQ(event.Wait(10), c.secondWait);
  EXPECT_EQ(event.IsSet(), c.setAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncEvent,
    ::testing::Values(
        EventCase{"AutoUnset", 0, 0, false, false, false, kWaitTimeout, kWaitTimeout, false},
        EventCase{"AutoInitiallySet", 1, 0, false, false, false, kWaitDone, kWaitTimeout, false},
        EventCase{"AutoSignalLetsOneThrough", 0, 0, true, false, false, kWaitDone, kWaitTimeout,
                  false},
        EventCase{"ManualSignalStaysSet", 0, 1, true, false, false, kWaitDone, kWaitDone, true},
        EventCase{"ManualInitiallySet", 1, 1, false, false, false, kWaitDone, kWaitDone, true},
        EventCase{"ResetUnsets", 0, 1, true, false, true, kWaitTimeout, kWaitTimeout, false},
        EventCase{"PulseWithoutWaitersLeavesItUnset", 0, 1, false, true, false, kWaitTimeout,
                  kWaitTimeout, false},
        EventCase{"PulseUnsetsASetEvent", 1, 1, false, true, false, kWaitTimeout, kWaitTimeout,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncEventThreads, SignalWakesAWaitingThread) {
  CSYNCEVENT event(0, 0);
  std::atomic<int> got{kWaitFailed};
  {
    Joined waiter([&] { got = event.Wait(kWaitForever); });
    // Without this the signal could come before the wait, which would then find the event already
    // set and never be woken.
    ASSERT_TRUE(Eventually([&] { return event.WaitingCount() == 1; }));
    event.Signal();
  }
  EXPECT_EQ(got, kWaitDone);
  EXPECT_FALSE(event.IsSet());  // the waiter took it
}

// A spin sees a signal that comes while it runs and leaves it to the wait
// after it; unset, it gives up once its time has passed.
TEST(SyncEventThreads, ASpinSeesASignalAndLeavesItForTheWait) {
  CSYNCEVENT event(0, 0);
  std::atomic<bool> spinning{false};
  std::atomic<bool> saw{false};
  {
    Joined spinner([&] {
      spinning = true;
      // The limit is in microseconds, so this is five seconds; the 2000 used below are the 2 ms
      // that the clock check expects.
      saw = event.SpinUntilSet(5'000'000);
    });
    // The flag is raised just before the spin begins. A signal that gets in between is found at
    // the first look, so the result is the same.
    ASSERT_TRUE(Eventually([&] { return spinning.load(); }));
    event.Signal();
  }
  EXPECT_TRUE(saw);
  EXPECT_TRUE(event.IsSet());
  // Succeeds with a limit of 0 only because the spin left the event set; this wait is what unsets
  // it.
  EXPECT_EQ(event.Wait(0), kWaitDone);
  EXPECT_FALSE(event.IsSet());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.SpinUntilSet(2000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);
  EXPECT_FALSE(event.IsSet());
}

struct PulseCase {
  const char* name;
  int manualReset;
  int waiters;
  int woken;  // by the one pulse
};

class SyncPulse : public ::testing::TestWithParam<PulseCase> {};

// A pulse reaches the threads waiting at that moment, and no later one.
TEST_P(SyncPulse, ReachesOnlyTheWaitersOfThatMoment) {
  const PulseCase& c = GetParam();
  CSYNCEVENT event(0, c.manualReset);
  std::atomic<int> woken{0};
  std::vector<std::unique_ptr<Joined>> threads;
  for (int i = 0; i < c.waiters; ++i) {
    threads.push_back(std::make_unique<Joined>([&] {
      if (event.Wait(kWaitForever) == kWaitDone) ++woken;
    }));
  }
  // All waiters must be in place first. One that came after the pulse would miss it, and the
  // counts below would not be reached.
  ASSERT_TRUE(Eventually([&] { return event.WaitingCount() == static_cast<size_t>(c.waiters); }));
  event.Pulse();
  ASSERT_TRUE(Eventually([&] { return woken.load() == c.woken; }));
  EXPECT_FALSE(event.IsSet());
  // A thread that comes after the pulse waits.
  EXPECT_EQ(event.Wait(20), kWaitTimeout);
  // Leaves time for a waiter woken by mistake to be counted.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), c.woken);
  // Let the rest go.
  for (int i = c.woken; i < c.waiters; ++i) event.Signal();
  // Destroys the Joined objects and so waits for every thread. In AutoWakesOneWaiter one of three
  // was woken, so the loop above sent two more signals, for i = 1 and 2; the manual case needs
  // none.
  threads.clear();
  EXPECT_EQ(woken.load(), c.waiters);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncPulse,
                         ::testing::Values(PulseCase{"ManualWakesEveryWaiter", 1, 3, 3},
                                           PulseCase{"AutoWakesOneWaiter", 0, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SyncEventThreads, ManySignalsOfAnAutoResetEventEachLetOneThrough) {
  CSYNCEVENT event(0, 0);
  std::atomic<int> passed{0};
  {
    std::vector<std::unique_ptr<Joined>> threads;
    for (int t = 0; t < 4; ++t) {
      threads.push_back(std::make_unique<Joined>([&] {
        for (int i = 0; i < 200; ++i) {
          // Four threads with 200 waits each take exactly the 800 signals sent below; one signal
          // fewer would leave a thread waiting for good.
          ASSERT_EQ(event.Wait(kWaitForever), kWaitDone);
          ++passed;
        }
      }));
    }
    // Each signal lets exactly one wait through: signal again once it did.
    for (int i = 0; i < 800; ++i) {
      event.Signal();
      // An auto-reset event is either set or not and keeps no count. A second signal before the
      // first was taken would be lost, so the loop waits until passed reaches i + 1.
      ASSERT_TRUE(Eventually([&] { return passed.load() == i + 1; })) << i;
    }
  }
  EXPECT_EQ(passed.load(), 800);
}

// --- Waiting on several targets

class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  ~SocketPair() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int Reader() const { return fds_[0]; }
  void Send() const { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  void CloseWriter() {
    close(fds_[1]);
    // Keeps the destructor from closing the old number a second time, when it may already belong
    // to another descriptor.
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

struct MultiCase {
  const char* name;
  int wake;  // which target another thread signals: 1, 2 or 3 (the socket)
};

class SyncWaitMultiple : public ::testing::TestWithParam<MultiCase> {};

TEST_P(SyncWaitMultiple, AnswersTheTargetThatWokeIt) {
  CSYNCEVENT first(0, 0);
  CSYNCEVENT second(0, 1);
  SocketPair socket;
  // A value that no wait returns, so a thread that never stored its answer stands out.
  std::atomic<int> got{-5};
  {
    Joined waiter([&] {
      // The arguments are the mode, where 0 means any one target, the number of targets, and the
      // targets themselves. The answer is the position of the target, counted from 1.
      got = WaitMultipleEvent(0, 3, first, second, SocketWait{socket.Reader()});
    });
    // Shows that the thread is registered with both events. The socket needs no such check,
    // because its byte stays readable until somebody reads it.
    ASSERT_TRUE(Eventually([&] { return first.WaitingCount() == 1 && second.WaitingCount() == 1; }));
    switch (GetParam().wake) {
      case 1:
        first.Signal();
        break;
      case 2:
        second.Signal();
        break;
      case 3:
        socket.Send();
        break;
    }
  }
  EXPECT_EQ(got, GetParam().wake);
  // The wait left both events; the auto-reset event it took is unset, the
  // manual one stays set, and the socket's byte is still there to read.
  EXPECT_EQ(first.WaitingCount(), 0u);
  EXPECT_EQ(second.WaitingCount(), 0u);
  EXPECT_FALSE(first.IsSet());
  // Only the case that signals the second event leaves it set, as it is of the manual kind.
  EXPECT_EQ(second.IsSet(), GetParam().wake == 2);
  char byte = 0;
  // MSG_DONTWAIT makes recv return -1 at once when there is no byte, where it would otherwise
  // block.
  EXPECT_EQ(recv(socket.Reader(), &byte, 1, MSG_DONTWAIT), GetParam().wake == 3 ? 1 : -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncWaitMultiple,
                         ::testing::Values(MultiCase{"FirstEvent", 1}, MultiCase{"SecondEvent", 2},
                                           MultiCase{"SocketMadeReadable", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SyncWaitMultipleEvent, ASetEventIsTakenAtOnceAndTheFirstSetOneWins) {
  CSYNCEVENT first(0, 0);
  CSYNCEVENT second(0, 0);
  second.Signal();
  EXPECT_EQ(WaitMultipleEvent(0, 2, first, second), 2);
  EXPECT_FALSE(second.IsSet());
  first.Signal();
  second.Signal();
  // With both set, the lower position answers.
  EXPECT_EQ(WaitMultipleEvent(0, 2, first, second), 1);
  EXPECT_TRUE(second.IsSet());  // not taken by a wait the first one answered
}

TEST(SyncWaitMultipleEvent, APeerThatClosesSignalsTheSocket) {
  CSYNCEVENT stop(0, 0);
  SocketPair socket;
  socket.CloseWriter();
  // A closed peer makes the socket readable with an end of file, so it answers like one with data.
  EXPECT_EQ(WaitMultipleEvent(0, 2, stop, SocketWait{socket.Reader()}), 2);
}

TEST(SyncWaitMultipleEvent, TimesOutAndRefusesWhatItCannotWaitOn) {
  CSYNCEVENT first(0, 0);
  CSYNCEVENT second(0, 0);
  // The empty braces fill the unused third place so that a limit of 10 ms can follow. Running out
  // of time gives 0, while a refused call gives -1.
  EXPECT_EQ(WaitMultipleEvent(0, 2, first, second, {}, 10), 0);
  EXPECT_EQ(first.WaitingCount(), 0u);
  EXPECT_EQ(WaitMultipleEvent(1, 2, first, second), -1);  // only "any one" is known
  EXPECT_EQ(WaitMultipleEvent(0, 4, first, second), -1);
  EXPECT_EQ(WaitMultipleEvent(0, 3, first, second), -1);  // the third is missing
}

TEST(SyncWaitMultipleEvent, FourTargetsTwoSocketsTwoEvents) {
  CSYNCEVENT first(0, 0);
  CSYNCEVENT fourth(0, 1);
  SocketPair a, b;
  const WaitTarget all[4] = {first, SocketWait{a.Reader()}, SocketWait{b.Reader()}, fourth};
  EXPECT_EQ(WaitAnyOf(all, 4, 10), 0);
  b.Send();
  // The byte sent to b is not read, so its target, third in the list, answers.
  EXPECT_EQ(WaitAnyOf(all, 4, 5000), 3);
  std::atomic<int> got{-5};
  {
    SocketPair c;
    // The same socket may stand in the list twice. It stays silent here, so only the fourth target
    // can end the wait.
    const WaitTarget events[4] = {first, SocketWait{c.Reader()}, SocketWait{c.Reader()}, fourth};
    Joined waiter([&] { got = WaitAnyOf(events, 4); });
    ASSERT_TRUE(Eventually([&] { return fourth.WaitingCount() == 1; }));
    // A pulse leaves nothing set behind, so the wait must note which target woke it and cannot
    // find out by looking at the events afterwards.
    fourth.Pulse();
  }
  EXPECT_EQ(got, 4);
  // The array has only four elements, so the count must be refused before a fifth is looked at.
  EXPECT_EQ(WaitAnyOf(all, 5), -1);
}

// Two events signalled from two threads while one thread waits on both over
// and over: every signal is answered once, none is lost.
TEST(SyncWaitMultipleEvent, NoSignalIsLostBetweenTwoSignallingThreads) {
  CSYNCEVENT first(0, 0);
  CSYNCEVENT second(0, 0);
  CSYNCEVENT firstTaken(0, 0);
  CSYNCEVENT secondTaken(0, 0);
  constexpr int kRounds = 300;
  // Indexed by the answer itself, 1 or 2; place 0 stays unused.
  int answers[3] = {0, 0, 0};
  {
    Joined a([&] {
      for (int i = 0; i < kRounds; ++i) {
        first.Signal();
        // Each signaller waits until its signal was answered before sending the next. Two signals
        // to one event therefore never merge, and a missing answer means a lost one.
        ASSERT_EQ(firstTaken.Wait(kWaitForever), kWaitDone);
      }
    });
    Joined b([&] {
      for (int i = 0; i < kRounds; ++i) {
        second.Signal();
        ASSERT_EQ(secondTaken.Wait(kWaitForever), kWaitDone);
      }
    });
    for (int i = 0; i < 2 * kRounds; ++i) {
      // A lost signal would make this time out after five seconds and return 0, which the next
      // line reports.
      const int16_t got = WaitMultipleEvent(0, 2, first, second, {}, 5000);
      ASSERT_TRUE(got == 1 || got == 2) << got;
      ++answers[got];
      (got == 1 ? firstTaken : secondTaken).Signal();
    }
  }
  EXPECT_EQ(answers[1], kRounds);
  EXPECT_EQ(answers[2], kRounds);
}

}  // namespace
}  // namespace platform
