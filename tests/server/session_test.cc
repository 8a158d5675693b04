// Sessions over real sockets: the connect in every protocol version, what
// a session is before its connect, the identity of a client on each
// transport, the session slots, and the end of a session that holds a
// database.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/index_cache.h"
#include "foundation/guarded.h"
#include "platform/accounts.h"
#include "scratch_dir.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/server_state.h"
#include "test_client.h"
#include "test_engine.h"
#include "test_handlers.h"
#include "test_server.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace zvtest;

enum Transport { kLocal, kTcp };

// The protocol versions a server accepts, and the ones that announce the
// connect without the creator code.
constexpr uint32_t kAccepted[] = {0x10000, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005,
                                  0x10006, 0x10007, 0x10008, 0x10009, 0x10010, 0x10020,
                                  0x20000, 0x20001, 0x30000};
// A refused number such as 0x1000A lies outside this range, so ConnectFrame gives it the full
// layout.
bool OldConnect(uint32_t v) { return v >= 0x10000 && v <= 0x10009; }

// A connect in the layout of its version: the full one ends in the ignored
// word, the creator and another ignored word; the old one maybe in one
// ignored word.
std::vector<uint8_t> ConnectFrame(uint32_t version, const std::string& user = "user",
                                  const std::string& station = "station",
                                  const std::string& creator = "TEST", bool old_tail = true) {
  // The version and the two names take 4 + 34 + 34 = 72 bytes, which is already a whole old
  // connect; the optional word makes it 74.
  std::vector<WireField> f = {U32(version), Text(user, 34), Text(station, 34)};
  if (!OldConnect(version)) {
    f.insert(f.end(), {U16(0), Raw(creator), U16(0)});
  } else if (old_tail) {
    f.push_back(U16(0));
  }
  return EncodeRequest(1, f);
}

struct Who {
  std::string user, station;
  uint32_t uid, gid, creator, version;
  uint16_t slot;
};

// The length is bounded by n, so a field filled to its last byte without a zero is still read
// within its limits.
std::string CString(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

// Gives nothing when no reply comes, when the status is not 0 (a session before its connect
// answers -2700) or when the size is wrong. A value therefore also proves that the session is
// connected.
std::optional<Who> AskWho(TestClient& c) {
  std::optional<WireReply> r = c.Call(65, {});
  if (!r || r->status != 0 || r->payload.size() != kWhoAmISize) return std::nullopt;
  const uint8_t* p = r->payload.data();
  // The braces fill Who in the order of its declaration, so the two must change together. The
  // names are at 0 and 34, the four big-endian words at 68, 72, 76 and 80, and the slot at 84.
  return Who{CString(p, 34),      CString(p + 34, 34), BigU32(p + 68), BigU32(p + 72),
             BigU32(p + 76),      BigU32(p + 80),      BigU16(p + 84)};
}

// TEST_P cases run once for each transport. TEST_F cases on this fixture have no parameter, so
// they must make their TestClient themselves: Client() reads GetParam().
class Sessions : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void Start(TestServer::Options options = {}) {
    if (!options.table) options.table = &TestRequestTable();
    server_ = std::make_unique<TestServer>(Root(), std::move(options));
  }
  TestClient Client() {
    TestClient c = GetParam() == kLocal ? TestClient::Local(server_->PipePath())
                                        : TestClient::Tcp(server_->Port());
    EXPECT_TRUE(c.Connected());
    return c;
  }
  // The status of the reply to `frame`.
  static std::optional<WireReply> Send(TestClient& c, const std::vector<uint8_t>& frame) {
    c.Send(frame);
    return c.Read();
  }
  static void ExpectStatus(TestClient& c, const std::vector<uint8_t>& frame, int16_t code,
                           int16_t status) {
    std::optional<WireReply> r = Send(c, frame);
    // A fatal failure here leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(r.has_value()) << "no reply to code " << code;
    EXPECT_EQ(r->code, static_cast<uint16_t>(code));
    EXPECT_EQ(r->length, 2);
    EXPECT_EQ(r->status, status) << "code " << code;
  }
  // A connect answered {1, 4, 0, slot}; the slot.
  static std::optional<uint16_t> Connect(TestClient& c, const std::vector<uint8_t>& frame) {
    // The length counts the two status bytes as well as the payload, so 4 means a status and a
    // two-byte slot. A refused connect records failures and gives no slot.
    std::optional<WireReply> r = Send(c, frame);
    if (!r) return std::nullopt;
    EXPECT_EQ(r->code, 1);
    EXPECT_EQ(r->length, 4);
    EXPECT_EQ(r->status, 0);
    if (r->status != 0 || r->payload.size() != 2) return std::nullopt;
    return BigU16(r->payload.data());
  }
  void TearDown() override {
    // The server was started on the scratch directory, so it has to be gone before the directory
    // is removed. A test that has already reset it loses nothing, as a second reset does nothing.
    server_.reset();
    ScratchDir::TearDown();
  }

  std::unique_ptr<TestServer> server_;
};

TEST_P(Sessions, EveryAcceptedVersionConnectsAndOthersAreRefused) {
  Start();
  TestClient c = Client();
  // One client sends all the connects in turn. That works because no database is open, so each
  // connect may change the version of the same session.
  for (uint32_t v : kAccepted) {
    SCOPED_TRACE(v);
    std::optional<uint16_t> slot = Connect(c, ConnectFrame(v));
    ASSERT_TRUE(slot.has_value());
    std::optional<Who> who = AskWho(c);
    ASSERT_TRUE(who.has_value());
    EXPECT_EQ(who->version, v);
    EXPECT_EQ(who->slot, *slot);
    EXPECT_EQ(who->creator, OldConnect(v) ? 0x3F3F3F3Fu : 0x54455354u);  // "????" or "TEST"
  }
  // The first client is connected by now and would answer request 65. Only a new one can show that
  // a refused version leaves a session unconnected.
  TestClient fresh = Client();
  // 0x1000A, 0x10011 and 0x30001 each come just after an accepted version, so a test for a range
  // instead of the exact numbers would let one through.
  for (uint32_t v : {0u, 0x1000Au, 0x30001u, 0x10011u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(v);
    ExpectStatus(fresh, ConnectFrame(v), 1, -2700);
    // Still not connected.
    ExpectStatus(fresh, EncodeRequest(65, {}), 65, -2700);
  }
}

TEST_P(Sessions, TheOldLayoutTakesBothHeadLengths) {
  Start();
  TestClient c = Client();
  for (bool tail : {false, true}) {
    SCOPED_TRACE(tail);
    const std::vector<uint8_t> frame = ConnectFrame(0x10005, "u", "s", "", tail);
    // Bytes 2 and 3 of a request hold the length of its head. Checking them first makes sure that
    // the two frames really differ in length.
    ASSERT_EQ(BigU16(frame.data() + 2), tail ? 74 : 72);
    ASSERT_TRUE(Connect(c, frame).has_value());
  }
  // Shorter than either, or a full-layout version without its creator.
  ExpectStatus(c, EncodeRequest(1, {U32(0x10005), Text("u", 34), Text("s", 30)}), 1, -2619);
  // These heads are 4 + 34 + 34 + 2 = 74 bytes long, which 0x10005 accepts. The length is
  // therefore judged by the version, not by a common minimum.
  for (uint32_t v : {0x10010u, 0x30000u})
    ExpectStatus(c, EncodeRequest(1, {U32(v), Text("u", 34), Text("s", 34), U16(0)}), 1, -2619);
  EXPECT_TRUE(AskWho(c).has_value());  // the session goes on
}

TEST_P(Sessions, NothingButTheConnectIsServedBeforeOne) {
  Start();
  TestClient c = Client();
  const std::vector<uint8_t> requests[] = {
      EncodeRequest(3, {Text("base", 260), U16(0)}),
      EncodeRequest(5, {U16(1), U16(10)}),
      EncodeRequest(40, {}),
      EncodeRequest(112, {}),
  };
  // The second round comes after a refused connect, so it would catch one that left the session
  // half connected.
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<uint8_t>& frame : requests) {
      const int16_t code = static_cast<int16_t>(BigU16(frame.data()));
      ExpectStatus(c, frame, code, -2700);
    }
    // A failed connect changes nothing.
    ExpectStatus(c, ConnectFrame(0x1000A), 1, -2700);
  }
}

TEST_P(Sessions, ASecondConnectWithoutADatabaseRenewsEverything) {
  Start();
  TestClient c = Client();
  ASSERT_TRUE(Connect(c, ConnectFrame(0x30000, "first", "one", "AAAA")).has_value());
  ASSERT_TRUE(Connect(c, ConnectFrame(0x10004, "second", "two")).has_value());
  std::optional<Who> who = AskWho(c);
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->user, "second");
  EXPECT_EQ(who->station, "two");
  EXPECT_EQ(who->version, 0x10004u);
  EXPECT_EQ(who->creator, 0x3F3F3F3Fu);
}

TEST_P(Sessions, WithADatabaseOpenTheVersionStays) {
  auto engine = std::make_unique<testdb::TestEngine>();
  // The hook sets the version and the database directly, so the session counts as connected
  // without having sent a connect. This is why its user is still empty after the refused one
  // below.
  Start({.prepare = [&](TestServer::CSESSION& s) {
           s.protocol_version = 0x30000;
           s.database = engine.get();
         }});
  TestClient c = Client();
  ExpectStatus(c, ConnectFrame(0x20001, "other"), 1, -2618);
  std::optional<Who> who = AskWho(c);
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->version, 0x30000u);
  EXPECT_EQ(who->user, "");
  // The same version renews the names and the creator.
  ASSERT_TRUE(Connect(c, ConnectFrame(0x30000, "again", "there", "BBBB")).has_value());
  who = AskWho(c);
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->user, "again");
  EXPECT_EQ(who->creator, 0x42424242u);
  // The session holds a bare pointer to the engine, a local that dies before TearDown runs. The
  // server must therefore end here, while the engine still exists.
  server_.reset();
}

TEST_P(Sessions, NamesAreTranslatedAndCut) {
  Start();
  TestClient c = Client();
  // 0x8E is e acute in the Macintosh set; the fields carry no zero.
  const std::string user = "Ren\x8E" + std::string(30, 'u');
  ASSERT_TRUE(Connect(c, ConnectFrame(0x30000, user, std::string(34, 's'))).has_value());
  std::optional<Who> who = AskWho(c);
  ASSERT_TRUE(who.has_value());
  // The user sent is 4 + 30 = 34 bytes and fills its field. One byte goes to the closing zero, so
  // 33 characters remain: the four of the name and 29 of the 30 letters.
  EXPECT_EQ(who->user, "Ren\xE9" + std::string(29, 'u'));
  EXPECT_EQ(who->station, std::string(33, 's'));
}

INSTANTIATE_TEST_SUITE_P(Transports, Sessions, ::testing::Values(kLocal, kTcp),
                         [](const auto& info) { return info.param == kLocal ? "Local" : "Tcp"; });

// --- Identities

class Identities : public Sessions {};

TEST_F(Identities, ATcpNameIsALabelAndTheSessionRunsAsTheGuest) {
  Start();
  uint32_t guest_uid = 0, guest_gid = 0;
  int err = 0;
  ASSERT_TRUE(platform::LookupAccount("nobody", &guest_uid, &guest_gid, &err));
  struct Case {
    std::string sent, shown;
  };
  // The first case claims a privileged name and gets it back as text, while the ids stay the
  // guest's. The second shows the name given to a client that sends none.
  for (const Case& k : {Case{"root", "root"}, Case{"", "Invit\xE9"}}) {
    SCOPED_TRACE(k.sent);
    TestClient c = TestClient::Tcp(server_->Port());
    ASSERT_TRUE(Connect(c, ConnectFrame(0x30000, k.sent)).has_value());
    std::optional<Who> who = AskWho(c);
    ASSERT_TRUE(who.has_value());
    EXPECT_EQ(who->user, k.shown);
    EXPECT_EQ(who->uid, guest_uid);
    EXPECT_EQ(who->gid, guest_gid);
  }
}

TEST_F(Identities, AGuestThatNamesNoAccountFailsTheConnectOnly) {
  TestServer::Options options;
  options.guest_user = "no-such-account-zv";
  Start(options);
  TestClient c = TestClient::Tcp(server_->Port());
  ExpectStatus(c, ConnectFrame(0x30000, "x"), 1, -4332);
  // An answer of -2700 shows two things: the connection outlived the failed connect, and the
  // session is still unconnected.
  ExpectStatus(c, EncodeRequest(65, {}), 65, -2700);
  // The local socket needs no guest.
  TestClient local = TestClient::Local(server_->PipePath());
  ASSERT_TRUE(Connect(local, ConnectFrame(0x30000, "x")).has_value());
}

TEST_F(Identities, ALocalClientIsItsOwnUser) {
  Start();
  TestClient c = TestClient::Local(server_->PipePath());
  ASSERT_TRUE(Connect(c, ConnectFrame(0x30000, "somebody-else")).has_value());
  std::optional<Who> who = AskWho(c);
  ASSERT_TRUE(who.has_value());
  // Client and server share this process, so the ids expected are the test's own, whatever name
  // was sent.
  EXPECT_EQ(who->uid, ::getuid());
  EXPECT_EQ(who->gid, ::getgid());
  EXPECT_EQ(who->user, "somebody-else");
}

// A child that took the account `uid` connects over the local socket and
// asks who it is; it answers by its exit status.
int ChildAsUser(const std::string& path, uint32_t uid, uint32_t gid) {
  // Both frames are built before the fork. The server's threads do not exist in the child, and a
  // lock one of them held, such as the allocator's, would stay locked there.
  const std::vector<uint8_t> connect = ConnectFrame(0x30000, "root");
  const std::vector<uint8_t> who = EncodeRequest(65, {});
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Each failing step has its own exit status, from 10 to 14, and _exit keeps the child
    // out of the test framework's cleanup.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts as zeros and the last byte is not copied into, so the path always ends in
    // a zero.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    // Code, length and status take 6 bytes before the payload. The connect's reply is thus 6 + 2 =
    // 8 bytes, and the ids of the second reply lie at 6 + 68 and 6 + 72.
    uint8_t reply[6 + kWhoAmISize];
    auto read_all = [&](size_t n) {
      // A stream may deliver a reply in pieces, so the loop reads until n bytes have come. Each
      // call starts again at the front of the buffer.
      for (size_t got = 0; got < n;) {
        const ssize_t r = ::read(fd, reply + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
      }
      return true;
    };
    if (::write(fd, connect.data(), connect.size()) != static_cast<ssize_t>(connect.size()) ||
        !read_all(8))
      ::_exit(12);
    if (::write(fd, who.data(), who.size()) != static_cast<ssize_t>(who.size()) ||
        !read_all(sizeof reply))
      ::_exit(13);
    ::_exit(BigU32(reply + 6 + 68) == uid && BigU32(reply + 6 + 72) == gid ? 0 : 14);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Identities, AnotherProcessOfAnotherUserIsThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user needs root";
  Start();
  uint32_t uid = 0, gid = 0;
  int err = 0;
  ASSERT_TRUE(platform::LookupAccount("nobody", &uid, &gid, &err));
  // Let that user reach the socket.
  for (std::filesystem::path p = server_->PipePath(); p != p.root_path(); p = p.parent_path())
    if (p.string().rfind(Root(), 0) == 0 || p == server_->PipePath())
      ::chmod(p.c_str(), 0777);
  EXPECT_EQ(ChildAsUser(server_->PipePath(), uid, gid), 0);
}

// --- Slots

TEST_F(Sessions, ClientsFillTheFreeSlotsLowestFirst) {
  Start();
  // The two endpoints took slots 0 and 1.
  std::vector<TestClient> clients;
  // The vector keeps every connection open, so no slot comes free during the loop. Client i gets
  // slot i + 2, and the 255 clients end at slot 256.
  for (uint16_t expected = 2; expected < 257; ++expected) {
    clients.push_back(TestClient::Tcp(server_->Port()));
    std::optional<uint16_t> slot = Connect(clients.back(), ConnectFrame(0x30000));
    ASSERT_TRUE(slot.has_value());
    ASSERT_EQ(*slot, expected);
  }
  TestClient over = TestClient::Tcp(server_->Port());
  EXPECT_TRUE(over.SeesEnd());
  EXPECT_EQ(server_->Refused(), 1u);
  // Slots 40 and 7 freed: the next clients get 7, then 40.
  clients[38].Close();
  clients[5].Close();
  // A slot comes free when its session ends on the server, not when the client closes. Without
  // this wait the next client could find the table still full.
  ASSERT_TRUE(server_->WaitForEnds(2));
  for (uint16_t expected : {7, 40}) {
    clients.push_back(TestClient::Local(server_->PipePath()));
    std::optional<uint16_t> slot = Connect(clients.back(), ConnectFrame(0x30000));
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(*slot, expected);
  }
}

// --- The end of a session that holds a database

TEST_F(Sessions, ATeardownGivesBackWhatTheSessionHeldOfTheDatabase) {
  testdb::DiskDatabase file(recordtest::RecordDescription(0x60000, 1 << 20));
  // Declared before the engine that is given its address, so it is destroyed after it.
  ZorvikCore::ZorvikFile::CINDEXCACHE cache;
  auto engine = testdb::OpenEngineAt<ZorvikCore::ZorvikServer::CZVSERVER>(file.path(), &cache, 2);
  // With a count of 2 the teardown only lowers it to 1. The database stays open and its counters
  // can still be read below.
  engine->SetSessionCount(2);  // another session keeps it open
  std::atomic<uint16_t> slot{0};
  Start({.prepare = [&](TestServer::CSESSION& s) {
           s.protocol_version = 0x30000;
           s.database = engine.get();
           slot = s.slot;
           // A temporary index of its own, made as its handler would.
           ZorvikCore::DEFSSINDEX seg{};
           seg.offset = 0;
           seg.length = 4;
           seg.type = 24;
           int16_t number = 0;
           EXPECT_EQ(GuardedStatus([&] {
                       return engine->NewSessionTempIndex(s.slot, 0, -1, 0, &seg, 0xFFFFFFFF,
                                                          0xFFFFFFFF, &number);
                     }),
                     0);
         }});
  TestClient c = TestClient::Local(server_->PipePath());
  // The request succeeds without a connect only because the hook has set a version. Its reply thus
  // shows that the hook has run before the index is counted.
  ASSERT_TRUE(AskWho(c).has_value());
  // The session is still alive on the server's side, so the count is read under the lock. After
  // its end the test reads it without one.
  engine->LockTempObjects();
  EXPECT_EQ(engine->TempIndexCount(), 1);
  engine->UnlockTempObjects();
  c.Close();
  // The teardown goes on after the client's close, so the counts are final only once the server
  // reports the end.
  ASSERT_TRUE(server_->WaitForEnds(1));
  EXPECT_EQ(engine->BusyCount(), 0);  // the bracket the teardown entered is left
  EXPECT_EQ(engine->SessionCount(), 1);
  EXPECT_EQ(engine->TempIndexCount(), 0);
  // The server goes before the engine is closed, so that no session is left that could still use
  // it.
  server_.reset();
  EXPECT_EQ(engine->CloseBase(), 0);
}

}  // namespace
