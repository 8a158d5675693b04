// Fifty clients of the whole server in this process, over both transports
// on two databases: they open, write, wait for a file another session holds
// in mode 1, and some are still writing when the server stops. The stop
// must end every thread in time and close every database; opened again,
// each file holds every acknowledged record and its indexes walk whole.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base_manager.h"
#include "engine/czvlocal.h"
#include "engine/tree_report.h"
#include "foundation/guarded.h"
#include "foundation/state_layout.h"
#include "engine_walk.h"
#include "gate.h"
#include "open_replies.h"
#include "record_model.h"
#include "record_service.h"
#include "scratch_dir.h"
#include "server/server_start.h"
#include "server/server_state.h"
#include "status_client.h"
#include "test_client.h"
#include "test_server.h"
#include "thread_baseline.h"
#include "tests/engine/disk_database.h"

namespace {

using namespace zvtest;

constexpr int kClients = 50;
constexpr uint32_t kVersion = 0x30000;
constexpr int kDatabases = 2;
const char* const kNames[kDatabases] = {"a.zv", "b.zv"};
// Clients 0 and 3 hold file 1 of their database in mode 1 while clients
// 4 to 15 write to it; from 40 on they write until the stop ends them.
constexpr int kHolders[] = {0, 3};
constexpr int kFirstWaiter = 4, kEndWaiters = 16, kFirstLate = 40;
constexpr int kOpsEach = 40;
constexpr uint16_t kLengths[] = {kSmallLength, kMediumLength};
constexpr uint16_t kUniqueIndex[] = {0, 2};
constexpr int kGrantSeconds = 60;

int DatabaseOf(int id) { return id % 2; }
Transport TransportOf(int id) { return (id / 2) % 2 ? Transport::kTcp : Transport::kLocal; }
bool IsHolder(int id) { return std::find(std::begin(kHolders), std::end(kHolders), id) != std::end(kHolders); }
bool IsWaiter(int id) { return id >= kFirstWaiter && id < kEndWaiters; }

std::string CurrentUser() {
  const passwd* p = ::getpwuid(::getuid());
  return p ? p->pw_name : "nobody";
}

// A record's bytes: its key (the file's unique index), the writer's
// version at 8, filler.
std::string Content(int file, uint32_t key, uint32_t version) {
  std::string r = RecordOf(kLengths[file], key);
  for (int i = 0; i < 4; ++i) r[8 + static_cast<size_t>(i)] = static_cast<char>(version >> (24 - 8 * i));
  return r;
}

// What each record of each file may be after the run.
struct Model {
  std::mutex mutex;
  RecordModel files[kDatabases][2];
  void Set(int db, int file, uint32_t key, std::optional<std::string> content, bool acked) {
    std::lock_guard<std::mutex> hold(mutex);
    Expected& e = files[db][file][key];
    if (acked) {
      e.acked = std::move(content);
      e.in_doubt = false;
    } else {
      e.in_doubt = true;
      e.doubt = std::move(content);
    }
  }
};

struct ClientRun {
  Gate opened{kClients};
  Gate locked{static_cast<int>(std::size(kHolders))};
  Gate waiting{kEndWaiters - kFirstWaiter};
  Gate release{1};
  Gate done{kClients};
  Gate stopped{1};
  Model model;
  std::atomic<int> failures{0};
  std::atomic<int> grants{0};
  size_t open_tables[kDatabases] = {};
  TestServer* server = nullptr;
};

std::vector<WireField> With(std::vector<WireField> head, const WirePos& pos, std::vector<WireField> tail = {}) {
  for (const WireField& f : PosFields(pos)) head.push_back(f);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class FiftyClients {
 public:
  FiftyClients(ClientRun& run, int id) : run_(run), id_(id), db_(DatabaseOf(id)) {}

  void operator()() {
    std::vector<Gate*> owed = {&run_.opened, &run_.done};
    if (IsHolder(id_)) owed.push_back(&run_.locked);
    if (IsWaiter(id_)) owed.push_back(&run_.waiting);
    Owed gates(owed);
    if (!Open()) return;
    gates.Pay(run_.opened);
    if (!run_.opened.Wait(kGrantSeconds)) return Fail("the others did not open");
    if (IsHolder(id_)) {
      if (Status(30, {U16(1), U16(1)}) != 0) return Fail("lock of file 1 refused");
      gates.Pay(run_.locked);
      if (!run_.release.Wait(kGrantSeconds)) return Fail("never released");
      if (Status(31, {U16(1), U16(1)}) != 0) return Fail("unlock of file 1 refused");
    } else if (IsWaiter(id_)) {
      if (!run_.locked.Wait(kGrantSeconds)) return Fail("no holder");
      // A write to the file held: first the wait frame, then the grant.
      const uint32_t key = NextKey();
      const std::string content = Content(1, key, 1);
      client_->Send(EncodeRequest(13, {U16(1), Raw(content)}));
      std::optional<WireReply> r = client_->Read();
      if (!r || r->code != 13 || r->status != -2703) return Fail("no wait frame");
      gates.Pay(run_.waiting);
      run_.model.Set(db_, 1, key, content, false);
      r = client_->Read(kGrantSeconds * 1000);
      if (!r || r->status != 0) return Fail("no grant");
      run_.grants.fetch_add(1);
      Acked(1, key, content, PosAt(*r, 6));
    }
    // The others write once the file is given back, so that only the
    // writers above wait for it.
    if (!IsHolder(id_) && !IsWaiter(id_) && !run_.release.Wait(kGrantSeconds)) return Fail("never released");
    for (int i = 0; i < kOpsEach; ++i)
      if (!Step(i)) return;
    gates.Pay(run_.done);
    if (id_ >= kFirstLate) {
      // Writes until the stop ends the session; the last is in doubt.
      for (int i = kOpsEach; Step(i, true); ++i) {
      }
    } else if (id_ % 2) {
      client_.reset();
    } else {
      run_.stopped.Wait(kGrantSeconds);
      if (!client_->SeesEnd()) Fail("no end at the stop");
    }
  }

 private:
  struct Owned {
    WirePos pos;
    uint32_t version;
  };

  bool Open() {
    client_.emplace(TransportOf(id_) == Transport::kTcp ? TestClient::Tcp(run_.server->Port())
                                                        : TestClient::Local(run_.server->PipePath()));
    if (!client_->Connected() || !ConnectAs(*client_, "user" + std::to_string(id_), "poste"))
      return Fail("cannot connect"), false;
    client_->Send(OpenRequest(kVersion, kNames[db_]));
    std::optional<WireReply> r = client_->Read();
    if (!r || r->code != 3 || r->status != 0 || !client_->ReadRaw(run_.open_tables[db_]))
      return Fail("cannot open"), false;
    return true;
  }
  void Fail(const std::string& what) {
    if (run_.failures.fetch_add(1) < 20) std::cerr << "client " << id_ << ": " << what << "\n";
  }
  uint32_t NextKey() { return static_cast<uint32_t>(id_) * 100000 + next_key_++; }
  int16_t Status(int16_t code, const std::vector<WireField>& payload) {
    std::optional<WireReply> r = client_->Call(code, payload);
    return r && r->code == static_cast<uint16_t>(code) ? r->status : 1;
  }
  void Acked(int file, uint32_t key, const std::string& content, const WirePos& pos) {
    run_.model.Set(db_, file, key, content, true);
    owned_[file][key] = {pos, BigU32(reinterpret_cast<const uint8_t*>(content.data()) + 8)};
  }
  // One write of the mix. A missing reply is an error, or, once `late`, the
  // stop: then the request stays in doubt and the run ends.
  bool Step(int i, bool late = false) {
    const int file = i % 5 == 4 ? 1 : 0;
    auto& mine = owned_[file];
    const int op = i % 4;
    std::optional<WireReply> r;
    if (op == 1 && !mine.empty()) {  // rewrite one of its own
      auto it = std::next(mine.begin(), static_cast<long>(static_cast<size_t>(i) % mine.size()));
      const std::string content = Content(file, it->first, it->second.version + 1);
      run_.model.Set(db_, file, it->first, content, false);
      r = Ask(14, With({U16(static_cast<uint16_t>(file))}, it->second.pos, {Raw(content)}));
      if (!r) return Ended(late);
      if (r->status != 0) return Fail("rewrite: " + std::to_string(r->status)), false;
      Acked(file, it->first, content, PosAt(*r, 6));
    } else if (op == 3 && !mine.empty()) {  // delete one of its own
      auto it = mine.begin();
      run_.model.Set(db_, file, it->first, std::nullopt, false);
      r = Ask(15, With({U16(static_cast<uint16_t>(file))}, it->second.pos));
      if (!r) return Ended(late);
      if (r->status != 0) return Fail("delete: " + std::to_string(r->status)), false;
      run_.model.Set(db_, file, it->first, std::nullopt, true);
      mine.erase(it);
    } else {  // insert a key of its own
      const uint32_t key = NextKey();
      const std::string content = Content(file, key, 1);
      run_.model.Set(db_, file, key, content, false);
      r = Ask(13, {U16(static_cast<uint16_t>(file)), Raw(content)});
      if (!r) return Ended(late);
      if (r->status != 0) return Fail("insert: " + std::to_string(r->status)), false;
      Acked(file, key, content, PosAt(*r, 6));
    }
    return true;
  }
  bool Ended(bool late) {
    if (!late) Fail("no reply");
    return false;
  }
  // The reply past the interim frames of waits and growths; none when the
  // server ends the session first.
  std::optional<WireReply> Ask(int16_t code, const std::vector<WireField>& payload) {
    try {
      client_->Send(EncodeRequest(code, payload));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    std::optional<WireReply> r = client_->Read(kGrantSeconds * 1000);
    while (r && (r->status == -2703 || r->status == -2712)) r = client_->Read(kGrantSeconds * 1000);
    return r;
  }

  ClientRun& run_;
  const int id_;
  const int db_;
  std::optional<TestClient> client_;
  uint32_t next_key_ = 0;
  std::map<uint32_t, Owned> owned_[2];
};

// The sessions the status socket lists as waiting, once it shows `count`.
bool ShowsWaiting(StatusClient& monitor, size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGrantSeconds);
  while (std::chrono::steady_clock::now() < end) {
    std::optional<std::vector<Listed>> s = monitor.Snapshot(200);
    if (!s) continue;
    size_t waiting = 0;
    for (const Listed& l : *s)
      if (l.state == 2 && (l.database == kNames[0] || l.database == kNames[1])) ++waiting;
    if (waiting == count) return true;
  }
  return false;
}

class ServerClients : public ScratchDir {
 protected:
  std::string Data(const std::string& name) const { return Root() + "/data/" + name; }
};

TEST_F(ServerClients, FiftyClientsThenAStopLeavesEveryFileWholeAndNothingRunning) {
  const size_t threads_before = BaselineThreads();
  std::filesystem::create_directories(Root() + "/data");
  const testdb::Database image(RecordsDescription(1 << 20));
  for (const char* name : kNames) {
    std::ofstream out(Data(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.bytes().size()));
    ASSERT_TRUE(out.good());
  }
  TestServer::Options options;
  options.guest_user = CurrentUser();
  TestServer server(Root(), std::move(options));
  ClientRun run;
  run.server = &server;
  for (size_t& n : run.open_tables) n = ExpectedOpenTables(image, kVersion).size();
  StatusClient monitor(server.StatusPath());
  ASSERT_TRUE(monitor.Snapshot().has_value());

  std::vector<std::thread> clients;
  for (int id = 0; id < kClients; ++id) clients.emplace_back(FiftyClients(run, id));
  EXPECT_TRUE(run.waiting.Wait(kGrantSeconds));
  // Every writer of a file held waits, and is shown waiting.
  EXPECT_TRUE(ShowsWaiting(monitor, kEndWaiters - kFirstWaiter));
  EXPECT_EQ(run.grants.load(), 0);
  run.release.Arrive();
  EXPECT_TRUE(run.done.Wait(kGrantSeconds));
  EXPECT_EQ(run.grants.load(), kEndWaiters - kFirstWaiter);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the late ones mid-write

  const auto begin = std::chrono::steady_clock::now();
  ZorvikCore::ZorvikServer::ServerStop();
  const auto took = std::chrono::steady_clock::now() - begin;
  std::cout << "stop: " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, std::chrono::seconds(5));
  run.stopped.Arrive();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(run.failures.load(), 0);
  EXPECT_EQ(ZorvikCore::GetBaseManager()->GetOpenBaseNb(), 0);
  EXPECT_TRUE(monitor.SeesEnd());
  server.Stop();
  // Nothing left running (a thread the baseline counted may have gone since).
  EXPECT_LE(platform::ProcessThreadCount(), threads_before);

  for (int db = 0; db < kDatabases; ++db) {
    SCOPED_TRACE(kNames[db]);
    std::ifstream in(Data(kNames[db]), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(testdb::Get16(bytes, image.layout().state + ZorvikCore::StateLayout::kUserCount), 0);
    auto e = testdb::OpenEngineAt(Data(kNames[db]), nullptr, 0);
    for (int16_t index = 0; index < 4; ++index) {
      ZorvikCore::TreeReport report;
      EXPECT_EQ(GuardedStatus([&] { e->CheckIndexTree(index, report); }), 0);
      EXPECT_TRUE(report.Clean()) << "index " << index;
    }
    std::multiset<std::string> small;
    for (int file = 0; file < 2; ++file) {
      SCOPED_TRACE("file " + std::to_string(file));
      const std::vector<std::string> walked = EngineWalk(*e, kUniqueIndex[file], kLengths[file]);
      for (const std::string& r : walked)
        if (file == 0) small.insert(r);
      const size_t doubts = ExpectRecords(walked, run.model.files[db][file]);
      EXPECT_LE(doubts, static_cast<size_t>(kClients - kFirstLate));
      std::cout << kNames[db] << " file " << file << ": " << walked.size() << " records, " << doubts
                << " in doubt\n";
      EXPECT_EQ(GuardedStatus([&] { return e->WalkTree(kUniqueIndex[file]); }),
                static_cast<int16_t>(walked.size()));
    }
    // The index with duplicates holds each record of file 0 once.
    const std::vector<std::string> duplicates = EngineWalk(*e, 1, kSmallLength);
    EXPECT_EQ(std::multiset<std::string>(duplicates.begin(), duplicates.end()), small);
    EXPECT_EQ(e->CloseBase(), 0);
  }
}

}  // namespace
