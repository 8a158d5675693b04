// Lock waits over real sockets, local and TCP: the rules' scripts played by
// clients (a wait is its -2703 frame, then the grant), a client's 4 bytes
// cancelling a wait, a client that closes while it waits, and one that
// never reads; the status socket showing a session that waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "lock_fixture.h"
#include "lock_script.h"
#include "scratch_dir.h"
#include "server/request_table.h"
#include "server/csession.h"
#include "server/server_state.h"
#include "status_client.h"
#include "test_client.h"
#include "test_handlers.h"
#include "test_server.h"

namespace {

using namespace zvtest;

constexpr uint32_t kVersion = 0x30000;

const ZorvikCore::ZorvikServer::REQUESTTABLE& LocksTable() {
  static const ZorvikCore::ZorvikServer::REQUESTTABLE table = [] {
    ZorvikCore::ZorvikServer::REQUESTTABLE t = ZorvikCore::ZorvikServer::RequestTable();
    AddBaseLockRequest(t);
    return t;
  }();
  return table;
}
constexpr int16_t kWaiting = -2703, kRefused = -2500;
enum Transport { kLocal, kTcp };

class LockWaitsOverSockets : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    tables_ = std::make_unique<LockFixture>(3, 0);
    CZVSERVER* server = &tables_->server();
    TestServer::Options options;
    options.table = &LocksTable();
    options.prepare = [server](TestServer::CSESSION& s) {
      s.protocol_version = kVersion;
      s.database = server;
      {
        // What the open of a database sets, for the status socket.
        platform::CSYNCWAITER hold(ZorvikCore::ZorvikServer::GetServerState()->Sessions().Mutex(), 1);
        std::strcpy(s.open_file_name.data(), "locks.zv");
      }
      server->AllocSessionFileLocks(s);
      server->ResetSessionBaseLocks(s);
    };
    server_ = std::make_unique<TestServer>(Root(), std::move(options));
  }
  void TearDown() override {
    clients_.clear();
    server_.reset();
    tables_.reset();
    dropped_ = 0;
    ScratchDir::TearDown();
  }
  TestClient& Client(size_t who) {
    while (clients_.size() <= who) clients_.push_back(nullptr);
    if (!clients_[who]) {
      clients_[who] = std::make_unique<TestClient>(GetParam() == kLocal ? TestClient::Local(server_->PipePath())
                                                                        : TestClient::Tcp(server_->Port()));
      EXPECT_TRUE(clients_[who]->Connected());
    }
    return *clients_[who];
  }
  // Ends a client's session and waits until the server has torn it down.
  void Drop(size_t who) {
    clients_[who]->Close();
    clients_[who].reset();
    ++dropped_;
    EXPECT_TRUE(server_->WaitForEnds(dropped_));
  }

  std::unique_ptr<LockFixture> tables_;
  std::unique_ptr<TestServer> server_;
  std::vector<std::unique_ptr<TestClient>> clients_;
  size_t dropped_ = 0;
};

std::vector<uint8_t> Frame(const LockStep& st) {
  switch (st.op) {
    case kLockFile: return EncodeRequest(30, {U16(static_cast<uint16_t>(st.a)), U16(static_cast<uint16_t>(st.b))});
    case kUnlockFile: return EncodeRequest(31, {U16(static_cast<uint16_t>(st.a)), U16(static_cast<uint16_t>(st.b))});
    case kLockBase: return EncodeRequest(kBaseLockCode, {U16(1), U16(static_cast<uint16_t>(st.b))});
    case kUnlockBase: return EncodeRequest(kBaseLockCode, {U16(0), U16(static_cast<uint16_t>(st.b))});
    case kLockRecord:
    case kUnlockRecord:
      return EncodeRequest(st.op == kLockRecord ? 32 : 33,
                           {U16(static_cast<uint16_t>(st.a)), U16(static_cast<uint16_t>(st.b)), U32(st.pos)});
    case kLockVrac: return EncodeRequest(34, {U16(static_cast<uint16_t>(st.a)), U16(3)});
    case kUnlockVrac: return EncodeRequest(35, {U16(static_cast<uint16_t>(st.a)), U16(3)});
    // Modes 2 and 3 of a file and records have a question of their own.
    case kIsFile:
      if (st.b != 2 && st.b != 3) return {};
      return EncodeRequest(st.b == 2 ? 36 : 37, {U16(static_cast<uint16_t>(st.a))});
    case kIsRecord: return EncodeRequest(38, {U16(static_cast<uint16_t>(st.a)), U32(st.pos)});
    default: return {};
  }
}

uint16_t CodeOf(const std::vector<uint8_t>& frame) { return BigU16(frame.data()); }

// Codes 30 (modes 2 and 3) and 32 give their scoped mode 0 back just after
// the reply: the next request of the same session is served only once they
// have, so a round trip settles it before another client goes on.
void Settle(TestClient& c) {
  std::optional<WireReply> r = c.Call(36, {U16(0)});
  EXPECT_TRUE(r && r->code == 36 && r->status == 0);
}

// {code, 2, status} within the time, or what came instead.
std::string Expect(TestClient& c, uint16_t code, int16_t status, int ms = 2000) {
  std::optional<WireReply> r = c.Read(ms);
  if (!r) return "no reply";
  if (r->code != code || r->length != 2 || r->status != status)
    return "reply {" + std::to_string(r->code) + ", " + std::to_string(r->length) + ", " +
           std::to_string(r->status) + "}, not {" + std::to_string(code) + ", 2, " + std::to_string(status) + "}";
  return {};
}

TEST_P(LockWaitsOverSockets, EveryRuleScriptPlayedByClients) {
  for (const ScriptCase& sc : LockRuleCases()) {
    // Code 30 in modes 2 and 3 first takes the file in mode 0, so it waits
    // beside another's mode 1 where the lock operation alone does not (the
    // requests' own cases show it).
    if (std::string(sc.name) == "DeferredLocksNeverConflict") continue;
    SCOPED_TRACE(sc.name);
    TearDown();
    SetUp();
    std::map<int, uint16_t> waiting;  // client -> code of its waiting request
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      const LockStep& st = sc.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const auto who = static_cast<size_t>(st.who);
      if (st.op >= kIsFile && st.op <= kIsBase) {
        const std::vector<uint8_t> question = Frame(st);
        if (question.empty()) continue;
        Client(who).Send(question);
        std::optional<WireReply> r = Client(who).Read(2000);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->code, CodeOf(question));
        EXPECT_EQ(r->length, 4);
        EXPECT_EQ(r->status, 0);
        if (r->payload.size() == 2) {
          EXPECT_EQ(BigU16(r->payload.data()), st.expect);
        }
        continue;
      }
      if (st.op == kReleaseAll) {
        // The session ends: the server gives everything back.
        ASSERT_FALSE(waiting.count(st.who));
        Drop(who);
        continue;
      }
      if (st.op == kStillWaits) {
        EXPECT_TRUE(Client(who).Quiet(50));
        continue;
      }
      if (st.op == kCancel || st.op == kGranted) {
        ASSERT_TRUE(waiting.count(st.who));
        // Any 4 bytes cancel the wait and are not served.
        if (st.op == kCancel) Client(who).Send(EncodeRequest(16, {}));
        EXPECT_EQ(Expect(Client(who), waiting[st.who], static_cast<int16_t>(st.expect), 1000), "");
        if (st.op == kCancel) {
          EXPECT_TRUE(Client(who).Quiet(50));
        }
        Settle(Client(who));
        waiting.erase(st.who);
        continue;
      }
      const std::vector<uint8_t> frame = Frame(st);
      Client(who).Send(frame);
      if (st.expect == kWaits) {
        // The client hears once that its request waits.
        EXPECT_EQ(Expect(Client(who), CodeOf(frame), kWaiting), "");
        waiting[st.who] = CodeOf(frame);
      } else {
        EXPECT_EQ(Expect(Client(who), CodeOf(frame), static_cast<int16_t>(st.expect)), "");
        Settle(Client(who));
      }
    }
    for (const auto& [who, code] : waiting) {
      Client(static_cast<size_t>(who)).Send(EncodeRequest(16, {}));
      EXPECT_EQ(Expect(Client(static_cast<size_t>(who)), code, kRefused), "");
    }
  }
}

TEST_P(LockWaitsOverSockets, AWaitingSessionIsShownWaitingOnTheStatusSocket) {
  StatusClient monitor(server_->StatusPath());
  ASSERT_TRUE(monitor.Snapshot().has_value());
  // Snapshots until one shows the states wanted.
  auto sees = [&](std::vector<uint16_t> states) {
    for (int i = 0; i < 100; ++i) {
      std::optional<std::vector<Listed>> s = monitor.Snapshot(100);
      if (!s) continue;
      std::vector<uint16_t> got;
      for (const Listed& l : *s) got.push_back(l.state);
      if (got == states) return true;
    }
    return false;
  };
  Client(0).Send(Frame({0, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(0), 30, 0), "");
  Client(1).Send(Frame({1, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(1), 30, kWaiting), "");
  EXPECT_TRUE(sees({1, 2}));
  Client(0).Send(Frame({0, kUnlockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(0), 31, 0), "");
  ASSERT_EQ(Expect(Client(1), 30, 0, 1000), "");
  EXPECT_TRUE(sees({1, 1}));
}

TEST_P(LockWaitsOverSockets, AWaitTellsItsClientOnceAndWaitsAgainWithoutASecondFrame) {
  Client(0).Send(Frame({0, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(0), 30, 0), "");
  Client(1).Send(Frame({1, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(1), 30, kWaiting), "");
  // Client 2's session takes the file between the wake-up and client 1's
  // test again: both in one step under the table mutex.
  Client(2).Send(Frame({2, kLockFile, 2, 2}));
  ASSERT_EQ(Expect(Client(2), 30, 0), "");
  CZVSERVER& tables = tables_->server();
  tables.LockFileLockTable();
  CSESSION* first = tables.LockSession(tables.FileLocks()[0].ex_holders);
  CSESSION* third = tables.LockSession(tables.FileLocks()[2].dl_holders);
  if (first && third) {
    tables.SrvUnlockFile(*first, 0, 1);
    tables.SrvLockFile(*third, 0, 0);
  }
  tables.UnlockFileLockTable();
  ASSERT_TRUE(first && third);
  EXPECT_TRUE(Client(1).Quiet(100));
  Client(2).Send(Frame({2, kUnlockFile, 0, 0}));
  EXPECT_EQ(Expect(Client(2), 31, 0), "");
  EXPECT_EQ(Expect(Client(1), 30, 0, 1000), "");
  // Nothing was left pending: the next request is served as usual.
  Client(1).Send(Frame({1, kUnlockFile, 0, 1}));
  EXPECT_EQ(Expect(Client(1), 31, 0), "");
}

TEST_P(LockWaitsOverSockets, ACancelSentWithItsRequestEndsTheWaitAtOnce) {
  Client(0).Send(Frame({0, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(0), 30, 0), "");
  // The request and the 4 bytes that cancel it in one piece: the server has
  // the cancel in hand before the wait begins.
  std::vector<uint8_t> both = Frame({1, kLockFile, 0, 1});
  const std::vector<uint8_t> cancel = EncodeRequest(16, {});
  both.insert(both.end(), cancel.begin(), cancel.end());
  Client(1).Send(both);
  EXPECT_EQ(Expect(Client(1), 30, kWaiting), "");
  EXPECT_EQ(Expect(Client(1), 30, kRefused, 1000), "");
  // The cancel was not served, and the session goes on.
  EXPECT_TRUE(Client(1).Quiet(100));
  Client(1).Send(Frame({1, kLockFile, 1, 1}));
  EXPECT_EQ(Expect(Client(1), 30, 0), "");
  Client(0).Send(Frame({0, kUnlockFile, 0, 1}));
  EXPECT_EQ(Expect(Client(0), 31, 0), "");
}

TEST_P(LockWaitsOverSockets, AClientClosingInAWaitEndsItsSessionAndFreesItsLocks) {
  Client(0).Send(Frame({0, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(0), 30, 0), "");
  Client(1).Send(Frame({1, kLockFile, 1, 1}));
  ASSERT_EQ(Expect(Client(1), 30, 0), "");
  Client(1).Send(Frame({1, kLockFile, 0, 0}));
  ASSERT_EQ(Expect(Client(1), 30, kWaiting), "");
  Client(2).Send(Frame({2, kLockFile, 1, 0}));
  ASSERT_EQ(Expect(Client(2), 30, kWaiting), "");
  Drop(1);
  // Its EX of file 1 went with it, and it left the queue of file 0.
  EXPECT_EQ(Expect(Client(2), 30, 0, 1000), "");
  Client(0).Send(Frame({0, kUnlockFile, 0, 1}));
  EXPECT_EQ(Expect(Client(0), 31, 0), "");
  Client(3).Send(Frame({3, kLockFile, 0, 1}));
  EXPECT_EQ(Expect(Client(3), 30, 0), "");
}

TEST_P(LockWaitsOverSockets, AClientThatNeverReadsStopsNobodyElse) {
  Client(0).Send(Frame({0, kLockFile, 0, 1}));
  ASSERT_EQ(Expect(Client(0), 30, 0), "");
  // Client 1 asks and never reads what it is told.
  Client(1).Send(Frame({1, kLockFile, 0, 0}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int round = 0; round < 20; ++round) {
    for (size_t who : {2, 3}) {
      const auto file = static_cast<int16_t>(who - 1);
      Client(who).Send(Frame({0, kLockFile, file, 1}));
      ASSERT_EQ(Expect(Client(who), 30, 0), "");
      Client(who).Send(Frame({0, kUnlockFile, file, 1}));
      ASSERT_EQ(Expect(Client(who), 31, 0), "");
    }
  }
  Client(0).Send(Frame({0, kUnlockFile, 0, 1}));
  EXPECT_EQ(Expect(Client(0), 31, 0), "");
  // All it was told is there in order: the wait, then the grant.
  EXPECT_EQ(Expect(Client(1), 30, kWaiting), "");
  EXPECT_EQ(Expect(Client(1), 30, 0), "");
}

TEST_P(LockWaitsOverSockets, TheEndOfTheStreamInAWaitIsABrokenConnection) {
  Client(0).Send(Frame({0, kLockBase, 0, 1}));
  ASSERT_EQ(Expect(Client(0), kBaseLockCode, 0), "");
  Client(1).Send(Frame({1, kLockBase, 0, 0}));
  ASSERT_EQ(Expect(Client(1), kBaseLockCode, kWaiting), "");
  Drop(1);
  std::vector<TestServer::End> ends;
  ASSERT_TRUE(server_->WaitForEnds(1, &ends));
  EXPECT_EQ(ends[0].code, GetParam() == kLocal ? -3109 : 10057);
  tables_->server().LockBaseLockTable();
  EXPECT_EQ(tables_->server().BaseLock().sh_waiters, -1);
  tables_->server().UnlockBaseLockTable();
}

INSTANTIATE_TEST_SUITE_P(Transports, LockWaitsOverSockets, ::testing::Values(kLocal, kTcp),
                         [](const auto& info) { return info.param == kLocal ? "Local" : "Tcp"; });

}  // namespace
