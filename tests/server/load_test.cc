// The program zorvik under 254 clients for LOAD_SECONDS (60 by default; the
// seed is printed and LOAD_SEED repeats it): half over TCP, half over the
// local socket, all connected before any starts, each running a seeded mix
// of reads, inserts, rewrites and deletes of its own records on one
// database; increments of shared counters under a record lock of type 3;
// batches of writes to a file it holds in mode 1 while others' writes to it
// wait; and at random dropping its connection after a wait frame, after
// sending a write or inside a frame, then reconnecting. A client's model keeps what was
// acknowledged and the one request a drop left unanswered for each record.
// Afterwards no request waited long, the status socket lists only a
// checker, which kept the database open from the start, and it takes every
// file and counter without waiting, the program stops on SIGTERM with exit 0 and nothing on its standard error,
// and the file, opened with the engine, holds each record in its last
// acknowledged state or its later one in doubt, nothing else, each counter
// between its acknowledged increments and those plus the ones in doubt,
// every index passing the tree check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/czvlocal.h"
#include "engine/tree_report.h"
#include "foundation/guarded.h"
#include "engine_walk.h"
#include "gate.h"
#include "open_replies.h"
#include "program_child.h"
#include "record_model.h"
#include "record_service.h"
#include "scratch_dir.h"
#include "status_client.h"
#include "test_client.h"
#include "tests/engine/disk_database.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 254;
constexpr uint32_t kVersion = 0x30000;
constexpr int kLongestWaitSeconds = 10;
constexpr int16_t kRecordFile = 0, kUniqueIndex = 0, kGroupIndex = 1;
// File 1 holds the counters (index 2), file 2 takes the batches (index 3).
constexpr int16_t kCounterFile = 1, kCounterIndex = 2, kBatchFile = 2, kBatchIndex = 3;
constexpr int kCounters = 8;
constexpr size_t kCounterAt = 16;  // u32, past the 16-byte key
constexpr int kBatchWrites = 3;
constexpr uint16_t kLockEx = 1, kLockMo = 3;
constexpr int16_t kWaiting = -2703;
constexpr int kIndexes = 4;
const char* const kDatabase = "load.zv";

int EnvOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A record: the key (its owner in the high bits), the owner's version, then
// filler that follows from both, so that a torn or mixed record shows.
std::string Content(uint32_t key, uint32_t version, uint16_t length = kSmallLength) {
  std::string r = RecordOf(length, key);
  for (int i = 0; i < 4; ++i) r[8 + static_cast<size_t>(i)] = static_cast<char>(version >> (24 - 8 * i));
  for (size_t i = 12; i < r.size(); ++i) r[i] = static_cast<char>((key * 7 + version * 13 + i) & 0xFF);
  return r;
}
bool SelfConsistent(const std::vector<uint8_t>& r) {
  if (r.size() != kSmallLength) return false;
  return r == Bytes(Content(BigU32(r.data()), BigU32(r.data() + 8)));
}
std::string Counter(uint32_t n, uint32_t value) {
  std::string r = RecordOf(kMediumLength, n);
  for (int i = 0; i < 4; ++i) r[kCounterAt + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return r;
}
std::string CounterKey(uint32_t n) { return Counter(n, 0).substr(0, 16); }

// A client's model; a record in doubt is never touched again.
struct Load {
  std::string pipe;
  uint16_t port = 0;
  int seconds = 0;
  size_t open_tables = 0;
  Gate connected{kClients};
  std::atomic<int> failures{0};
  std::atomic<long> requests{0}, drops{0};
  std::atomic<long> longest_ms{0};
  std::vector<RecordModel> models = std::vector<RecordModel>(kClients);
  std::vector<RecordModel> batches = std::vector<RecordModel>(kClients);
  // Per counter: increments acknowledged, and sent but unanswered.
  std::atomic<long> acked[kCounters] = {}, doubted[kCounters] = {};
  std::atomic<long> waits{0}, refusals{0};
};

std::vector<WireField> With(std::vector<WireField> head, const WirePos& pos, std::vector<WireField> tail = {}) {
  for (const WireField& f : PosFields(pos)) head.push_back(f);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class LoadClient {
 public:
  LoadClient(Load& load, int id, unsigned seed)
      : load_(load), id_(id), rng_(seed), model_(load.models[id]), batch_(load.batches[id]) {}

  void operator()() {
    Owed gates({&load_.connected});
    if (!Connect()) return;
    gates.Pay(load_.connected);
    if (!load_.connected.Wait(120)) return Fail("the others did not connect");
    // The run's time counts from when all are connected.
    const auto until = Clock::now() + std::chrono::seconds(load_.seconds);
    while (Clock::now() < until)
      if (!Step()) return;
  }

 private:
  struct Owned {
    WirePos pos;
    uint32_t version;
  };

  void Fail(const std::string& what) {
    if (load_.failures.fetch_add(1) < 20) std::cerr << "client " << id_ << ": " << what << "\n";
  }

  // Connects and opens, retrying while the server still tears down the
  // session this client dropped (its slot may not be free yet); then finds
  // its records again, positions being the session's.
  bool Connect() {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (true) {
      client_.emplace(id_ % 2 ? TestClient::Tcp(load_.port) : TestClient::Local(load_.pipe));
      if (client_->Connected() && Connected()) {
        std::optional<WireReply> r = Ask(3, {Text(kDatabase, 260), U16(0)});
        // The open's tables follow its head.
        if (r && r->status == 0) {
          if (!client_->ReadRaw(load_.open_tables)) return Fail("no open tables"), false;
          break;
        }
      }
      if (Clock::now() > end) return Fail("cannot connect and open"), false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& [key, owned] : owned_) {
      std::optional<WireReply> r = Ask(7, {U16(17), U16(kUniqueIndex), Raw(Key(key))});
      if (!r || r->status != 0) return Fail("lost its record " + std::to_string(key)), false;
      if (BytesFrom(*r, 18) != Bytes(*model_[key].acked)) return Fail("its record changed"), false;
      owned.pos = PosAt(*r, 8);
    }
    return true;
  }
  bool Connected() {
    try {
      return ConnectAs(*client_, "load" + std::to_string(id_), "poste").has_value();
    } catch (const std::exception&) {
      return false;  // refused for want of a slot
    }
  }
  // The reply past interim frames; times the request.
  std::optional<WireReply> Ask(int16_t code, const std::vector<WireField>& payload) {
    const auto begin = Clock::now();
    std::optional<WireReply> r = First(code, payload);
    return Final(std::move(r), begin);
  }
  // The first frame a request gets: its reply, or the frame that says it
  // waits.
  std::optional<WireReply> First(int16_t code, const std::vector<WireField>& payload) {
    load_.requests.fetch_add(1);
    try {
      client_->Send(EncodeRequest(code, payload));
      return client_->Read(kLongestWaitSeconds * 2000);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  std::optional<WireReply> Final(std::optional<WireReply> r, Clock::time_point begin) {
    if (r && r->status == kWaiting) load_.waits.fetch_add(1);
    while (r && (r->status == kWaiting || r->status == -2712)) r = client_->Read(kLongestWaitSeconds * 2000);
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    for (long seen = load_.longest_ms.load(); ms > seen && !load_.longest_ms.compare_exchange_weak(seen, ms);) {
    }
    return r;
  }
  // A lock another session holds is an answer, not a failure.
  bool Refused(const WireReply& r) {
    if (r.status != -2500 && r.status != -2512 && r.status != -2513) return false;
    load_.refusals.fetch_add(1);
    return true;
  }
  uint32_t NewKey() { return static_cast<uint32_t>(id_) << 20 | next_key_++; }

  // Ends the session at a bad moment and starts a new one.
  bool Reconnect() {
    load_.drops.fetch_add(1);
    client_.reset();
    return Connect();
  }

  bool Step() {
    const int op = static_cast<int>(rng_() % 100);
    if (op < 25) return Insert();
    if (op < 40 && !owned_.empty()) return Rewrite(Pick());
    if (op < 48 && !owned_.empty()) return Delete(Pick());
    if (op < 78) return ReadAny();
    if (op < 84) return WalkGroup();
    if (op < 90) return Increment(static_cast<uint32_t>(rng_() % kCounters));
    if (op < 92) return Batch();
    if (op < 95) return BatchFileWrite();
    if (op < 98) return DropMidWrite();
    return DropInFrame();
  }
  std::map<uint32_t, Owned>::iterator Pick() {
    return std::next(owned_.begin(), static_cast<long>(rng_() % owned_.size()));
  }
  bool Insert() {
    const uint32_t key = NewKey();
    const std::string content = Content(key, 1);
    std::optional<WireReply> r = Ask(13, {U16(kRecordFile), Raw(content)});
    if (!r || r->status != 0) return Fail("insert: " + std::to_string(r ? r->status : 0)), false;
    model_[key].acked = content;
    owned_[key] = {PosAt(*r, 6), 1};
    return true;
  }
  bool Rewrite(std::map<uint32_t, Owned>::iterator it) {
    const std::string content = Content(it->first, it->second.version + 1);
    std::optional<WireReply> r = Ask(14, With({U16(kRecordFile)}, it->second.pos, {Raw(content)}));
    if (!r || r->status != 0) return Fail("rewrite: " + std::to_string(r ? r->status : 0)), false;
    model_[it->first].acked = content;
    it->second = {PosAt(*r, 6), it->second.version + 1};
    return true;
  }
  bool Delete(std::map<uint32_t, Owned>::iterator it) {
    std::optional<WireReply> r = Ask(15, With({U16(kRecordFile)}, it->second.pos));
    if (!r || r->status != 0) return Fail("delete: " + std::to_string(r ? r->status : 0)), false;
    model_[it->first].acked.reset();
    owned_.erase(it);
    return true;
  }
  // A key of anyone: absent, or a whole record; its own as last written.
  bool ReadAny() {
    const int owner = static_cast<int>(rng_() % kClients);
    const uint32_t key = static_cast<uint32_t>(owner) << 20 | static_cast<uint32_t>(rng_() % 64);
    std::optional<WireReply> r = Ask(7, {U16(17), U16(kUniqueIndex), Raw(Key(key))});
    if (!r) return Fail("no reply to a read"), false;
    if (r->status == -2607) {
      if (owned_.count(key)) return Fail("its own record is gone"), false;
      return true;
    }
    if (r->status != 0) return Fail("read: " + std::to_string(r->status)), false;
    const std::vector<uint8_t> got = BytesFrom(*r, 18);
    if (!SelfConsistent(got)) return Fail("read a torn record"), false;
    if (owned_.count(key) && got != Bytes(*model_[key].acked)) return Fail("its own record changed"), false;
    return true;
  }
  // A few entries of the index with duplicates, each a whole record.
  bool WalkGroup() {
    std::optional<WireReply> r = Ask(7, {U16(11), U16(kGroupIndex), Raw(std::string("\0\0\0", 3) + char(rng_() % 20))});
    for (int step = 0; r && r->status == 0 && U16At(*r, 6) == 0 && step < 5; ++step) {
      if (!SelfConsistent(BytesFrom(*r, 18))) return Fail("walked a torn record"), false;
      r = Ask(12, With({U16(kGroupIndex), U16(1)}, PosAt(*r, 8)));
    }
    // Past the last entry is an answer too, and so is a record walked from
    // that another client deleted between two steps (its cell freed, or
    // reused by a record of another key).
    const auto answer = [](int16_t s) { return s >= 0 || s == -2607 || s == -2428 || s == -2411; };
    if (!r || !answer(r->status)) return Fail("walk: " + std::to_string(r ? r->status : 0)), false;
    return true;
  }
  // Read, increment and rewrite a counter under its record lock of type 3.
  bool Increment(uint32_t n) {
    std::optional<WireReply> r = Ask(7, {U16(17), U16(kCounterIndex), Raw(CounterKey(n))});
    if (!r || r->status != 0) return Fail("counter read: " + std::to_string(r ? r->status : 0)), false;
    const uint32_t record = PosAt(*r, 8).record;
    r = Ask(32, {U16(kCounterFile), U16(kLockMo), U32(record)});
    if (!r) return Fail("no reply to a record lock"), false;
    if (Refused(*r)) return true;
    if (r->status != 0) return Fail("record lock: " + std::to_string(r->status)), false;
    // The value as it stands under the lock.
    r = Ask(7, {U16(17), U16(kCounterIndex), Raw(CounterKey(n))});
    if (!r || r->status != 0) return Fail("counter read: " + std::to_string(r ? r->status : 0)), false;
    const std::vector<uint8_t> got = BytesFrom(*r, 18);
    const uint32_t value = BigU32(got.data() + kCounterAt);
    const WirePos pos = PosAt(*r, 8);
    const std::vector<WireField> update = With({U16(kCounterFile)}, pos, {Raw(Counter(n, value + 1))});
    if (rng_() % 50 == 0) {  // the rewrite sent, the lock held, the connection gone
      load_.doubted[n].fetch_add(1);
      Send(EncodeRequest(14, update));
      return Reconnect();
    }
    r = Ask(14, update);
    if (!r || r->status != 0) return Fail("counter rewrite: " + std::to_string(r ? r->status : 0)), false;
    load_.acked[n].fetch_add(1);
    r = Ask(33, {U16(kCounterFile), U16(kLockMo), U32(record)});
    if (!r || r->status != 0) return Fail("record unlock: " + std::to_string(r ? r->status : 0)), false;
    return true;
  }
  // Several writes to the batch file held in mode 1: others' writes wait.
  bool Batch() {
    std::optional<WireReply> r = Ask(30, {U16(kBatchFile), U16(kLockEx)});
    if (!r) return Fail("no reply to a file lock"), false;
    if (Refused(*r)) return true;
    if (r->status != 0) return Fail("file lock: " + std::to_string(r->status)), false;
    for (int i = 0; i < kBatchWrites; ++i)
      if (!BatchInsert()) return false;
    r = Ask(31, {U16(kBatchFile), U16(kLockEx)});
    if (!r || r->status != 0) return Fail("file unlock: " + std::to_string(r ? r->status : 0)), false;
    return true;
  }
  bool BatchInsert() {
    const uint32_t key = NewKey();
    const std::string content = Content(key, 1, kLargeLength);
    std::optional<WireReply> r = Ask(13, {U16(kBatchFile), Raw(content)});
    if (!r || r->status != 0) return Fail("batch insert: " + std::to_string(r ? r->status : 0)), false;
    batch_[key].acked = content;
    return true;
  }
  // One write to the batch file, waiting while another holds it; at random
  // the connection goes while it waits.
  bool BatchFileWrite() {
    const uint32_t key = NewKey();
    const std::string content = Content(key, 1, kLargeLength);
    const auto begin = Clock::now();
    batch_[key] = {std::nullopt, true, content};
    std::optional<WireReply> r = First(13, {U16(kBatchFile), Raw(content)});
    if (r && r->status == kWaiting && rng_() % 3 == 0) return Reconnect();
    r = Final(std::move(r), begin);
    if (!r || r->status != 0) return Fail("batch-file write: " + std::to_string(r ? r->status : 0)), false;
    batch_[key] = {content, false, std::nullopt};
    return true;
  }
  void Send(const std::vector<uint8_t>& frame) {
    try {
      client_->Send(frame);
    } catch (const std::exception&) {
    }
  }

  // A write sent and the connection closed before its reply: in doubt.
  bool DropMidWrite() {
    const int kind = static_cast<int>(rng_() % 3);
    std::vector<uint8_t> frame;
    uint32_t key;
    Expected e;
    if (kind == 0 || owned_.empty()) {
      key = NewKey();
      e.doubt = Content(key, 1);
      frame = EncodeRequest(13, {U16(kRecordFile), Raw(*e.doubt)});
    } else {
      auto it = Pick();
      key = it->first;
      e.acked = model_[key].acked;
      if (kind == 1) {
        e.doubt = Content(key, it->second.version + 1);
        frame = EncodeRequest(14, With({U16(kRecordFile)}, it->second.pos, {Raw(*e.doubt)}));
      } else {
        frame = EncodeRequest(15, With({U16(kRecordFile)}, it->second.pos));
      }
      owned_.erase(it);
    }
    e.in_doubt = true;
    model_[key] = e;
    Send(frame);
    return Reconnect();
  }
  // A frame cut short: its head claims more than comes.
  bool DropInFrame() {
    std::vector<uint8_t> frame = EncodeRequest(13, {U16(kRecordFile), Raw(Content(NewKey(), 1))});
    frame.resize(4 + rng_() % (frame.size() - 4));
    Send(frame);
    return Reconnect();
  }

  Load& load_;
  const int id_;
  std::mt19937 rng_;
  RecordModel& model_;
  RecordModel& batch_;
  std::optional<TestClient> client_;
  std::map<uint32_t, Owned> owned_;
  uint32_t next_key_ = 0;
};

class LoadRun : public ScratchDir {};

TEST_F(LoadRun, TwoHundredFiftyFourClientsLoseNothingAcknowledged) {
  const int seconds = EnvOr("LOAD_SECONDS", 60);
  const unsigned seed = static_cast<unsigned>(EnvOr("LOAD_SEED", static_cast<int>(std::random_device{}() & 0x7FFFFFFF)));
  std::cout << "load: seed " << seed << " (LOAD_SEED), " << seconds << " s (LOAD_SECONDS)\n";
  RecordProperty("seed", static_cast<int>(seed));
  const auto begin = Clock::now();

  const std::string data = Root() + "/data";
  const testdb::Database image(RecordsDescription(1 << 20));
  {
    std::ofstream out(data + "/" + kDatabase, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.bytes().size()));
  }
  {
    // The counters, at 0.
    auto e = testdb::OpenEngineAt(data + "/" + kDatabase, nullptr, 0);
    for (uint32_t n = 0; n < kCounters; ++n) {
      std::string r = Counter(n, 0);
      ZorvikCore::RECORDPOS pos;
      const ZorvikCore::GUID site;
      ASSERT_EQ(GuardedStatus([&] { e->WriteRecord(kCounterFile, r.data(), &pos, &site, 0); }), 0);
    }
    ASSERT_EQ(e->CloseBase(), 0);
  }
  Load load;
  load.seconds = seconds;
  load.open_tables = ExpectedOpenTables(image, kVersion).size();
  const ProgramSettings settings{Root(), data, FreeLoopbackPort()};
  load.port = settings.port;
  load.pipe = settings.Pipe();
  const std::string err = Root() + "/server.err";
  std::optional<ProgramChild> server;
  server.emplace(ZORVIK_PROGRAM, settings.Write(), err);
  ASSERT_TRUE(server->WaitServing(settings, 30)) << "the program does not serve";

  // The checker opens the database first and keeps it open: what a dropped
  // session left held is still in the tables when it checks at the end.
  std::optional<TestClient> checker(TestClient::Local(load.pipe));
  ASSERT_TRUE(ConnectAs(*checker, "checker", "poste").has_value());
  {
    std::optional<WireReply> r = checker->Call(3, {Text(kDatabase, 260), U16(0)});
    ASSERT_TRUE(r && r->status == 0);
    ASSERT_TRUE(checker->ReadRaw(load.open_tables).has_value());
  }

  std::vector<std::thread> clients;
  for (int id = 0; id < kClients; ++id) clients.emplace_back(LoadClient(load, id, seed + static_cast<unsigned>(id)));
  const auto connecting = Clock::now();
  EXPECT_TRUE(load.connected.Wait(120));
  std::cout << "load: all connected in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connecting).count() << " ms\n";
  for (std::thread& t : clients) t.join();
  std::cout << "load: " << load.requests.load() << " requests, " << load.drops.load() << " drops, longest "
            << load.longest_ms.load() << " ms\n";
  EXPECT_EQ(load.failures.load(), 0);
  EXPECT_LT(load.longest_ms.load(), kLongestWaitSeconds * 1000);

  {
    // Every session of the load ends: the status socket lists the checker
    // alone. The ends send some hundred snapshots, so the bound is time; the
    // last end brings a snapshot after it, so the socket is not asked again.
    StatusClient monitor(settings.StatusPipe());
    bool alone = false;
    for (const auto until = Clock::now() + std::chrono::seconds(20); !alone && Clock::now() < until;) {
      std::optional<std::vector<Listed>> s = monitor.Snapshot(1000);
      alone = s && s->size() == 1 && s->front().user == "checker";
    }
    EXPECT_TRUE(alone) << "sessions besides the checker's still listed";
  }
  {
    // Nothing is left held: every file in modes 1 and 3, every counter in
    // type 3, each at once.
    std::optional<WireReply> r;
    const auto at_once = [&](int16_t code, std::vector<WireField> payload) {
      std::optional<WireReply> got = checker->Call(code, payload);
      return got ? got->status : int16_t{1};
    };
    for (uint16_t file = 0; file < 3; ++file)
      for (uint16_t mode : {kLockEx, kLockMo}) {
        EXPECT_EQ(at_once(30, {U16(file), U16(mode)}), 0) << "file " << file << " mode " << mode;
        EXPECT_EQ(at_once(31, {U16(file), U16(mode)}), 0);
      }
    for (uint32_t n = 0; n < kCounters; ++n) {
      r = checker->Call(7, {U16(17), U16(kCounterIndex), Raw(CounterKey(n))});
      ASSERT_TRUE(r && r->status == 0);
      const uint32_t record = PosAt(*r, 8).record;
      EXPECT_EQ(at_once(32, {U16(kCounterFile), U16(kLockMo), U32(record)}), 0) << "counter " << n;
      EXPECT_EQ(at_once(33, {U16(kCounterFile), U16(kLockMo), U32(record)}), 0);
    }
  }
  checker.reset();
  EXPECT_EQ(server->Stop(10), 0);
  server.reset();
  std::ifstream in(err);
  const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(said, "") << "the program's standard error";

  auto e = testdb::OpenEngineAt(data + "/" + kDatabase, nullptr, 0);
  for (int16_t index = 0; index < kIndexes; ++index) {
    ZorvikCore::TreeReport report;
    EXPECT_EQ(GuardedStatus([&] { e->CheckIndexTree(index, report); }), 0);
    EXPECT_TRUE(report.Clean()) << "index " << index;
  }
  const std::vector<std::string> walked = EngineWalk(*e, kUniqueIndex, kSmallLength);
  RecordModel all;
  for (const RecordModel& m : load.models) all.insert(m.begin(), m.end());
  const size_t doubts = ExpectRecords(walked, all);
  const std::vector<std::string> grouped = EngineWalk(*e, kGroupIndex, kSmallLength);
  EXPECT_EQ(std::multiset<std::string>(grouped.begin(), grouped.end()),
            std::multiset<std::string>(walked.begin(), walked.end()));
  RecordModel batches;
  for (const RecordModel& m : load.batches) batches.insert(m.begin(), m.end());
  const size_t batch_doubts = ExpectRecords(EngineWalk(*e, kBatchIndex, kLargeLength), batches);
  const std::vector<std::string> counters = EngineWalk(*e, kCounterIndex, kMediumLength);
  ASSERT_EQ(counters.size(), static_cast<size_t>(kCounters));
  long increments = 0;
  for (uint32_t n = 0; n < kCounters; ++n) {
    const uint32_t value = BigU32(reinterpret_cast<const uint8_t*>(counters[n].data()) + kCounterAt);
    EXPECT_EQ(counters[n], Counter(n, value)) << "counter " << n;
    EXPECT_GE(value, load.acked[n].load()) << "counter " << n;
    EXPECT_LE(value, load.acked[n].load() + load.doubted[n].load()) << "counter " << n;
    increments += value;
  }
  EXPECT_EQ(e->CloseBase(), 0);
  std::cout << "load: " << walked.size() << " records, " << doubts << " in doubt; " << batches.size()
            << " batch-file writes, " << batch_doubts << " in doubt; " << increments << " increments; "
            << load.waits.load() << " waits, " << load.refusals.load() << " locks refused\n";
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2 * seconds));
}

}  // namespace
