// The module framework: the once-initialiser, the service module's states
// and controls, and what it tells the service manager.
#include "server/kvcore_service.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/failinfo.h"
#include "eventually.h"
#include "scratch_dir.h"
#include "server/event_log.h"

namespace {

using namespace KVCore;

// The thread whose creation throws gets the exception itself, while a waiting thread tries again
// and succeeds; the other six find the value made. That gives one failure and two calls for eight
// threads.
TEST(InitOnce, EightThreadsAndACreatorThatFailsOnce) {
  std::atomic<uint32_t> state{kOnceNotCreated};
  std::atomic<int> calls{0}, made{0}, failures{0}, ready{0};
  auto creator = [&] {
    // The atomic increment picks out a single first call, whichever thread makes it.
    if (++calls == 1) {
      // Long enough for the others to be waiting for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      throw std::runtime_error("first creation fails");
    }
    ++made;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // Holds the threads until the eighth has arrived, so that they enter InitOnce together and
      // not one after another.
      ++ready;
      while (ready.load() < 8) std::this_thread::yield();
      try {
        InitOnce(creator, state);
      } catch (const std::runtime_error&) {
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(state.load(), kOnceCreated);
  // Once the state is created, a later call returns without running the creator, so the count
  // stays at 2.
  InitOnce(creator, state);
  EXPECT_EQ(calls.load(), 2);
}

// A datagram socket that stands in for the service manager's.
class NotifySocket {
 public:
  // Binds first and sets the variable after, so a service that reads NOTIFY_SOCKET finds a socket
  // ready to receive. The variable belongs to the whole process, so two of these cannot be used at
  // once.
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // At most one byte less than the array is copied into the zeroed structure, which keeps the
    // path terminated.
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
  }
  // The next message, or empty when none comes in time.
  std::string Next(int timeout_ms = 5000) {
    // A timeout and a poll error both come out as an empty string, so a missing message fails the
    // comparison in the test and does not hang it.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    char buffer[256];
    // A datagram is received whole and by itself, so two notices sent close together are not run
    // into one.
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Counts the calls of each hook and lets a test hold the start back or make it fail.
class TestService : public CMODULESERVICE {
 public:
  const char* GetServiceName() override { return "test service"; }
  void OnServiceStart() override {
    // Counted before the wait, so a test can see that the start is under way while it is still
    // being held.
    ++starts;
    while (hold_start.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fail_start) Raise(-2631);
  }
  void OnServiceStop() override { ++stops; }
  void OnServicePause() override { ++pauses; }
  void OnServiceContinue() override { ++continues; }
  int Run(int, char**) override { return 0; }

  // Atomic because the test clears it while another thread spins on it; fail_start is set before
  // ServiceMain is called and needs no such care.
  std::atomic<bool> hold_start{false};
  bool fail_start = false;
  std::atomic<int> starts{0}, stops{0}, pauses{0}, continues{0};
};

using zvtest::Eventually;

class ServiceModule : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The previous sink is kept and put back in TearDown, because log_ is destroyed with the
    // fixture and must not stay installed.
    previous_ = ZorvikCore::ZorvikServer::SetEventSink(&log_);
  }
  void TearDown() override {
    ZorvikCore::ZorvikServer::SetEventSink(previous_);
    ScratchDir::TearDown();
  }
  ZorvikCore::ZorvikServer::MEMORYEVENTSINK log_;
  ZorvikCore::ZorvikServer::EVENTSINK* previous_ = nullptr;
};

TEST_F(ServiceModule, RunsUntilAStopAndTellsTheServiceManager) {
  NotifySocket manager(Root() + "/notify");
  auto* service = new TestService;
  service->hold_start = true;
  std::thread main([&] { service->ServiceMain(0, nullptr); });
  // The hook has been entered and is being held, so the start cannot finish while the pending
  // state is checked.
  ASSERT_TRUE(Eventually([&] { return service->starts.load() == 1; }));
  EXPECT_EQ(service->Status().current_state, platform::kServiceStartPending);
  EXPECT_EQ(service->Status().controls_accepted, 0u);
  // A stop while it starts waits for the start.
  std::thread stopper([&] { service->ServiceCtrlHandler(platform::kControlStop); });
  // Gives the stop time to reach the module; the hook must still not have run, because the start
  // is not over.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(service->stops.load(), 0);
  service->hold_start = false;
  // Comes once the held start is let go, and ahead of the stop that was waiting for it.
  EXPECT_EQ(manager.Next(), "READY=1");
  stopper.join();
  main.join();
  EXPECT_EQ(manager.Next(), "STOPPING=1");
  EXPECT_EQ(service->stops.load(), 1);
  EXPECT_EQ(service->Status().current_state, platform::kServiceStopped);
  EXPECT_EQ(service->Status().exit_code, 0);
  EXPECT_EQ(service->Status().service_type, kOwnProcessService);
  // Deleted after both threads have been joined, since each of them runs inside the object.
  delete service;
}

TEST_F(ServiceModule, ControlsWhileRunning) {
  auto* service = new TestService;
  std::thread main([&] { service->ServiceMain(0, nullptr); });
  // The controls below expect a running service, so the test waits for that state and not merely
  // for the start hook.
  ASSERT_TRUE(Eventually([&] { return service->Status().current_state == platform::kServiceRunning; }));
  EXPECT_EQ(service->Status().controls_accepted, kAcceptStopAndShutdown);
  struct Step {
    uint32_t control;
    uint32_t state;  // reported after it
    int pauses, continues;
  };
  // A second pause while paused goes back to running without calling either hook, so the counts
  // stay at 1 and 0, and the third pause calls the pause hook again. A continue while running and
  // the number 77 change nothing.
  for (const Step& s : {Step{platform::kControlInterrogate, platform::kServiceRunning, 0, 0},
                        Step{platform::kControlPause, platform::kServicePaused, 1, 0},
                        Step{platform::kControlPause, platform::kServiceRunning, 1, 0},
                        Step{platform::kControlPause, platform::kServicePaused, 2, 0},
                        Step{platform::kControlContinue, platform::kServiceRunning, 2, 1},
                        Step{platform::kControlContinue, platform::kServiceRunning, 2, 1},
                        Step{77, platform::kServiceRunning, 2, 1}}) {
    service->ServiceCtrlHandler(s.control);
    EXPECT_EQ(service->Status().current_state, s.state) << s.control;
    EXPECT_EQ(service->pauses.load(), s.pauses) << s.control;
    EXPECT_EQ(service->continues.load(), s.continues) << s.control;
  }
  service->ServiceCtrlHandler(platform::kControlShutdown);
  // The shutdown lets ServiceMain return and runs the same stop hook as a stop does.
  main.join();
  EXPECT_EQ(service->stops.load(), 1);
  // Controls after the stop change nothing.
  service->ServiceCtrlHandler(platform::kControlStop);
  EXPECT_EQ(service->Status().current_state, platform::kServiceStopped);
  delete service;
}

TEST_F(ServiceModule, AFailedStartIsLoggedAndReportedStopped) {
  // The exit code is shared by the whole process, so it is cleared here and again at the end, to
  // keep this failure out of other tests.
  SetProcessExitCode(0);
  auto* service = new TestService;
  service->fail_start = true;
  // Runs on the test's own thread: a failed start makes ServiceMain return without waiting for a
  // stop.
  service->ServiceMain(0, nullptr);
  EXPECT_EQ(service->stops.load(), 0);  // never noted as started
  EXPECT_EQ(service->Status().current_state, platform::kServiceStopped);
  // The reported code is -3000 minus the status: -3000 + 2631 = -369. The process keeps the status
  // itself, -2631.
  EXPECT_EQ(service->Status().exit_code, -3000 + 2631);
  EXPECT_EQ(ProcessExitCode(), -2631);
  const auto entries = log_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, ZorvikCore::ZorvikServer::kEventError);
  EXPECT_NE(entries[0].text.find("[-2631]"), std::string::npos);
  SetProcessExitCode(0);
  delete service;
}

}  // namespace
