// Records served to clients: fillseq, readrandom (code 7), readseq (9 then
// 12), overwrite (14) and deleterandom (15) with 16-byte keys and 100-byte
// values, by 1, 16 and 64 sessions at once over loopback TCP and the local
// socket; beside PostgreSQL 15 on the same machine (a throwaway cluster in
// the benchmark's folder, its socket there too, libpq prepared statements,
// a row a call) and our library in-process, in one run. Prints µs per
// operation (wall time over every session's operations), the ratios, and
// the longest read of one session while another's writes grow the file.
// Every write of both servers is durable.
//
// Usage: server_bench [--records N] [--folder DIR]
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_engine.h"
#include "record_service.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kFile = 1, kIndex = 2;  // 116-byte records, unique by their first 16 bytes
constexpr size_t kKey = 16, kValue = kMediumLength - kKey;
static_assert(kKey == zvbench::kKeySize && kValue == zvbench::kValueSize);
const char* const kWorkloads[] = {"fillseq", "readrandom", "readseq", "overwrite", "deleterandom"};
constexpr int kSessionCounts[] = {1, 16, 64};

std::string KeyBytes(uint32_t i) {
  std::string k(kKey, '\0');
  for (int b = 0; b < 4; ++b) k[12 + static_cast<size_t>(b)] = static_cast<char>(i >> (24 - 8 * b));
  k[0] = 'k';
  return k;
}
std::string ValueBytes(uint32_t i, uint32_t round) {
  std::string v(kValue, '\0');
  for (size_t b = 0; b < kValue; ++b) v[b] = static_cast<char>('a' + (i * 7 + round + b) % 26);
  return v;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "server_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs `body(session)` on `sessions` threads at once; the wall time.
double Timed(int sessions, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int s = 0; s < sessions; ++s) threads.emplace_back(body, s);
  for (auto& t : threads) t.join();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Each session's keys: i with i % sessions == s.
std::vector<uint32_t> KeysOf(int s, int sessions, uint32_t records) {
  std::vector<uint32_t> keys;
  for (uint32_t i = static_cast<uint32_t>(s); i < records; i += static_cast<uint32_t>(sessions)) keys.push_back(i);
  return keys;
}

using Results = std::map<std::string, double>;  // workload -> µs per operation

// --- Ours, over the protocol ---------------------------------------------

std::optional<WireReply> Ask(TestClient& c, int16_t code, const std::vector<WireField>& payload) {
  std::optional<WireReply> r = c.Call(code, payload);
  while (r && (r->status == -2703 || r->status == -2712)) r = c.Read();
  if (!r) Die("no reply to code " + std::to_string(code));
  return r;
}

void Expect(const std::optional<WireReply>& r, int16_t code) {
  if (r->status != 0) Die("code " + std::to_string(code) + " answered " + std::to_string(r->status));
}

std::vector<WireField> WithPos(std::vector<WireField> head, const WirePos& pos, std::vector<WireField> tail = {}) {
  for (const WireField& f : PosFields(pos)) head.push_back(f);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Results RunOurs(Transport transport, int sessions, uint32_t records) {
  RecordService service(std::filesystem::temp_directory_path().string() + "/srv",
                        RecordService::Options{records * 300 + (8u << 20), 0});
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int s = 0; s < sessions; ++s) {
    clients.push_back(std::make_unique<TestClient>(service.Open(transport, 0x30000)));
    if (!clients.back()->Connected()) Die("cannot open a session");
  }
  std::vector<std::map<uint32_t, WirePos>> positions(static_cast<size_t>(sessions));
  Results out;
  const double n = records;
  out["fillseq"] = Timed(sessions, [&](int s) {
    for (uint32_t i : KeysOf(s, sessions, records)) {
      auto r = Ask(*clients[static_cast<size_t>(s)], 13, {U16(kFile), Raw(KeyBytes(i) + ValueBytes(i, 0))});
      Expect(r, 13);
      positions[static_cast<size_t>(s)][i] = PosAt(*r, 6);
    }
  }) / n;
  out["readrandom"] = Timed(sessions, [&](int s) {
    std::mt19937 rng(static_cast<unsigned>(s));
    for (size_t k = 0; k < KeysOf(s, sessions, records).size(); ++k) {
      const uint32_t i = rng() % records;
      auto r = Ask(*clients[static_cast<size_t>(s)], 7, {U16(17), U16(kIndex), Raw(KeyBytes(i))});
      Expect(r, 7);
      if (BytesFrom(*r, 18) != Bytes(KeyBytes(i) + ValueBytes(i, 0))) Die("readrandom read another record");
    }
  }) / n;
  out["readseq"] = Timed(sessions, [&](int s) {
    TestClient& c = *clients[static_cast<size_t>(s)];
    const size_t steps = KeysOf(s, sessions, records).size();
    auto r = Ask(c, 9, {U16(kIndex), U16(1)});
    for (size_t k = 1; k < steps; ++k) {
      Expect(r, 12);
      r = Ask(c, 12, WithPos({U16(kIndex), U16(1)}, PosAt(*r, 8)));
    }
  }) / n;
  out["overwrite"] = Timed(sessions, [&](int s) {
    auto& mine = positions[static_cast<size_t>(s)];
    std::vector<uint32_t> keys = KeysOf(s, sessions, records);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(s) + 1));
    for (uint32_t i : keys) {
      auto r = Ask(*clients[static_cast<size_t>(s)], 14, WithPos({U16(kFile)}, mine[i], {Raw(KeyBytes(i) + ValueBytes(i, 1))}));
      Expect(r, 14);
      mine[i] = PosAt(*r, 6);
    }
  }) / n;
  out["deleterandom"] = Timed(sessions, [&](int s) {
    auto& mine = positions[static_cast<size_t>(s)];
    std::vector<uint32_t> keys = KeysOf(s, sessions, records);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(s) + 2));
    for (uint32_t i : keys) Expect(Ask(*clients[static_cast<size_t>(s)], 15, WithPos({U16(kFile)}, mine[i])), 15);
  }) / n;
  clients.clear();
  return out;
}

// The longest read of one session while another fills a small database,
// which grows under it several times.
void GrowthStall(Transport transport, uint32_t records) {
  RecordService service(std::filesystem::temp_directory_path().string() + "/stall", RecordService::Options{64 * 1024, 0});
  TestClient writer = service.Open(transport, 0x30000), reader = service.Open(transport, 0x30000);
  Expect(Ask(writer, 13, {U16(kFile), Raw(KeyBytes(0) + ValueBytes(0, 0))}), 13);
  std::atomic<bool> done{false};
  int growths = 0;
  std::thread fill([&] {
    uint32_t length = service.db().GetBaseLen();
    for (uint32_t i = 1; i < records; ++i) {
      Expect(Ask(writer, 13, {U16(kFile), Raw(KeyBytes(i) + ValueBytes(i, 0))}), 13);
      if (service.db().GetBaseLen() != length) ++growths, length = service.db().GetBaseLen();
    }
    done = true;
  });
  double longest = 0, total = 0;
  size_t reads = 0;
  while (!done) {
    const auto start = Clock::now();
    Expect(Ask(reader, 7, {U16(17), U16(kIndex), Raw(KeyBytes(0))}), 7);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    longest = std::max(longest, us), total += us, ++reads;
  }
  fill.join();
  std::printf("%s: %d automatic growths while %u records were written; %zu reads beside them, mean %.1f us, "
              "longest %.1f us\n",
              transport == Transport::kTcp ? "tcp" : "local", growths, records, reads, reads ? total / reads : 0.0, longest);
}

// --- PostgreSQL ----------------------------------------------------------

// A throwaway cluster in `folder`, run as the postgres user when we are root
// (initdb refuses root), listening on its own socket there and on TCP.
class PgCluster {
 public:
  explicit PgCluster(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) Die("no postgres user to run the cluster as");
      as_ = "runuser -u postgres -- ";
      if (chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) Die("cannot give the folder to postgres");
    }
    port_ = 20000 + static_cast<int>(getpid() % 20000);
    Shell(Bin("initdb") + " -D " + Data() + " -A trust -U bench --no-sync > " + folder_ + "/initdb.log 2>&1");
    Shell(Bin("pg_ctl") + " -D " + Data() + " -l " + folder_ + "/server.log -w -o \"-k " + folder_ +
          " -p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1\" start > /dev/null");
    started_ = true;
  }
  ~PgCluster() {
    if (started_) std::system((as_ + Bin("pg_ctl") + " -D " + Data() + " -m fast -w stop > /dev/null 2>&1").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Conninfo(bool tcp) const {
    return "host=" + (tcp ? std::string("127.0.0.1") : folder_) + " port=" + std::to_string(port_) +
           " user=bench dbname=postgres";
  }

 private:
  static std::string Bin(const char* name) {
    const std::string dir = "/usr/lib/postgresql/15/bin/";
    return std::filesystem::exists(dir + name) ? dir + name : std::string(name);
  }
  std::string Data() const { return folder_ + "/data"; }
  void Shell(const std::string& command) {
    if (std::system((as_ + command).c_str()) != 0) Die("failed: " + command);
  }
  std::string folder_, as_;
  int port_ = 0;
  bool started_ = false;
};

PGconn* Connect(const std::string& info) {
  PGconn* c = PQconnectdb(info.c_str());
  if (PQstatus(c) != CONNECTION_OK) Die(std::string("postgres: ") + PQerrorMessage(c));
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  return c;
}

void Exec(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
    Die(std::string("postgres: ") + PQerrorMessage(c));
  PQclear(r);
}

// One prepared statement with binary parameters; the rows it answered.
int Run(PGconn* c, const char* name, const std::vector<std::string>& params, std::string* first = nullptr) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const std::string& p : params) {
    values.push_back(p.data());
    lengths.push_back(static_cast<int>(p.size()));
    formats.push_back(1);
  }
  PGresult* r = PQexecPrepared(c, name, static_cast<int>(params.size()), values.data(), lengths.data(), formats.data(), 1);
  const ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Die(std::string("postgres: ") + PQerrorMessage(c));
  const int rows = st == PGRES_TUPLES_OK ? PQntuples(r) : std::atoi(PQcmdTuples(r));
  if (first && st == PGRES_TUPLES_OK && rows > 0)
    first->assign(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
  PQclear(r);
  return rows;
}

void Prepare(PGconn* c) {
  const char* statements[][2] = {
      {"insert", "INSERT INTO kv VALUES ($1, $2)"},
      {"read", "SELECT v FROM kv WHERE k = $1"},
      {"next", "SELECT k FROM kv WHERE k > $1 ORDER BY k LIMIT 1"},
      {"update", "UPDATE kv SET v = $2 WHERE k = $1"},
      {"delete", "DELETE FROM kv WHERE k = $1"},
  };
  for (const auto& s : statements) {
    PGresult* r = PQprepare(c, s[0], s[1], 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(std::string("postgres: ") + PQerrorMessage(c));
    PQclear(r);
  }
}

Results RunPostgres(const PgCluster& pg, bool tcp, int sessions, uint32_t records) {
  PGconn* admin = Connect(pg.Conninfo(tcp));
  Exec(admin, "DROP TABLE IF EXISTS kv");
  Exec(admin, "CREATE TABLE kv (k bytea PRIMARY KEY, v bytea NOT NULL)");
  PQfinish(admin);
  std::vector<PGconn*> conns;
  for (int s = 0; s < sessions; ++s) {
    conns.push_back(Connect(pg.Conninfo(tcp)));
    Prepare(conns.back());
  }
  Results out;
  const double n = records;
  out["fillseq"] = Timed(sessions, [&](int s) {
    for (uint32_t i : KeysOf(s, sessions, records))
      if (Run(conns[static_cast<size_t>(s)], "insert", {KeyBytes(i), ValueBytes(i, 0)}) != 1) Die("postgres insert");
  }) / n;
  out["readrandom"] = Timed(sessions, [&](int s) {
    std::mt19937 rng(static_cast<unsigned>(s));
    std::string v;
    for (size_t k = 0; k < KeysOf(s, sessions, records).size(); ++k) {
      const uint32_t i = rng() % records;
      if (Run(conns[static_cast<size_t>(s)], "read", {KeyBytes(i)}, &v) != 1 || v != ValueBytes(i, 0)) Die("postgres read");
    }
  }) / n;
  out["readseq"] = Timed(sessions, [&](int s) {
    std::string k(kKey, '\0');
    const size_t steps = KeysOf(s, sessions, records).size();
    for (size_t step = 0; step < steps; ++step)
      if (Run(conns[static_cast<size_t>(s)], "next", {k}, &k) != 1) Die("postgres walk");
  }) / n;
  out["overwrite"] = Timed(sessions, [&](int s) {
    std::vector<uint32_t> keys = KeysOf(s, sessions, records);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(s) + 1));
    for (uint32_t i : keys)
      if (Run(conns[static_cast<size_t>(s)], "update", {KeyBytes(i), ValueBytes(i, 1)}) != 1) Die("postgres update");
  }) / n;
  out["deleterandom"] = Timed(sessions, [&](int s) {
    std::vector<uint32_t> keys = KeysOf(s, sessions, records);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(s) + 2));
    for (uint32_t i : keys)
      if (Run(conns[static_cast<size_t>(s)], "delete", {KeyBytes(i)}) != 1) Die("postgres delete");
  }) / n;
  for (PGconn* c : conns) PQfinish(c);
  return out;
}

// --- Our library in-process, one caller ----------------------------------

Results RunLibrary(uint32_t records) {
  std::unique_ptr<zvbench::BenchStore> store = zvbench::MakeZorvikStore();
  store->Open({std::filesystem::temp_directory_path().string(), true, records});
  Results out;
  const double n = records;
  std::vector<uint32_t> keys = KeysOf(0, 1, records);
  auto key = [](uint32_t i) { return KeyBytes(i); };
  out["fillseq"] = Timed(1, [&](int) {
    for (uint32_t i : keys) {
      const std::string k = key(i), v = ValueBytes(i, 0);
      store->Insert(reinterpret_cast<const uint8_t*>(k.data()), reinterpret_cast<const uint8_t*>(v.data()));
    }
  }) / n;
  out["readrandom"] = Timed(1, [&](int) {
    std::mt19937 rng(0);
    for (size_t k = 0; k < keys.size(); ++k) {
      const uint32_t i = rng() % records;
      const std::string kb = key(i), v = ValueBytes(i, 0);
      if (!store->Read(reinterpret_cast<const uint8_t*>(kb.data()), reinterpret_cast<const uint8_t*>(v.data())))
        Die("library read");
    }
  }) / n;
  out["readseq"] = Timed(1, [&](int) {
    if (store->ReadAll() != records) Die("library walk");
  }) / n;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  out["overwrite"] = Timed(1, [&](int) {
    for (uint32_t i : keys) {
      const std::string k = key(i), v = ValueBytes(i, 1);
      store->Overwrite(reinterpret_cast<const uint8_t*>(k.data()), reinterpret_cast<const uint8_t*>(v.data()));
    }
  }) / n;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(2));
  out["deleterandom"] = Timed(1, [&](int) {
    for (uint32_t i : keys) {
      const std::string k = key(i);
      if (!store->Remove(reinterpret_cast<const uint8_t*>(k.data()))) Die("library delete");
    }
  }) / n;
  store->Destroy();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 2000;
  std::string folder = "/var/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--records")
      records = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (arg == "--folder")
      folder = argv[i + 1];
    else
      Die("usage: server_bench [--records N] [--folder DIR]");
  }
  std::string scratch = folder + "/server-bench.XXXXXX";
  if (!mkdtemp(scratch.data())) Die("cannot make a folder in " + folder);
  chmod(scratch.c_str(), 0755);
  // Our databases, the server's folders and PostgreSQL's cluster side by side.
  setenv("TMPDIR", scratch.c_str(), 1);
  std::filesystem::create_directories(scratch + "/srv");
  std::filesystem::create_directories(scratch + "/stall");
  std::printf("server_bench: %u records of a 16-byte key and a 100-byte value, every write durable, in %s\n",
              records, scratch.c_str());
  std::map<std::string, Results> rows;  // column -> workload -> µs
  std::vector<std::string> columns;
  {
    PgCluster pg(scratch + "/pg");
    for (int sessions : kSessionCounts) {
      for (Transport t : {Transport::kLocal, Transport::kTcp}) {
        const std::string tag = std::string(t == Transport::kTcp ? "tcp" : "local") + "/" + std::to_string(sessions);
        rows["ours " + tag] = RunOurs(t, sessions, records);
        rows["pg " + tag] = RunPostgres(pg, t == Transport::kTcp, sessions, records);
        columns.push_back(tag);
      }
    }
  }
  const Results library = RunLibrary(records);
  std::printf("\nmicros/op (sessions at once; ratio = ours / postgres)\n%-13s", "");
  for (const std::string& c : columns) std::printf(" %28s", c.c_str());
  std::printf(" %12s\n%-13s", "library", "");
  for (size_t i = 0; i < columns.size(); ++i) std::printf(" %9s %9s %8s", "ours", "pg", "ratio");
  std::printf(" %12s\n", "in-process");
  for (const char* w : kWorkloads) {
    std::printf("%-13s", w);
    for (const std::string& c : columns) {
      const double ours = rows["ours " + c][w], pg = rows["pg " + c][w];
      std::printf(" %9.2f %9.2f %8.2f", ours, pg, pg > 0 ? ours / pg : 0.0);
    }
    std::printf(" %12.2f\n", library.at(w));
  }
  std::printf("\n");
  for (Transport t : {Transport::kLocal, Transport::kTcp}) GrowthStall(t, std::max<uint32_t>(records, 3000));
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
