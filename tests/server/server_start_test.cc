// The server started and stopped in this process: its transports, session
// threads, status socket and event log, and what a stop leaves.
#include "server/server_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings.h"
#include "platform/sockets.h"
#include "platform/thread.h"
#include "eventually.h"
#include "scratch_dir.h"
#include "server/connection.h"
#include "server/event_log.h"
#include "server/server_state.h"
#include "status_client.h"
#include "test_client.h"
#include "thread_baseline.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using zvtest::StatusClient;
using zvtest::TestClient;

using zvtest::BaselineThreads;
using zvtest::Eventually;

class ServerStartStop : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    previous_ = SetEventSink(&log_);
    settings_ = platform::DefaultSettings();
    settings_.data_roots = {Root() + "/data"};
    settings_.runtime_dir = Root() + "/run";
    settings_.tcp_port = 0;
    settings_.source = "test";
  }
  void TearDown() override {
    ServerStop();
    SetEventSink(previous_);
    ScratchDir::TearDown();
  }
  int16_t Start() {
    SetServerSettings(settings_);
    return ServerStart("tests");
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const EVENTENTRY& e : log_.Entries())
      if (e.id != kEventNone) ids.push_back(e.id);
    return ids;
  }
  // A live server's socket of that name in the runtime folder.
  int TakeSocket(const char* name) {
    int err = 0;
    mkdir(settings_.runtime_dir.c_str(), 0750);
    const int fd = platform::ListenLocal(settings_.runtime_dir, name, 5, &err);
    EXPECT_GE(fd, 0) << err;
    return fd;
  }
  bool Logged(const std::string& part) const {
    for (const EVENTENTRY& e : log_.Entries())
      if (e.line.find(part) != std::string::npos) return true;
    return false;
  }

  platform::SERVERSETTINGS settings_;
  MEMORYEVENTSINK log_;
  EVENTSINK* previous_ = nullptr;
};

TEST_F(ServerStartStop, ServesBothTransportsAndTheStopEndsEverything) {
  const size_t threads_before = BaselineThreads();
  ASSERT_EQ(Start(), 0);
  ASSERT_NE(ServerTcpPort(), 0);
  EXPECT_TRUE(Logged("tcp: listening on 127.0.0.1:" + std::to_string(ServerTcpPort())));
  EXPECT_EQ(ServerPipePath(), Root() + "/run/Server");
  EXPECT_EQ(ServerStatusPath(), Root() + "/run/Status");
  struct stat st{};
  ASSERT_EQ(stat(ServerStatusPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  // Clients over both transports, one that stays connected through the stop.
  std::vector<TestClient> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(i % 2 ? TestClient::Tcp(ServerTcpPort()) : TestClient::Local(ServerPipePath()));
    ASSERT_TRUE(zvtest::ConnectAs(clients.back(), "user" + std::to_string(i), "poste").has_value());
  }
  StatusClient monitor(ServerStatusPath());
  auto snapshot = monitor.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->empty());
  StatusClient second(ServerStatusPath());
  EXPECT_TRUE(second.SeesEnd());

  // A client that leaves is a disconnection; one that stays is ended by the
  // stop. (A connection entry is written after its reply.)
  auto logged = [&](uint32_t id) {
    const auto ids = Ids();
    return std::count(ids.begin(), ids.end(), id);
  };
  ASSERT_TRUE(Eventually([&] { return logged(kEventConnection) == 6; }));
  clients.front().Close();
  ASSERT_TRUE(Eventually([&] { return logged(kEventDisconnection) == 1; }));
  const auto begin = std::chrono::steady_clock::now();
  ServerStop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(GetServerState(), nullptr);
  EXPECT_TRUE(Eventually([&] { return platform::ProcessThreadCount() <= threads_before; }));
  for (size_t i = 1; i < clients.size(); ++i) EXPECT_TRUE(clients[i].SeesEnd()) << i;
  EXPECT_TRUE(monitor.SeesEnd());
  EXPECT_EQ(stat((Root() + "/run/Server").c_str(), &st), -1);

  // Start, six connections, six disconnections, stop, in that order.
  std::vector<uint32_t> want = {kEventStart};
  want.insert(want.end(), 6, kEventConnection);
  want.insert(want.end(), 6, kEventDisconnection);
  want.push_back(kEventStop);
  EXPECT_EQ(Ids(), want);
}

TEST_F(ServerStartStop, EndedSessionThreadsAreJoinedWhileTheServerRuns) {
  // Many clients one after the other: each thread is joined once it ended,
  // not only at the stop.
  ASSERT_EQ(Start(), 0);
  const size_t running = platform::ProcessThreadCount();
  for (int i = 0; i < 40; ++i) {
    TestClient c = TestClient::Local(ServerPipePath());
    ASSERT_TRUE(zvtest::ConnectAs(c, "u", "s").has_value());
  }
  TestClient last = TestClient::Tcp(ServerTcpPort());
  ASSERT_TRUE(zvtest::ConnectAs(last, "u", "s").has_value());
  EXPECT_TRUE(Eventually([&] { return platform::ProcessThreadCount() <= running + 2; }));
}

TEST_F(ServerStartStop, AFailedStartLeavesNothingRunning) {
  const size_t threads_before = BaselineThreads();
  // A live server on the socket: the pipe endpoint fails (pipe busy).
  const int other = TakeSocket("Server");
  EXPECT_EQ(Start(), -3231);
  EXPECT_EQ(GetServerState(), nullptr);
  EXPECT_TRUE(Eventually([&] { return platform::ProcessThreadCount() <= threads_before; }));
  platform::CloseSocket(other);

  // A runtime folder that cannot be made.
  std::ofstream(Root() + "/file") << "x";
  settings_.runtime_dir = Root() + "/file/run";
  EXPECT_LT(Start(), 0);
  EXPECT_EQ(GetServerState(), nullptr);

  // A socket path too long for a local socket.
  settings_.runtime_dir = Root() + "/" + std::string(120, 'r');
  EXPECT_LT(Start(), 0);
  EXPECT_EQ(GetServerState(), nullptr);
  EXPECT_TRUE(Eventually([&] { return platform::ProcessThreadCount() <= threads_before; }));
  const auto ids = Ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kEventStart), 0);
}

TEST_F(ServerStartStop, AStatusSocketThatCannotStartStopsTheListenersFirst) {
  // The Server socket starts, the Status socket is taken: the start fails
  // after its listeners ran, and they are joined before the state goes.
  const size_t threads_before = BaselineThreads();
  const int other = TakeSocket("Status");
  EXPECT_EQ(Start(), -3231);
  EXPECT_EQ(GetServerState(), nullptr);
  EXPECT_TRUE(Eventually([&] { return platform::ProcessThreadCount() <= threads_before; }));
  platform::CloseSocket(other);
  EXPECT_EQ(Start(), 0);
}

TEST_F(ServerStartStop, ATcpPortInUseLeavesTheServerOnTheLocalSocket) {
  int err = 0;
  const int taken = platform::ListenTcp("127.0.0.1", 0, 5, &err);
  ASSERT_GE(taken, 0);
  settings_.tcp_port = platform::SocketPort(taken);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ServerTcpPort(), 0);
  EXPECT_TRUE(Logged("tcp: no endpoint on 127.0.0.1:" + std::to_string(settings_.tcp_port) +
                     " (code 10048)"));
  TestClient c = TestClient::Local(ServerPipePath());
  EXPECT_TRUE(zvtest::ConnectAs(c, "u", "s").has_value());
  platform::CloseSocket(taken);
}

TEST_F(ServerStartStop, ThreadsStartWithAtLeastAMebibyteOfStack) {
  size_t size = 0;
  platform::THREAD t;
  ASSERT_EQ(t.Start([&] { size = platform::CurrentThreadStackSize(); }, 32000), 0u);
  t.Join();
  EXPECT_GE(size, platform::kMinThreadStack);
}

}  // namespace
