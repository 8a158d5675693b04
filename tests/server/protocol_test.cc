// The wire protocol over real sockets, local and TCP, against the test
// server: refused codes, lengths and payloads that break their layouts, the
// order of the checks, error frames, long replies, and connections that end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "engine/versions.h"
#include "server/request_table.h"
#include "request_samples.h"
#include "scratch_dir.h"
#include "server/csession.h"
#include "test_client.h"
#include "test_engine.h"
#include "test_handlers.h"
#include "test_server.h"

namespace {

using namespace zvtest;

constexpr uint32_t kVersion = 0x30000;
enum Transport { kLocal, kTcp };

class Protocol : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void Start() { Start(TestServer::Options()); }
  void Start(TestServer::Options options) {
    if (!options.table) options.table = &TestRequestTable();
    server_ = std::make_unique<TestServer>(Root(), std::move(options));
  }
  // A started server whose sessions are connected (and hold `database`).
  void StartConnected(ZorvikCore::CZORVIK* database = nullptr) {
    Start({.prepare = [database](TestServer::CSESSION& s) {
             s.protocol_version = kVersion;
             s.database = database;
           }});
  }
  TestClient Client() {
    TestClient c = GetParam() == kLocal ? TestClient::Local(server_->PipePath())
                                        : TestClient::Tcp(server_->Port());
    EXPECT_TRUE(c.Connected());
    return c;
  }
  void TearDown() override {
    server_.reset();
    ScratchDir::TearDown();
  }

  std::unique_ptr<TestServer> server_;
};

// The reply to `frame`, which must be {code, 2, status}.
void ExpectStatus(TestClient& c, const std::vector<uint8_t>& frame, int16_t code, int16_t status) {
  c.Send(frame);
  std::optional<WireReply> r = c.Read();
  ASSERT_TRUE(r.has_value()) << "no reply to code " << code;
  EXPECT_EQ(r->code, static_cast<uint16_t>(code));
  EXPECT_EQ(r->length, 2);
  EXPECT_EQ(r->status, status) << "code " << code;
}

std::vector<uint8_t> ConnectFrame(uint32_t version = kVersion) {
  return EncodeRequest(1, {U32(version), Text("user", 34), Text("station", 34), U16(0),
                           Raw("TEST"), U16(0)});
}

void ExpectConnected(TestClient& c) {
  c.Send(ConnectFrame());
  std::optional<WireReply> r = c.Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 1);
  EXPECT_EQ(r->length, 4);
  EXPECT_EQ(r->status, 0);
}

TEST_P(Protocol, ServesEveryTransportButAppleTalk) {
  Start();
  EXPECT_EQ(server_->AdspStatus(), 10047);
  TestClient a = Client();
  TestClient b = Client();
  ExpectConnected(a);
  ExpectConnected(b);
  ExpectStatus(a, ConnectFrame(0x1000A), 1, -2700);
}

TEST_P(Protocol, RefusedCodesConsumeTheirPayload) {
  Start();
  TestClient c = Client();
  for (int16_t code : {0, 2, 100, 113, 200, 32767, -1, -32768}) {
    SCOPED_TRACE(code);
    ExpectStatus(c, EncodeRequest(code, {Raw("payload-of-some-bytes")}), code, -2701);
    ExpectConnected(c);
  }
  server_->Stop();
  EXPECT_EQ(server_->Statuses().back(), 0);
}

TEST_P(Protocol, ChecksRunInOrder) {
  // Code, then connect, then the payload's layout, then the database.
  Start();
  TestClient c = Client();
  ExpectStatus(c, EncodeRequest(2, {}), 2, -2701);
  ExpectStatus(c, EncodeRequest(5, {U16(1)}), 5, -2700);
  // Served before the connect, and silent.
  c.Send(EncodeRequest(42, {}));
  EXPECT_TRUE(c.Quiet(300));
  ExpectConnected(c);
  ExpectStatus(c, EncodeRequest(5, {U16(1)}), 5, -2619);
  ExpectStatus(c, EncodeRequest(5, {U16(1), U16(10)}), 5, -2013);
  ExpectStatus(c, EncodeRequest(3, {Text("base", 260), U16(0)}), 3, -2705);  // no such file
}

TEST_P(Protocol, NegativeAndOversizedLengths) {
  StartConnected();
  TestClient c = Client();
  // A negative length reads no payload: the next head follows at once.
  ExpectStatus(c, EncodeRequestWithLength(1, -1, {}), 1, -2619);
  ExpectStatus(c, EncodeRequestWithLength(4, -32768, {}), 4, 0);  // nothing to close
  ExpectStatus(c, EncodeRequestWithLength(5, -2, {}), 5, -2619);
  // A head longer than its layout: the rest is read whole and ignored.
  ExpectStatus(c, EncodeRequest(5, {U16(1), U16(10), Zeros(3000)}), 5, -2013);
  // The largest payload, a key far over its 128 bytes; a text without its zero.
  ExpectStatus(c, EncodeRequest(7, {U16(9), U16(0), Raw(std::string(32763, 'k'))}), 7, -2619);
  ExpectStatus(c, EncodeRequest(62, {U16(3), Raw(std::string(32765, 't'))}), 62, -2619);
  ExpectStatus(c, EncodeRequest(62, {U16(3), Raw(std::string(32764, 't')), Zeros(1)}), 62, -2013);
}

TEST_P(Protocol, MalformedPayloadsThenValidFrames) {
  // The server's own table: every code reaches the check of its layout and
  // then its missing handler, or its handler (the connect).
  auto engine = std::make_unique<testdb::TestEngine>();
  Start({.table = &ZorvikCore::ZorvikServer::RequestTable(), .prepare = [&](TestServer::CSESSION& s) {
           s.protocol_version = kVersion;
           s.database = engine.get();
         }});
  TestClient c = Client();
  for (const RequestSample& r : RequestSamples()) {
    SCOPED_TRACE(r.code);
    if (!r.malformed.empty()) ExpectStatus(c, EncodeRequest(r.code, r.malformed), r.code, -2619);
    // Served: an open with a database open is refused, a close would end
    // the database the rest need.
    if (r.code == 3) {
      ExpectStatus(c, EncodeRequest(r.code, r.valid), r.code, -2618);
      continue;
    }
    if (r.code == 4) continue;
    if (r.code == 1) {
      c.Send(EncodeRequest(r.code, r.valid));
      std::optional<WireReply> reply = c.Read();
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->status, 0);
      continue;
    }
    // Codes served by now are tested with their handlers.
    if (ZorvikCore::ZorvikServer::RequestTable()[static_cast<size_t>(r.code)].handler) continue;
    ExpectStatus(c, EncodeRequest(r.code, r.valid), r.code, -2701);
  }
  server_.reset();
  EXPECT_EQ(engine->BusyCount(), 0);
}

TEST_P(Protocol, ErrorFramesMapSystemFailures) {
  Start();
  TestClient c = Client();
  ExpectConnected(c);
  struct Case {
    int16_t code, code2, frame;
  };
  const Case cases[] = {
      {-3112, -3112, -2708}, {-3039, -3039, -2708}, {-3019, -3019, -2706}, {-3005, -3005, -2706},
      {-3014, -3014, -2600}, {-3008, -3008, -2600}, {-3004, -3004, -2707}, {-3003, -3003, -2705},
      {-3002, -3002, -2705}, {-2411, -2411, -2411}, {-3087, -3087, -3087},
      // The second code is reported; without one, the engine code.
      {-2500, -2001, -2001}, {1, 0, 1}, {-2430, 0, -2430}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    const uint32_t raised = static_cast<uint16_t>(k.code) << 16 | static_cast<uint16_t>(k.code2);
    ExpectStatus(c, EncodeRequest(17, {U32(raised)}), 17, k.frame);
  }
  // What ReceiveRequest answered: the reported code, before the mapping.
  server_->Stop();
  std::vector<int16_t> statuses = server_->Statuses();
  ASSERT_EQ(statuses.size(), 1 + std::size(cases));
  EXPECT_EQ(statuses[1], -3112);
  EXPECT_EQ(statuses[12], -2001);
  EXPECT_EQ(statuses[13], 1);
}

TEST_P(Protocol, RequestsThatComeTogetherOrInPiecesAreServedInOrder) {
  // Short frames, one over the server's read buffer, and a frame whose head
  // ends where a piece does: each reply belongs to its own request.
  StartConnected();
  struct Frame {
    std::vector<uint8_t> bytes;
    int16_t code, status;
  };
  const std::vector<Frame> frames = {
      {EncodeRequest(5, {U16(1), U16(10)}), 5, -2013},
      {EncodeRequest(5, {U16(1)}), 5, -2619},
      {EncodeRequest(5, {U16(1), U16(10), Zeros(3000)}), 5, -2013},
      {EncodeRequest(7, {U16(9), U16(0), Raw(std::string(9000, 'k'))}), 7, -2619},
      {EncodeRequest(4, {}), 4, 0},
      {EncodeRequest(5, {U16(1), U16(10)}), 5, -2013},
  };
  std::vector<uint8_t> stream;
  for (const Frame& f : frames) stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
  for (size_t piece : {stream.size(), size_t{1}, size_t{4}, size_t{4097}}) {
    SCOPED_TRACE(piece);
    TestClient c = Client();
    for (size_t at = 0; at < stream.size(); at += piece)
      c.Send(std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + piece))));
    for (const Frame& f : frames) {
      std::optional<WireReply> r = c.Read();
      ASSERT_TRUE(r.has_value()) << "no reply to code " << f.code;
      EXPECT_EQ(r->code, static_cast<uint16_t>(f.code));
      EXPECT_EQ(r->length, 2);
      EXPECT_EQ(r->status, f.status);
    }
    EXPECT_TRUE(c.Quiet(50));
  }
}

TEST_P(Protocol, LongRepliesComeWhole) {
  Start();
  TestClient c = Client();
  ExpectConnected(c);
  for (uint32_t total : {6u, 4095u, 4096u, 4097u, 10000u, 8192u, 6u}) {
    SCOPED_TRACE(total);
    std::optional<WireReply> r = c.Call(50, {U32(total)});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, 50);
    EXPECT_EQ(r->length, total - 4);
    ASSERT_EQ(r->payload.size(), total - 6);
    for (size_t i = 0; i < r->payload.size(); ++i)
      if (r->payload[i] != LongReplyByte(i + 6)) FAIL() << "byte " << i + 6;
  }
}

TEST_P(Protocol, TheCallBracketIsLeftAfterEveryRequest) {
  auto engine = std::make_unique<testdb::TestEngine>();
  StartConnected(engine.get());
  TestClient c = Client();
  std::optional<WireReply> r = c.Call(16, {});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->payload.size(), 2u);
  EXPECT_EQ(BigU16(r->payload.data()), 1);  // entered while the handler runs
  ExpectStatus(c, EncodeRequest(49, {}), 49, -2411);
  ExpectStatus(c, EncodeRequest(17, {U32(0xF6290000)}), 17, -2519);
  ExpectStatus(c, EncodeRequest(5, {U16(0)}), 5, -2619);
  r = c.Call(16, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(BigU16(r->payload.data()), 1);
  server_.reset();
  EXPECT_EQ(engine->BusyCount(), 0);
}

TEST_P(Protocol, AClosingDatabaseRefusesTheCall) {
  auto engine = std::make_unique<testdb::TestEngine>();
  engine->SetClosing(true);
  StartConnected(engine.get());
  TestClient c = Client();
  ExpectStatus(c, EncodeRequest(16, {}), 16, -2500);
  ExpectStatus(c, EncodeRequest(2, {}), 2, -2701);
  server_.reset();
  engine->SetClosing(false);
  EXPECT_EQ(engine->BusyCount(), 0);
}

TEST_P(Protocol, AClosingPeerEndsItsSession) {
  const int16_t end_code = GetParam() == kLocal ? -3109 : 10057;
  auto engine = std::make_unique<testdb::TestEngine>();
  std::atomic<bool> with_database = false;
  Start({.prepare = [&](TestServer::CSESSION& s) {
           s.protocol_version = kVersion;
           if (with_database) s.database = engine.get();
         }});
  {
    TestClient c = Client();
    ExpectStatus(c, EncodeRequest(5, {U16(1)}), 5, -2619);
  }
  {
    // A payload cut short by the close.
    TestClient c = Client();
    c.Send(EncodeRequestWithLength(6, 20, {0, 1, 0, 2}));
  }
  std::vector<TestServer::End> ends;
  ASSERT_TRUE(server_->WaitForEnds(2, &ends));
  for (const TestServer::End& e : ends) {
    EXPECT_EQ(e.code, end_code);
    EXPECT_EQ(e.kind, 2);
  }
  with_database = true;
  { TestClient c = Client(); }
  ASSERT_TRUE(server_->WaitForEnds(3, &ends));
  EXPECT_EQ(ends[2].code, end_code);
  EXPECT_EQ(ends[2].kind, 100);
  server_.reset();
}

TEST_P(Protocol, ADisconnectWakesABlockedRead) {
  Start();
  TestClient c = Client();
  ExpectConnected(c);
  // The session thread now waits in its read of the next head.
  auto stopped = std::async(std::launch::async, [&] { server_->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(c.SeesEnd());
  std::vector<TestServer::End> ends;
  ASSERT_TRUE(server_->WaitForEnds(1, &ends));
  EXPECT_EQ(ends[0].code, GetParam() == kLocal ? -3109 : 10057);
}

TEST_P(Protocol, ABrokenConnectionEndsTheSessionWithoutAFrame) {
  // A handler that meets a broken connection ends its session: a crash with
  // a database open, except when the pipe is not connected.
  auto engine = std::make_unique<testdb::TestEngine>();
  StartConnected(engine.get());
  struct Case {
    int16_t code;
    int16_t kind;
  };
  const Case cases[] = {{10054, 100}, {10053, 100}, {-3109, 100}, {-3233, 2}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].code);
    TestClient c = Client();
    const uint32_t raised = static_cast<uint16_t>(cases[i].code) << 16 |
                            static_cast<uint16_t>(cases[i].code);
    c.Send(EncodeRequest(17, {U32(raised)}));
    EXPECT_TRUE(c.SeesEnd());
    std::vector<TestServer::End> ends;
    ASSERT_TRUE(server_->WaitForEnds(i + 1, &ends));
    EXPECT_EQ(ends[i].code, cases[i].code);
    EXPECT_EQ(ends[i].kind, cases[i].kind);
  }
  server_.reset();
  EXPECT_EQ(engine->BusyCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, Protocol, ::testing::Values(kLocal, kTcp),
                         [](const auto& info) { return info.param == kLocal ? "Local" : "Tcp"; });

}  // namespace
