// The status socket against a server of test sessions: what a monitoring
// client sees, one client at a time.
#include "server/status_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/byte_order.h"
#include "platform/sockets.h"
#include "scratch_dir.h"
#include "server/csession.h"
#include "server/server_state.h"
#include "test_client.h"
#include "test_server.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using zvtest::TestClient;
using zvtest::TestServer;

bool Eventually(const std::function<bool()>& done, int seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Listed {
  uint16_t state;
  std::string user, station, database;
};

// A monitoring client reading raw snapshots.
class StatusClient {
 public:
  explicit StatusClient(const std::string& path) {
    int err = 0;
    fd_ = platform::ConnectLocal(path, &err);
    EXPECT_GE(fd_, 0) << err;
  }
  ~StatusClient() {
    if (fd_ >= 0) close(fd_);
  }
  // The next snapshot, or none when it does not come whole in time.
  std::optional<std::vector<Listed>> Snapshot(int timeout_ms = 5000) {
    uint8_t head[2];
    if (!ReadExactly(head, 2, timeout_ms)) return std::nullopt;
    std::vector<Listed> out;
    for (uint16_t i = 0, n = LoadU16LE(head); i < n; ++i) {
      uint8_t r[StatusRecord::kSize];
      if (!ReadExactly(r, sizeof r, timeout_ms)) return std::nullopt;
      out.push_back({LoadU16LE(r), Text(r + StatusRecord::kUser, 34),
                     Text(r + StatusRecord::kWorkstation, 34), Text(r + StatusRecord::kDatabase, 256)});
    }
    return out;
  }
  // True when the server closed the connection within the time.
  bool SeesEnd(int timeout_ms = 5000) {
    uint8_t byte;
    return Wait(timeout_ms) && recv(fd_, &byte, 1, 0) == 0;
  }
  bool Quiet(int timeout_ms) { return !Wait(timeout_ms); }
  void Send(const char* bytes, size_t n) { ASSERT_EQ(send(fd_, bytes, n, MSG_NOSIGNAL), static_cast<ssize_t>(n)); }

 private:
  static std::string Text(const uint8_t* p, size_t n) {
    EXPECT_EQ(p[n - 1], 0) << "a field without its zero";
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  }
  bool Wait(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
  }
  bool ReadExactly(uint8_t* p, size_t n, int timeout_ms) {
    while (n > 0) {
      if (!Wait(timeout_ms)) return false;
      const ssize_t got = recv(fd_, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int fd_ = -1;
};

std::vector<uint8_t> ConnectFrame(const std::string& user, const std::string& station) {
  using namespace zvtest;
  return EncodeRequest(1, {U32(0x30000), Text(user, 34), Text(station, 34), U16(0), Raw("TEST"), U16(0)});
}

class StatusPipe : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    server_ = std::make_unique<TestServer>(Root());
    const auto& s = server_->Settings();
    ASSERT_EQ(pipe_.Start({kStatusPipeName, s.runtime_dir, s.tcp_address, s.tcp_port}), 0);
  }
  void TearDown() override {
    pipe_.Stop();
    server_.reset();
    ScratchDir::TearDown();
  }
  // A client connected under these names; its slot.
  uint16_t Connected(TestClient& c, const std::string& user, const std::string& station) {
    EXPECT_TRUE(c.Connected());
    std::optional<zvtest::WireReply> r = c.Call(1, {});
    c.Send(ConnectFrame(user, station));
    r = c.Read();
    EXPECT_TRUE(r && r->status == 0 && r->payload.size() == 2);
    return r && r->payload.size() == 2 ? zvtest::BigU16(r->payload.data()) : kNoSlot;
  }
  // What the open of a database sets, under the table's mutex.
  void SetOpenName(uint16_t slot, const std::string& name) {
    SESSIONTABLE& table = server_->State().Sessions();
    platform::CSYNCWAITER hold(table.Mutex(), 1);
    CSESSION* s = table.GetSession(slot);
    ASSERT_NE(s, nullptr);
    s->open_file_name.fill(0);
    std::memcpy(s->open_file_name.data(), name.data(), std::min(name.size(), kOpenFileNameSize - 1));
  }
  // Pulses the status-change event once the status thread waits on it.
  void PulseWhenWaited() {
    platform::CSYNCEVENT& changed = server_->State().StatusChanged();
    ASSERT_TRUE(Eventually([&] { return changed.WaitingCount() > 0; }));
    changed.Pulse();
  }

  std::unique_ptr<TestServer> server_;
  STATUSPIPE pipe_;
};

TEST_F(StatusPipe, NothingOpenGivesZeroThenNothingUntilAChange) {
  StatusClient monitor(pipe_.SocketPath());
  auto first = monitor.Snapshot();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->empty());
  EXPECT_TRUE(monitor.Quiet(300));
  PulseWhenWaited();
  auto second = monitor.Snapshot();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->empty());
}

TEST_F(StatusPipe, ListsSessionsWithADatabaseInSlotOrderWithTheirState) {
  TestClient a = TestClient::Local(server_->PipePath());
  TestClient b = TestClient::Tcp(server_->Port());
  TestClient c = TestClient::Local(server_->PipePath());
  const uint16_t sa = Connected(a, "alice", "poste-a");
  const uint16_t sb = Connected(b, "bob", "poste-b");
  Connected(c, "carol", "poste-c");  // no database: not listed
  ASSERT_LT(sa, sb);
  StatusClient monitor(pipe_.SocketPath());
  ASSERT_TRUE(monitor.Snapshot().has_value());

  // The longest name there is: 255 characters and its zero.
  const std::string longest(255, 'n');
  SetOpenName(sb, longest);
  SetOpenName(sa, "clients.zv");
  server_->State().Sessions().MarkWaiting(sb);
  PulseWhenWaited();
  auto listed = monitor.Snapshot();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].state, kSlotActive);
  EXPECT_EQ((*listed)[0].user, "alice");
  EXPECT_EQ((*listed)[0].station, "poste-a");
  EXPECT_EQ((*listed)[0].database, "clients.zv");
  EXPECT_EQ((*listed)[1].state, kSlotWaiting);
  EXPECT_EQ((*listed)[1].user, "bob");
  EXPECT_EQ((*listed)[1].database, longest);

  // A session that ends leaves the list at the next snapshot.
  SetOpenName(sa, "");
  PulseWhenWaited();
  listed = monitor.Snapshot();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].user, "bob");
}

TEST_F(StatusPipe, OneClientAtATimeAndBytesEndItsTurn) {
  StatusClient first(pipe_.SocketPath());
  ASSERT_TRUE(first.Snapshot().has_value());
  // A second one while the first is served is closed at once, unanswered.
  StatusClient second(pipe_.SocketPath());
  EXPECT_TRUE(second.SeesEnd());
  // One byte ends the first one's turn as two do; then a new client is served.
  first.Send("x", 1);
  EXPECT_TRUE(first.SeesEnd());
  StatusClient third(pipe_.SocketPath());
  auto snapshot = third.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->empty());
  third.Send("xy", 2);
  EXPECT_TRUE(third.SeesEnd());
}

TEST_F(StatusPipe, AClientThatClosesEndsItsTurnAndTheStopEndsTheOneServed) {
  {
    StatusClient gone(pipe_.SocketPath());
    ASSERT_TRUE(gone.Snapshot().has_value());
  }
  StatusClient next(pipe_.SocketPath());
  ASSERT_TRUE(next.Snapshot().has_value());
  const auto begin = std::chrono::steady_clock::now();
  pipe_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_TRUE(next.SeesEnd());
}

}  // namespace
