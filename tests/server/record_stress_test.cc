// 64 clients read and write the same and other files of one database for a
// bounded time, over both transports, with duplicate keys, rewrites,
// deletes, disconnects and automatic growths; then every index walks and
// every record reads back as last written, none lost or doubled.
// ZV_RECORD_STRESS_SEED, ZV_RECORD_STRESS_SESSIONS and ZV_RECORD_STRESS_MS
// repeat or stretch a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

int EnvOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

constexpr uint32_t kKeysPerFile = 300;
constexpr uint16_t kFiles = 2;
constexpr uint16_t kLengths[kFiles] = {kSmallLength, kMediumLength};
constexpr uint16_t kIndexOfFile[kFiles] = {0, 2};

// A record's content: its key, the writer and a version, then filler that
// follows from them, so a torn or mixed record shows.
// Past the key of each file's unique index.
constexpr size_t kMetaAt[kFiles] = {8, 16};
constexpr size_t kKeyLength[kFiles] = {4, 16};

std::string Content(uint16_t file, uint32_t key, uint32_t writer, uint32_t version) {
  std::string r = RecordOf(kLengths[file], key);
  const size_t at = kMetaAt[file];
  for (int i = 0; i < 4; ++i) {
    r[at + static_cast<size_t>(i)] = static_cast<char>(writer >> (24 - 8 * i));
    r[at + 4 + static_cast<size_t>(i)] = static_cast<char>(version >> (24 - 8 * i));
  }
  for (size_t i = at + 8; i < r.size(); ++i) r[i] = static_cast<char>((key * 31 + writer * 7 + version + i) & 0xFF);
  return r;
}

std::string KeyOf(uint16_t file, uint32_t key) { return RecordOf(kLengths[file], key).substr(0, kKeyLength[file]); }

// What must be in the database: per file and key, the content last
// written and who may change it (its writer, who knows its position).
struct Model {
  struct Entry {
    uint32_t owner;
    std::string content;
  };
  std::mutex mutex;
  std::map<uint32_t, Entry> files[kFiles];
};

std::vector<WireField> With(std::vector<WireField> head, const WirePos& pos, std::vector<WireField> tail = {}) {
  for (const WireField& f : PosFields(pos)) head.push_back(f);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The reply past the interim frames of lock waits and growths.
std::optional<WireReply> Ask(TestClient& c, int16_t code, const std::vector<WireField>& payload) {
  std::optional<WireReply> r = c.Call(code, payload);
  while (r && (r->status == -2703 || r->status == -2712)) r = c.Read();
  return r;
}

struct Owned {
  WirePos pos;
  uint32_t version;
};

// One client's run. Failures are counted, not asserted, on this thread.
void RunClient(RecordService& service, Model& model, uint32_t id, unsigned seed,
               std::chrono::steady_clock::time_point until, std::atomic<int>& failures,
               std::atomic<int>& operations) {
  std::mt19937 rng(seed);
  const Transport transport = id % 2 ? Transport::kTcp : Transport::kLocal;
  std::optional<TestClient> c;
  std::map<uint32_t, Owned> owned[kFiles];
  auto fail = [&](const std::string& what) {
    if (failures.fetch_add(1) < 20) std::cerr << "client " << id << ": " << what << "\n";
  };
  while (std::chrono::steady_clock::now() < until) {
    if (!c) {
      c.emplace(service.Open(transport, 0x30000));
      if (!c->Connected()) return fail("cannot open");
      // Positions are the session's: a new one finds its records again.
      for (uint16_t f = 0; f < kFiles; ++f)
        for (auto& [key, o] : owned[f]) {
          std::optional<WireReply> r = Ask(*c, 7, {U16(17), U16(kIndexOfFile[f]), Raw(KeyOf(f, key))});
          if (!r || r->status != 0) return fail("lost its own record " + std::to_string(key));
          o.pos = PosAt(*r, 8);
        }
    }
    const uint16_t file = static_cast<uint16_t>(rng() % kFiles);
    const uint32_t key = rng() % kKeysPerFile;
    const int op = static_cast<int>(rng() % 100);
    operations.fetch_add(1);
    auto& mine = owned[file];
    if (op < 30) {  // insert, often a key someone holds
      const std::string content = Content(file, key, id, 1);
      std::optional<WireReply> r = Ask(*c, 13, {U16(file), Raw(content)});
      if (!r) return fail("no reply to an insert");
      if (r->status == -2608) continue;
      if (r->status != 0) return fail("insert: " + std::to_string(r->status));
      mine[key] = {PosAt(*r, 6), 1};
      std::lock_guard<std::mutex> hold(model.mutex);
      model.files[file][key] = {id, content};
    } else if (op < 50 && !mine.empty()) {  // rewrite one of its own
      auto it = mine.begin();
      std::advance(it, static_cast<long>(rng() % mine.size()));
      const uint32_t version = it->second.version + 1;
      const std::string content = Content(file, it->first, id, version);
      std::optional<WireReply> r = Ask(*c, 14, With({U16(file)}, it->second.pos, {Raw(content)}));
      if (!r || r->status != 0) return fail("rewrite: " + std::to_string(r ? r->status : 0));
      it->second = {PosAt(*r, 6), version};
      std::lock_guard<std::mutex> hold(model.mutex);
      model.files[file][it->first] = {id, content};
    } else if (op < 60 && !mine.empty()) {  // delete one of its own
      auto it = mine.begin();
      std::advance(it, static_cast<long>(rng() % mine.size()));
      std::optional<WireReply> r = Ask(*c, 15, With({U16(file)}, it->second.pos));
      if (!r || r->status != 0) return fail("delete: " + std::to_string(r ? r->status : 0));
      {
        std::lock_guard<std::mutex> hold(model.mutex);
        auto m = model.files[file].find(it->first);
        if (m != model.files[file].end() && m->second.owner == id) model.files[file].erase(m);
      }
      mine.erase(it);
    } else if (op < 85) {  // read a key, anyone's
      std::optional<WireReply> r = Ask(*c, 7, {U16(17), U16(kIndexOfFile[file]), Raw(KeyOf(file, key))});
      if (!r) return fail("no reply to a read");
      if (r->status == -2607) continue;
      if (r->status != 0) return fail("read: " + std::to_string(r->status));
      const std::vector<uint8_t> got = BytesFrom(*r, 18);
      if (got.size() != kLengths[file]) return fail("read a record of " + std::to_string(got.size()));
      const uint32_t writer = BigU32(got.data() + kMetaAt[file]), version = BigU32(got.data() + kMetaAt[file] + 4);
      if (got != Bytes(Content(file, key, writer, version))) return fail("read a torn record");
      if (mine.count(key) && (writer != id || version != mine[key].version)) return fail("its own record changed");
    } else if (op < 95) {  // walk a few entries of the duplicated index
      std::optional<WireReply> r = Ask(*c, 7, {U16(11), U16(1), Raw(std::string("\0\0\0", 3) + static_cast<char>(key % 20))});
      for (int step = 0; r && r->status >= 0 && U16At(*r, 6) == 0 && step < 5; ++step)
        r = Ask(*c, 12, With({U16(1), U16(1)}, PosAt(*r, 8)));
      if (!r) return fail("no reply in a walk");
    } else if (op < 97) {  // the requests that take no lock: cells, free space, counts
      std::optional<WireReply> r = Ask(*c, 19, {U16(0), U32(0)});
      for (int step = 0; r && r->status == 0 && step < 5; ++step) r = Ask(*c, 19, {U16(0), U32(U32At(*r, 8))});
      if (!r || (r->status != 0 && r->status != 1)) return fail("cell walk: " + std::to_string(r ? r->status : 0));
      r = Ask(*c, key % 2 ? 16 : 21, {U16(kIndexOfFile[file]), U16(file)});
      if (!r || r->status != 0) return fail("free space or count");
    } else if (op < 98) {  // end the session cleanly
      c.reset();
    } else {  // end it with a read unanswered
      c->Send(EncodeRequest(9, {U16(kIndexOfFile[file]), U16(1)}));
      c.reset();
    }
  }
}

// Every entry of an index in order, through a client.
std::vector<std::vector<uint8_t>> WalkIndex(TestClient& c, uint16_t index) {
  std::vector<std::vector<uint8_t>> records;
  std::optional<WireReply> r = c.Call(9, {U16(index), U16(1)});
  while (r && r->status == 0 && U16At(*r, 6) == 0) {
    records.push_back(BytesFrom(*r, 18));
    r = c.Call(12, With({U16(index), U16(1)}, PosAt(*r, 8)));
  }
  EXPECT_TRUE(r && r->status == 0) << "the walk of index " << index << " failed";
  return records;
}

class RecordStress : public ScratchDir {};

TEST_F(RecordStress, SixtyFourClientsThenEveryRecordAsLastWritten) {
  const unsigned seed = static_cast<unsigned>(EnvOr("ZV_RECORD_STRESS_SEED", static_cast<int>(std::random_device{}())));
  const int count = EnvOr("ZV_RECORD_STRESS_SESSIONS", 64);
  const int ms = EnvOr("ZV_RECORD_STRESS_MS", 1500);
  std::cout << "record stress: seed " << seed << ", " << count << " clients, " << ms << " ms\n";
  RecordProperty("seed", static_cast<int>(seed));
  // Small, so that it grows while the clients write.
  RecordService service(Root(), RecordService::Options{64 * 1024, 0});
  const uint32_t before = service.db().GetBaseLen();
  Model model;
  std::atomic<int> failures{0}, operations{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i)
    clients.emplace_back(RunClient, std::ref(service), std::ref(model), static_cast<uint32_t>(i + 1), seed + static_cast<unsigned>(i),
                         until, std::ref(failures), std::ref(operations));
  for (std::thread& t : clients) t.join();
  std::cout << "record stress: " << operations.load() << " requests, file grown from " << before << " to "
            << service.db().GetBaseLen() << "\n";
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(operations.load(), count);
  EXPECT_GT(service.db().GetBaseLen(), before);

  TestClient c = service.Open(Transport::kLocal, 0x30000);
  ASSERT_TRUE(c.Connected());
  for (uint16_t f = 0; f < kFiles; ++f) {
    SCOPED_TRACE("file " + std::to_string(f));
    const auto& expected = model.files[f];
    const std::vector<std::vector<uint8_t>> walked = WalkIndex(c, kIndexOfFile[f]);
    ASSERT_EQ(walked.size(), expected.size());
    auto e = expected.begin();
    for (const auto& record : walked) {
      EXPECT_EQ(record, Bytes(e->second.content)) << "key " << e->first;
      ++e;
    }
    std::optional<WireReply> n = c.Call(21, {U16(kIndexOfFile[f]), U16(f)});
    ASSERT_TRUE(n && n->status == 0);
    EXPECT_EQ(U32At(*n, 6), expected.size());
  }
  // The index with duplicates holds each record of file 0 once.
  const std::vector<std::vector<uint8_t>> duplicates = WalkIndex(c, 1);
  std::multiset<std::vector<uint8_t>> seen(duplicates.begin(), duplicates.end());
  std::multiset<std::vector<uint8_t>> want;
  for (const auto& [key, entry] : model.files[0]) want.insert(Bytes(entry.content));
  EXPECT_EQ(seen, want);
}

}  // namespace
