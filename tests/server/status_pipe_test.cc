// The status socket against a server of test sessions: what a monitoring
// client sees, one client at a time.
#include "server/status_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "scratch_dir.h"
#include "status_client.h"
#include "server/csession.h"
#include "server/server_state.h"
#include "test_client.h"
#include "test_server.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using zvtest::TestClient;
using zvtest::Listed;
using zvtest::StatusClient;
using zvtest::TestServer;

using zvtest::Eventually;

class StatusPipe : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    server_ = std::make_unique<TestServer>(Root());
  }
  void TearDown() override {
    server_.reset();
    ScratchDir::TearDown();
  }
  // A client connected under these names; its slot.
  static uint16_t Connected(TestClient& c, const std::string& user, const std::string& station) {
    EXPECT_TRUE(c.Connected());
    return zvtest::ConnectAs(c, user, station).value_or(kNoSlot);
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
  // The sessions with a database open.
  size_t ListedCount() {
    SESSIONTABLE& table = server_->State().Sessions();
    platform::CSYNCWAITER hold(table.Mutex(), 1);
    size_t n = 0;
    for (uint16_t slot = 0; slot < kSessionSlots; ++slot)
      if (const CSESSION* s = table.GetSession(slot); s && s->open_file_name[0] != '\0') ++n;
    return n;
  }
  // Ten sessions listed, so that snapshots are large.
  std::vector<TestClient> TenListed() {
    std::vector<TestClient> clients;
    for (int i = 0; i < 10; ++i) {
      clients.push_back(TestClient::Local(server_->PipePath()));
      SetOpenName(Connected(clients.back(), "user", "poste"), "base.zv");
    }
    return clients;
  }
  // Snapshots asked for until the status thread no longer comes back to
  // wait: a client that never reads leaves it in a send once its buffers
  // are full.
  bool StuckInASend() {
    platform::CSYNCEVENT& changed = server_->State().StatusChanged();
    for (int i = 0; i < 5000; ++i) {
      if (!Eventually([&] { return changed.WaitingCount() > 0; }, 1)) return true;
      changed.Signal();
    }
    return false;
  }
  // Pulses the status-change event once the status thread waits on it.
  void PulseWhenWaited() {
    platform::CSYNCEVENT& changed = server_->State().StatusChanged();
    ASSERT_TRUE(Eventually([&] { return changed.WaitingCount() > 0; }));
    changed.Pulse();
  }

  std::string Path() const { return server_->StatusPath(); }

  std::unique_ptr<TestServer> server_;
};

TEST_F(StatusPipe, NothingOpenGivesZeroThenNothingUntilAChange) {
  StatusClient monitor(Path());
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
  // One after the other, so that their slots come in this order.
  TestClient a = TestClient::Local(server_->PipePath());
  const uint16_t sa = Connected(a, "alice", "poste-a");
  TestClient b = TestClient::Tcp(server_->Port());
  const uint16_t sb = Connected(b, "bob", "poste-b");
  TestClient c = TestClient::Local(server_->PipePath());
  Connected(c, "carol", "poste-c");  // no database: not listed
  ASSERT_LT(sa, sb);
  StatusClient monitor(Path());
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
  StatusClient first(Path());
  ASSERT_TRUE(first.Snapshot().has_value());
  // A second one while the first is served is closed at once, unanswered.
  StatusClient second(Path());
  EXPECT_TRUE(second.SeesEnd());
  // One byte ends the first one's turn as two do; then a new client is served.
  ASSERT_TRUE(first.Send("x", 1));
  EXPECT_TRUE(first.SeesEnd());
  StatusClient third(Path());
  auto snapshot = third.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->empty());
  ASSERT_TRUE(third.Send("xy", 2));
  EXPECT_TRUE(third.SeesEnd());
}

TEST_F(StatusPipe, AClientThatClosesEndsItsTurnAndTheStopEndsTheOneServed) {
  {
    StatusClient gone(Path());
    ASSERT_TRUE(gone.Snapshot().has_value());
  }
  StatusClient next(Path());
  ASSERT_TRUE(next.Snapshot().has_value());
  const auto begin = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_TRUE(next.SeesEnd());
}

// A session that ends while a snapshot is on its way to a slow client
// brings another snapshot after it: the last one the client reads is true.
TEST_F(StatusPipe, AChangeWhileASnapshotIsSentBringsAnotherAfterIt) {
  std::vector<TestClient> clients = TenListed();
  StatusClient slow(Path());
  ASSERT_TRUE(StuckInASend());
  // Well inside the send limit, which would end the slow client's turn.
  clients.pop_back();
  ASSERT_TRUE(Eventually([&] { return ListedCount() == 9; }, 2));
  std::optional<std::vector<Listed>> last;
  while (auto snapshot = slow.Snapshot(500)) last = std::move(snapshot);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->size(), 9u);
}

TEST_F(StatusPipe, TheStopCutsASnapshotTheClientDoesNotTake) {
  std::vector<TestClient> clients = TenListed();
  StatusClient stalled(Path());
  ASSERT_TRUE(StuckInASend());
  // The send limit is kStatusSendLimitMs; the stop does not wait for it.
  const auto begin = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kStatusSendLimitMs / 2));
}

}  // namespace
