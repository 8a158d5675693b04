// The open and close of databases over real sockets: the reply in every
// protocol version, the client paths, engine objects shared between
// sessions, the close and the end of a session.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_paths.h"
#include "engine/base_manager.h"
#include "engine/czorvik.h"
#include "engine/czvlocal.h"
#include "foundation/guarded.h"
#include "foundation/state_layout.h"
#include "open_replies.h"
#include "scratch_dir.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/queued_message.h"
#include "server/server_state.h"
#include "test_client.h"
#include "test_handlers.h"
#include "test_server.h"

namespace {

using namespace zvtest;
using ZorvikCore::ZorvikServer::CZVSERVER;

enum Transport { kLocal, kTcp };

std::vector<uint8_t> ConnectRequest(uint32_t version) {
  const bool old = version <= 0x10009;
  std::vector<WireField> f = {U32(version), Text("user", 34), Text("station", 34)};
  if (!old) f.insert(f.end(), {U16(0), Raw("TEST"), U16(0)});
  return EncodeRequest(1, f);
}

std::string CurrentUser() {
  const passwd* p = ::getpwuid(::getuid());
  return p ? p->pw_name : "nobody";
}

struct OpenReply {
  int16_t status = 0;
  uint16_t base_mode = 0, stored_mode = 0, number = 0;
  std::vector<uint8_t> tables;
};

class OpenBases : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  // Over TCP the sessions run as the test's own user, so that the files it
  // writes may be opened.
  void Start(TestServer::Options options = {}) {
    if (!options.table) options.table = &TestRequestTable();
    if (options.guest_user.empty()) options.guest_user = CurrentUser();
    server_ = std::make_unique<TestServer>(Root(), std::move(options));
  }
  TestClient Client(uint32_t version = 0x30000, std::optional<Transport> over = std::nullopt) {
    const Transport t = over ? *over : (GetParamOr());
    TestClient c = t == kLocal ? TestClient::Local(server_->PipePath()) : TestClient::Tcp(server_->Port());
    EXPECT_TRUE(c.Connected());
    Reconnect(c, version);
    return c;
  }
  static void Reconnect(TestClient& c, uint32_t version) {
    c.Send(ConnectRequest(version));
    std::optional<WireReply> r = c.Read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 0);
  }
  Transport GetParamOr() const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info->value_param() ? GetParam() : kLocal;
  }
  std::string Data(const std::string& name) const { return Root() + "/data/" + name; }
  // A database of the builder at data/`name`.
  testdb::Database Save(const std::string& name, const testdb::Description& d) {
    testdb::Database db(d);
    Save(name, db);
    return db;
  }
  void Save(const std::string& name, const testdb::Database& db) {
    std::ofstream out(Data(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
    ASSERT_TRUE(out.good());
  }
  // The reply to an open; `tables` bytes follow a success.
  static std::optional<OpenReply> Open(TestClient& c, const std::vector<uint8_t>& request,
                                       size_t tables) {
    c.Send(request);
    std::optional<WireReply> r = c.Read();
    if (!r) return std::nullopt;
    EXPECT_EQ(r->code, 3);
    OpenReply o;
    o.status = r->status;
    if (o.status != 0) {
      EXPECT_EQ(r->length, 2);
      return o;
    }
    EXPECT_EQ(r->length, 8);
    if (r->payload.size() != 6) return std::nullopt;
    o.base_mode = BigU16(r->payload.data());
    o.stored_mode = BigU16(r->payload.data() + 2);
    o.number = BigU16(r->payload.data() + 4);
    std::optional<std::vector<uint8_t>> rest = c.ReadRaw(tables);
    if (!rest) return std::nullopt;
    o.tables = std::move(*rest);
    return o;
  }
  // An open of data/base.zv in mode 0, its reply read whole.
  static bool OpenShared(TestClient& c, const testdb::Database& db) {
    std::optional<OpenReply> r = Open(c, OpenRequest(0x30000, "base.zv"), ExpectedOpenTables(db, 0x30000).size());
    return r && r->status == 0;
  }
  static int16_t Close(TestClient& c) {
    std::optional<WireReply> r = c.Call(4, {});
    if (!r) return 1;
    EXPECT_EQ(r->code, 4);
    EXPECT_EQ(r->length, 2);
    return r->status;
  }
  // The status of a request answered {code, 2, status}.
  static int16_t StatusOf(TestClient& c, const std::vector<uint8_t>& request) {
    c.Send(request);
    std::optional<WireReply> r = c.Read();
    if (!r) return 1;
    EXPECT_EQ(r->length, 2);
    return r->status;
  }
  // What sessions change under the global mutex, read under it.
  template <class Read>
  auto Shared(Read read) {
    platform::CSYNCWAITER global(server_->State().GlobalMutex(), 1);
    return read();
  }
  static ZorvikCore::ZORVIKMANAGER& Manager() { return *ZorvikCore::GetBaseManager(); }
  static CZVSERVER* OpenObject(int16_t handle = 0) {
    CZVSERVER* db = nullptr;
    GuardedStatus([&] { db = dynamic_cast<CZVSERVER*>(Manager().GetBase(handle)); });
    return db;
  }
  static uint16_t UserCount(const std::string& path, const testdb::Database& db) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return testdb::Get16(bytes, db.layout().state + ZorvikCore::StateLayout::kUserCount);
  }
  // The busy count of the session's database (test code 16).
  // Another session's thread leaves its bracket just after its reply went:
  // asked again until only the asking call counts, within generous time.
  static bool OnlyTheAskingCall(TestClient& c) {
    for (int i = 0; i < 1000; ++i) {
      if (BusyCount(c) == 1) return true;
      ::usleep(10000);
    }
    return false;
  }
  static uint16_t BusyCount(TestClient& c) {
    std::optional<WireReply> r = c.Call(16, {});
    if (!r || r->payload.size() != 2) return 0xFFFF;
    return BigU16(r->payload.data());
  }
  void TearDown() override {
    server_.reset();
    ScratchDir::TearDown();
  }

  std::unique_ptr<TestServer> server_;
};

class OpenReplies : public OpenBases {};

// Every protocol version against files of several versions, with and
// without auxiliary fields, sites and subscriptions.
TEST_F(OpenReplies, EachVersionGetsItsLayoutByteForByte) {
  Start();
  struct File {
    uint32_t version;
    bool aux, site;
  };
  const File files[] = {{0x20003, false, false}, {0x30000, false, false}, {0x30001, false, false},
                        {0x30002, true, false},  {0x40000, true, false},  {0x40000, false, false},
                        {0x50000, true, false},  {0x60000, true, false},  {0x60000, false, true},
                        {0x70000, true, true}};
  int n = 0;
  for (const File& file : files) {
    const uint32_t file_version = file.version;
    SCOPED_TRACE(testing::Message() << std::hex << "file " << file_version << " " << file.aux << file.site);
    const std::string name = "v" + std::to_string(n++) + ".zv";
    testdb::Description d = testdb::SampleDescription(file_version);
    if (!file.aux) d.aux.clear();
    testdb::Database db(d);
    if (file.site) {
      // A site named in the Macintosh set, and a subscription of it.
      std::vector<uint8_t> site(16, 0x5C);
      for (char ch : std::string("Site \x8E"))
        site.push_back(static_cast<uint8_t>(ch));
      db.PutBytes(db.layout().site + 272, site);
      db.Put16(db.layout().subscription + 8, 1);
      db.Put32(db.layout().subscription + 10, 77);
      db.Put16(db.layout().subscription + 14, 1);
    }
    Save(name, db);
    for (uint32_t v : kProtocolVersions) {
      SCOPED_TRACE(testing::Message() << std::hex << "client " << v);
      TestClient c = Client(v);
      const std::vector<uint8_t> expected = ExpectedOpenTables(db, v);
      std::optional<OpenReply> r = Open(c, OpenRequest(v, name), expected.size());
      ASSERT_TRUE(r.has_value());
      if (file_version == 0x70000 && v < 0x30000) {
        EXPECT_EQ(r->status, -2001);
        EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
        continue;
      }
      ASSERT_EQ(r->status, 0);
      EXPECT_EQ(r->base_mode, 0);
      EXPECT_EQ(r->number, 0);
      EXPECT_EQ(r->tables, expected);
      EXPECT_EQ(Close(c), 0);
    }
  }
}

TEST_F(OpenReplies, TheOldModeWordIsReadInEitherOrder) {
  Start();
  Save("base.zv", testdb::FilesDescription(1));
  const testdb::Database db(testdb::FilesDescription(1));
  for (bool little : {false, true}) {
    TestClient c = Client(0x10005);
    std::optional<OpenReply> r = Open(c, OpenRequest(0x10005, "base.zv", 1, little),
                                      ExpectedOpenTables(db, 0x10005).size());
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 0);
    EXPECT_EQ(r->base_mode, 1) << little;
    EXPECT_EQ(Close(c), 0);
  }
}

// The table of client paths, by real opens over each transport.
TEST_P(OpenBases, ClientPathsOpenTheirFileOrAreRefused) {
  const testdb::Database db(testdb::FilesDescription(1));
  const ClientPathTree tree = MakeClientPathTree(Root(), db.bytes());
  TestServer::Options options;
  std::string settings = "[shares]\n";
  for (const auto& [name, folder] : tree.settings.shares) settings += name + " = " + folder + "\n";
  settings += "[mac_volumes]\n";
  for (const auto& [name, folder] : tree.settings.mac_volumes) settings += name + " = " + folder + "\n";
  options.more_settings = settings;
  Start(options);
  const size_t tables = ExpectedOpenTables(db, 0x30000).size();
  TestClient c = Client();
  for (const ClientPathCase& k : ClientPathCases(tree)) {
    SCOPED_TRACE(k.client);
    // A path as long as its field leaves no room for the terminator.
    const int16_t code = k.client.size() >= 260 ? -2619 : k.code == -3002 ? -2705 : k.code;
    std::optional<OpenReply> r = Open(c, OpenRequest(0x30000, k.client), tables);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, code);
    if (r->status != 0) continue;
    CZVSERVER* object = OpenObject(r->number);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->GetBasePath().path), tree.root + "/" + k.server);
    EXPECT_EQ(Close(c), 0);
  }
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  // The old layout's narrower field: 256 bytes without a zero.
  TestClient old = Client(0x10009);
  EXPECT_EQ(StatusOf(old, OpenRequest(0x10009, std::string(256, 'a'))), -2619);
  EXPECT_EQ(StatusOf(old, OpenRequest(0x10009, std::string(255, 'a'))), -2705);
}

// Old clients grow the database by nothing of their own.
TEST_F(OpenBases, GrowthSizesFollowTheClientsVersion) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  TestClient now = Client(0x30000);
  ASSERT_TRUE(OpenShared(now, db));
  TestClient old = Client(0x10003);
  std::optional<OpenReply> r = Open(old, OpenRequest(0x10003, "base.zv"), ExpectedOpenTables(db, 0x10003).size());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->status, 0);
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  platform::CSYNCWAITER global(server_->State().GlobalMutex(), 1);
  ASSERT_EQ(object->AttachedSessions().size(), 2u);
  EXPECT_EQ(object->AttachedSessions()[0]->growth_size, 102400u);
  EXPECT_EQ(object->AttachedSessions()[1]->growth_size, 0u);
  EXPECT_EQ(object->GetGrowSize(), 0u);
}

// The same file by two spellings, from two sessions: one engine object.
TEST_P(OpenBases, SessionsOnOneFileShareOneObject) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(2));
  const size_t tables = ExpectedOpenTables(db, 0x30000).size();
  TestClient a = Client();
  TestClient b = Client();
  std::optional<OpenReply> ra = Open(a, OpenRequest(0x30000, "base.zv"), tables);
  std::optional<OpenReply> rb = Open(b, OpenRequest(0x30000, Data("./base.zv")), tables);
  ASSERT_TRUE(ra && rb);
  ASSERT_EQ(ra->status, 0);
  ASSERT_EQ(rb->status, 0);
  EXPECT_EQ(ra->number, rb->number);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 1);
  CZVSERVER* object = OpenObject(ra->number);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Shared([&] { return object->SessionCount(); }), 2);
  EXPECT_EQ(Shared([&] { return object->AttachedSessions().size(); }), 2u);
  EXPECT_EQ(UserCount(Data("base.zv"), db), 1);  // one open of the file
  const std::vector<uint16_t> slots = Shared([&] {
    std::vector<uint16_t> v;
    for (const auto* session : object->AttachedSessions()) v.push_back(session->slot);
    return v;
  });
  ASSERT_EQ(slots.size(), 2u);
  // The file name the status snapshot shows, under the session table's mutex.
  const auto shown = [&](uint16_t slot) {
    platform::CSYNCWAITER hold(server_->State().Sessions().Mutex(), 1);
    const auto* session = server_->State().Sessions().GetSession(slot);
    return session ? std::string(session->open_file_name.data()) : std::string("none");
  };
  EXPECT_EQ(shown(slots[0]), "base.zv");
  EXPECT_EQ(shown(slots[1]), "base.zv");

  // The first leaves: the other keeps the database, and no bracket stays.
  EXPECT_EQ(Close(a), 0);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 1);
  EXPECT_EQ(Shared([&] { return object->SessionCount(); }), 1);
  EXPECT_EQ(shown(slots[0]), "");
  EXPECT_TRUE(OnlyTheAskingCall(b));
  // The last closes the file and deletes the object.
  EXPECT_EQ(Close(b), 0);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  EXPECT_EQ(UserCount(Data("base.zv"), db), 0);
  // Closing with nothing open answers 0; the session may open again.
  EXPECT_EQ(Close(b), 0);
  std::optional<OpenReply> again = Open(b, OpenRequest(0x30000, "base.zv"), tables);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->status, 0);
}

TEST_P(OpenBases, RefusalsOpenNothing) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  Save("other.zv", testdb::FilesDescription(1));
  const size_t tables = ExpectedOpenTables(db, 0x30000).size();
  TestClient a = Client();
  TestClient b = Client();
  // Opened in mode 1 by one, refused to another in any mode.
  std::optional<OpenReply> ra = Open(a, OpenRequest(0x30000, "base.zv", 1), tables);
  ASSERT_TRUE(ra.has_value());
  ASSERT_EQ(ra->status, 0);
  EXPECT_EQ(ra->base_mode, 1);
  EXPECT_EQ(StatusOf(b, OpenRequest(0x30000, "base.zv", 0)), -2702);
  EXPECT_EQ(StatusOf(b, OpenRequest(0x30000, "base.zv", 1)), -2702);
  // A second database for a session that has one: refused, the first kept.
  EXPECT_EQ(StatusOf(a, OpenRequest(0x30000, "other.zv")), -2618);
  EXPECT_EQ(StatusOf(a, OpenRequest(0x30000, "base.zv")), -2618);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 1);
  EXPECT_EQ(Close(a), 0);
  // Shared by one, a mode other than 0 refused to another.
  ASSERT_EQ(Open(a, OpenRequest(0x30000, "base.zv", 0), tables)->status, 0);
  EXPECT_EQ(StatusOf(b, OpenRequest(0x30000, "base.zv", 2)), -2702);
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Shared([&] { return object->SessionCount(); }), 1);
  EXPECT_TRUE(OnlyTheAskingCall(a));
  // A mode the engine refuses leaves nothing open.
  EXPECT_EQ(Close(a), 0);
  EXPECT_NE(StatusOf(b, OpenRequest(0x30000, "base.zv", 7)), 0);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  EXPECT_EQ(UserCount(Data("base.zv"), db), 0);
}

// An exclusive section keeps other opens out while it lasts; a mode change
// lasts in the file past the last close, and the next open reads it back.
TEST_P(OpenBases, ASectionOrAnExclusiveModeKeepsOthersOut) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  const size_t tables = ExpectedOpenTables(db, 0x30000).size();
  TestClient a = Client();
  TestClient b = Client();
  const auto status = [](TestClient& c, int16_t code, const std::vector<WireField>& payload) {
    std::optional<WireReply> r = c.Call(code, payload);
    return r ? r->status : int16_t{1};
  };
  ASSERT_TRUE(OpenShared(a, db));
  ASSERT_EQ(status(a, 111, {}), 0);
  EXPECT_EQ(StatusOf(b, OpenRequest(0x30000, "base.zv", 0)), -2702);
  ASSERT_EQ(status(a, 112, {}), 0);
  ASSERT_TRUE(OpenShared(b, db));
  EXPECT_EQ(status(a, 28, {U16(1)}), -2702);
  EXPECT_EQ(Close(b), 0);
  ASSERT_EQ(status(a, 28, {U16(1)}), 0);
  EXPECT_EQ(StatusOf(b, OpenRequest(0x30000, "base.zv", 0)), -2702);
  EXPECT_EQ(Close(a), 0);
  std::optional<OpenReply> r = Open(b, OpenRequest(0x30000, "base.zv", 0), tables);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->status, 0);
  EXPECT_EQ(r->base_mode, 1);
  EXPECT_EQ(r->stored_mode, 1);
  ASSERT_EQ(status(b, 28, {U16(0)}), 0);
  EXPECT_EQ(Close(b), 0);
  r = Open(b, OpenRequest(0x30000, "base.zv", 0), tables);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->status, 0);
  EXPECT_EQ(r->base_mode, 0);
  EXPECT_EQ(r->stored_mode, 0);
  EXPECT_EQ(Close(b), 0);
  EXPECT_EQ(UserCount(Data("base.zv"), db), 0);
}

// A leaver takes its own temporary objects along, and no others.
TEST_P(OpenBases, AClosingSessionTakesOnlyItsTemporaryObjects) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  TestClient a = Client();
  TestClient b = Client();
  ASSERT_TRUE(OpenShared(a, db) && OpenShared(b, db));
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  ZorvikCore::DEFSSINDEX seg{};
  seg.length = 4;
  seg.type = 24;
  const std::vector<uint16_t> slots = Shared([&] {
    std::vector<uint16_t> v;
    for (const auto* session : object->AttachedSessions()) v.push_back(session->slot);
    return v;
  });
  for (uint16_t slot : slots) {
    int16_t number = 0;
    EXPECT_EQ(GuardedStatus([&] {
                return object->NewSessionTempIndex(slot, 0, -1, 0, &seg, 0xFFFFFFFF, 0xFFFFFFFF, &number);
              }),
              0);
  }
  object->LockTempObjects();
  EXPECT_EQ(object->TempIndexCount(), 2);
  object->UnlockTempObjects();
  EXPECT_EQ(Close(a), 0);
  object->LockTempObjects();
  EXPECT_EQ(object->TempIndexCount(), 1);
  object->UnlockTempObjects();
  b.Close();
  ASSERT_TRUE(server_->WaitForEnds(1, nullptr, 30000));
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
}

// Sessions that end by disconnecting close as the close request does.
TEST_P(OpenBases, ADisconnectClosesForTheSession) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  TestClient a = Client();
  TestClient b = Client();
  ASSERT_TRUE(OpenShared(a, db) && OpenShared(b, db));
  a.Close();
  ASSERT_TRUE(server_->WaitForEnds(1, nullptr, 30000));
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Shared([&] { return object->SessionCount(); }), 1);
  EXPECT_TRUE(OnlyTheAskingCall(b));
  b.Close();
  ASSERT_TRUE(server_->WaitForEnds(2, nullptr, 30000));
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  EXPECT_EQ(UserCount(Data("base.zv"), db), 0);
}

// Arrivals and departures are noticed by the others that asked for them; a
// leaver's unread notices go with it, and a refusal queues nothing.
TEST_P(OpenBases, OpensAndClosesAreNoticed) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  TestClient keeper = Client();
  TestClient a = Client();
  ASSERT_TRUE(OpenShared(keeper, db) && OpenShared(a, db));
  // A session posts its arrival after its reply, before its next request.
  BusyCount(keeper);
  BusyCount(a);
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  {
    platform::CSYNCWAITER global(server_->State().GlobalMutex(), 1);
    ASSERT_EQ(object->AttachedSessions().size(), 2u);
    object->AttachedSessions()[1]->user_notice_registrations = 1;  // a's
  }
  const auto queue = [&] {
    object->LockMessageQueue();
    std::vector<ZorvikCore::ZorvikServer::QUEUEDMESSAGE> q = object->MessageQueue();
    object->UnlockMessageQueue();
    return q;
  };
  const uint32_t start = Shared([&] { return object->MessageSequence(); });
  TestClient b = Client();
  ASSERT_TRUE(OpenShared(b, db));
  EXPECT_EQ(Close(b), 0);
  ASSERT_EQ(Shared([&] { return object->MessageSequence(); }), start + 2);
  std::vector<ZorvikCore::ZorvikServer::QUEUEDMESSAGE> q = queue();
  ASSERT_GE(q.size(), 2u);
  EXPECT_EQ(q[q.size() - 2].kind, ZorvikCore::ZorvikServer::kNoticeUserJoined);
  EXPECT_EQ(q.back().kind, ZorvikCore::ZorvikServer::kNoticeUserLeft);
  EXPECT_EQ(q.back().recipients, 1);
  // Refused: nothing is posted.
  EXPECT_EQ(StatusOf(b, OpenRequest(0x30000, "base.zv", 1)), -2702);
  EXPECT_EQ(StatusOf(keeper, OpenRequest(0x30000, "base.zv")), -2618);
  EXPECT_EQ(Shared([&] { return object->MessageSequence(); }), start + 2);
  // a leaves without reading: nothing stays unread.
  EXPECT_EQ(Close(a), 0);
  q = queue();
  EXPECT_LE(q.size(), 1u);
  for (const auto& m : q) EXPECT_EQ(m.recipients, 0);
}

// A session in a lock wait that disconnects: its wait ends, its locks go, its
// departure is noticed.
TEST_P(OpenBases, ADisconnectInALockWaitGivesEverythingBack) {
  Start();
  testdb::Description d = testdb::FilesDescription(2);
  d.version = 0x40000;
  const testdb::Database db = Save("base.zv", d);
  TestClient keeper = Client();
  TestClient waiter = Client();
  TestClient third = Client();
  ASSERT_TRUE(OpenShared(keeper, db) && OpenShared(waiter, db) && OpenShared(third, db));
  BusyCount(keeper);
  BusyCount(waiter);
  BusyCount(third);
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  {
    platform::CSYNCWAITER global(server_->State().GlobalMutex(), 1);
    object->AttachedSessions()[0]->user_notice_registrations = 1;  // the keeper's
    object->AttachedSessions()[1]->user_notice_registrations = 1;  // the waiter's
  }
  const auto lock = [](TestClient& c, uint16_t file, uint16_t mode) {
    return StatusOf(c, EncodeRequest(30, {U16(file), U16(mode)}));
  };
  ASSERT_EQ(lock(keeper, 0, 1), 0);
  ASSERT_EQ(lock(waiter, 1, 1), 0);
  ASSERT_EQ(lock(waiter, 0, 0), -2703);
  const uint32_t before = Shared([&] { return object->MessageSequence(); });
  waiter.Close();
  ASSERT_TRUE(server_->WaitForEnds(1, nullptr, 30000));
  EXPECT_EQ(Shared([&] { return object->SessionCount(); }), 2);
  EXPECT_EQ(Shared([&] { return object->MessageSequence(); }), before + 1);
  object->LockMessageQueue();
  const ZorvikCore::ZorvikServer::QUEUEDMESSAGE left = object->MessageQueue().back();
  object->UnlockMessageQueue();
  EXPECT_EQ(left.kind, ZorvikCore::ZorvikServer::kNoticeUserLeft);
  EXPECT_EQ(left.recipients, 1);
  EXPECT_EQ(lock(third, 1, 1), 0);  // the waiter's lock went with it
  EXPECT_TRUE(OnlyTheAskingCall(keeper));
}

// While one session keeps the database, another opens and closes it more
// times than a 16-bit count holds, and sessions come and go: every request
// is still served and nothing stays counted.
TEST_F(OpenBases, SeventyThousandOpensLeaveNothingBehind) {
  Start();
  testdb::Description d = testdb::FilesDescription(1);
  d.version = 0x40000;  // no site tables: short replies
  const testdb::Database db = Save("base.zv", d);
  const size_t tables = ExpectedOpenTables(db, 0x30000).size();
  TestClient keeper = Client();
  ASSERT_TRUE(OpenShared(keeper, db));
  TestClient churn = Client();
  constexpr int kOpens = 70000, kBatch = 50;
  std::vector<uint8_t> batch;
  for (int i = 0; i < kBatch; ++i) {
    const std::vector<uint8_t> open = OpenRequest(0x30000, "base.zv");
    const std::vector<uint8_t> close = EncodeRequest(4, {});
    batch.insert(batch.end(), open.begin(), open.end());
    batch.insert(batch.end(), close.begin(), close.end());
  }
  for (int done = 0; done < kOpens; done += kBatch) {
    churn.Send(batch);
    for (int i = 0; i < kBatch; ++i) {
      std::optional<WireReply> r = churn.Read(30000);
      ASSERT_TRUE(r.has_value()) << done + i;
      ASSERT_EQ(r->status, 0) << done + i;
      ASSERT_TRUE(churn.ReadRaw(tables, 30000).has_value());
      r = churn.Read(30000);
      ASSERT_TRUE(r.has_value());
      ASSERT_EQ(r->code, 4);
      ASSERT_EQ(r->status, 0) << done + i;
    }
  }
  constexpr size_t kDisconnects = 300;
  for (size_t i = 0; i < kDisconnects; ++i) {
    TestClient c = Client();
    ASSERT_TRUE(OpenShared(c, db));
  }
  ASSERT_TRUE(server_->WaitForEnds(kDisconnects, nullptr, 60000));
  EXPECT_TRUE(OnlyTheAskingCall(keeper));
  CZVSERVER* object = OpenObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Shared([&] { return object->SessionCount(); }), 1);
  EXPECT_EQ(Shared([&] { return object->AttachedSessions().size(); }), 1u);
  EXPECT_EQ(Close(keeper), 0);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  EXPECT_EQ(UserCount(Data("base.zv"), db), 0);
}

// The direct-access engine in another process and the server keep each
// other out of one database file.
TEST_F(OpenBases, TheServerAndTheLibraryInAnotherProcessExcludeEachOther) {
  Start();
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  const std::string path = Data("base.zv");
  // A child that opens the file shared, tells its status and holds the file
  // until told to go.
  const auto library = [&path](int report, int go) {
    ZorvikCore::ZorvikFile::CZVLOCAL engine(3, nullptr);
    ZorvikCore::PATHREF ref;
    path.copy(ref.path, sizeof ref.path - 1);
    engine.SetBasePath(&ref);
    const int16_t status = engine.OpenBase(0);
    if (write(report, &status, sizeof status) != sizeof status) _exit(2);
    char c;
    if (read(go, &c, 1) < 0) _exit(3);
    if (status == 0) {
      engine.LeaveCall();
      engine.CloseBase();
    }
    _exit(0);
  };
  const auto run = [&](int16_t* status) {
    int report[2], go[2];
    EXPECT_EQ(pipe(report), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) library(report[1], go[0]);
    close(report[1]);
    close(go[0]);
    EXPECT_EQ(read(report[0], status, sizeof *status), static_cast<ssize_t>(sizeof *status));
    close(report[0]);
    return std::make_pair(child, go[1]);
  };
  const auto finish = [](std::pair<pid_t, int> child) {
    EXPECT_EQ(write(child.second, "x", 1), 1);
    close(child.second);
    int wstatus = 0;
    EXPECT_EQ(waitpid(child.first, &wstatus, 0), child.first);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  };

  TestClient c = Client();
  ASSERT_TRUE(OpenShared(c, db));
  int16_t status = 0;
  finish(run(&status));
  EXPECT_EQ(status, -2501);  // the server holds it
  EXPECT_EQ(Close(c), 0);

  const auto held = run(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(StatusOf(c, OpenRequest(0x30000, "base.zv")), -2501);  // the library holds it
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  finish(held);
  EXPECT_TRUE(OpenShared(c, db));
}

// Over TCP the session is the guest: the file's mode bits decide.
TEST_F(OpenBases, TheGuestOpensWhatOthersMayWrite) {
  if (::getuid() != 0 && CurrentUser() == "nobody") GTEST_SKIP() << "runs as the guest";
  TestServer::Options options;
  options.guest_user = "nobody";
  Start(options);
  const testdb::Database db = Save("base.zv", testdb::FilesDescription(1));
  const size_t tables = ExpectedOpenTables(db, 0x30000).size();
  TestClient c = Client(0x30000, kTcp);
  ASSERT_EQ(::chmod(Data("base.zv").c_str(), 0644), 0);
  EXPECT_EQ(StatusOf(c, OpenRequest(0x30000, "base.zv")), -2706);
  EXPECT_EQ(Manager().GetOpenBaseNb(), 0);
  ASSERT_EQ(::chmod(Data("base.zv").c_str(), 0666), 0);
  std::optional<OpenReply> r = Open(c, OpenRequest(0x30000, "base.zv"), tables);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, OpenBases, ::testing::Values(kLocal, kTcp));

}  // namespace
