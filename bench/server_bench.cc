// Small requests served to clients beside PostgreSQL 15 on the same machine,
// in one run: a no-op (code 29; SELECT 1), a read by key (7; SELECT by the
// primary key), an insert (13) and an update (14) of 116-byte records (a
// 16-byte key, a 100-byte value) in a database of `--records` of them, by 1,
// 16 and 64 client threads at once over loopback TCP and over the local
// socket, one request at a time per thread (our codec; libpq prepared
// statements). Both servers are durable as they ship: every write of ours
// and every commit of PostgreSQL is on the disk before its reply. Our server
// is the program zorvik started as a child on settings of its own, serving a
// data root in the benchmark's folder, its clients opening the database by
// name; PostgreSQL is a throwaway cluster in the same folder.
// Prints the machine, then per row requests per second, p50 and p99 of each
// side and the ratio ours / PostgreSQL of requests per second (above 1: we
// are ahead); then the longest read of one session while another's writes
// grow a small database. Both servers are stopped also when the run fails.
//
// Usage: server_bench [--records N] [--seconds S] [--folder DIR]
//                     [--rows noop,read,insert,update] [--threads 1,16,64]
//                     [--transports tcp,local] [--ours-only] [--program PATH]
// The last four pick rows for a closer look (a profile, say); --ours-only
// measures ours alone and prints no ratio. --program runs another build of
// zorvik (an earlier one, to compare).
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "open_replies.h"
#include "program_child.h"
#include "record_service.h"
#include "tests/engine/disk_database.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kFile = 1, kIndex = 2;  // 116-byte records, unique by their first 16 bytes
constexpr size_t kKey = 16, kValue = kMediumLength - kKey;
const std::vector<int> kThreadCounts = {1, 16, 64};
constexpr int16_t kNoOpCode = 29;  // the number of sessions: no file touched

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

// --- Stopping what was started, also on failure ---------------------------

// What stops a server started: run once, by its owner or by StopAll on a
// failure or a signal, whichever comes first.
class StopOnce {
 public:
  explicit StopOnce(std::function<void()> stop) : stop_(std::move(stop)) {}
  void Run() {
    std::function<void()> stop;
    {
      std::lock_guard lock(mutex_);
      stop.swap(stop_);
    }
    if (stop) stop();
  }

 private:
  std::mutex mutex_;
  std::function<void()> stop_;
};

std::mutex g_stop_mutex;
std::vector<std::shared_ptr<StopOnce>> g_stops;

std::shared_ptr<StopOnce> OnExit(std::function<void()> stop) {
  auto once = std::make_shared<StopOnce>(std::move(stop));
  std::lock_guard lock(g_stop_mutex);
  g_stops.push_back(once);
  return once;
}

// Last started first.
void StopAll() {
  std::vector<std::shared_ptr<StopOnce>> stops;
  {
    std::lock_guard lock(g_stop_mutex);
    stops = g_stops;
  }
  for (auto s = stops.rbegin(); s != stops.rend(); ++s) (*s)->Run();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "server_bench: %s\n", what.c_str());
  StopAll();
  std::_Exit(1);
}

void OnSignal(int signal) {
  StopAll();
  std::_Exit(128 + signal);
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// --- The measure of one row ------------------------------------------------

struct Measure {
  double per_second = 0;
  double p50 = 0, p99 = 0;  // microseconds
  int16_t status = 0;       // the first status other than 0 a request got
};

// Runs `request(thread, n)` on `threads` threads for `seconds` each, one
// request after another; what every request took.
Measure Timed(int threads, double seconds, const std::function<int16_t(int, uint64_t)>& request) {
  std::vector<std::vector<float>> took(static_cast<size_t>(threads));
  std::vector<std::thread> running;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int16_t> status{0};
  std::vector<double> spans(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      auto& mine = took[static_cast<size_t>(t)];
      mine.reserve(1 << 16);
      ++ready;
      while (!go) std::this_thread::yield();
      const auto start = Clock::now();
      const auto end = start + std::chrono::duration<double>(seconds);
      for (uint64_t n = 0;; ++n) {
        const auto before = Clock::now();
        if (before >= end) break;
        const int16_t s = request(t, n);
        if (s != 0) {
          int16_t none = 0;
          status.compare_exchange_strong(none, s);
        }
        mine.push_back(std::chrono::duration<float, std::micro>(Clock::now() - before).count());
      }
      spans[static_cast<size_t>(t)] = std::chrono::duration<double>(Clock::now() - start).count();
    });
  while (ready < threads) std::this_thread::yield();
  go = true;
  for (auto& t : running) t.join();
  std::vector<float> all;
  for (auto& v : took) all.insert(all.end(), v.begin(), v.end());
  Measure m;
  m.status = status;
  const double span = *std::max_element(spans.begin(), spans.end());
  m.per_second = span > 0 ? all.size() / span : 0;
  if (!all.empty()) {
    const auto at = [&](double q) {
      const size_t k = std::min(all.size() - 1, static_cast<size_t>(q * all.size()));
      std::nth_element(all.begin(), all.begin() + static_cast<ptrdiff_t>(k), all.end());
      return static_cast<double>(all[k]);
    };
    m.p50 = at(0.50);
    m.p99 = at(0.99);
  }
  return m;
}

enum Row { kNoOp, kRead, kInsert, kUpdate, kRows };
const char* const kRowNames[kRows] = {"no-op", "read by key", "insert", "update"};
const char* const kRowKeys[kRows] = {"noop", "read", "insert", "update"};

// Keys of inserts: new ones, never given twice in a run, on either side.
uint32_t InsertKey(uint32_t records, int threads, int thread, uint64_t n, uint32_t round) {
  return records + round * 0x01000000u + static_cast<uint32_t>(n) * static_cast<uint32_t>(threads) +
         static_cast<uint32_t>(thread);
}

// Updates: thread t takes keys k with k % threads == t, so that no two
// threads change one record.
uint32_t UpdateKey(uint32_t records, int threads, int thread, std::mt19937& rng) {
  const uint32_t mine = (records - static_cast<uint32_t>(thread) + static_cast<uint32_t>(threads) - 1) /
                        static_cast<uint32_t>(threads);
  return static_cast<uint32_t>(thread) + (rng() % mine) * static_cast<uint32_t>(threads);
}

// --- Ours, over the protocol ---------------------------------------------

// A loaded machine may hold a durable write for seconds: a minute at most.
constexpr int kReplyMs = 60000;

std::optional<WireReply> Ask(TestClient& c, int16_t code, const std::vector<WireField>& payload) {
  c.Send(EncodeRequest(code, payload));
  std::optional<WireReply> r = c.Read(kReplyMs);
  while (r && (r->status == -2703 || r->status == -2712)) r = c.Read(kReplyMs);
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

// The program zorvik on a data root of its own under `folder`, holding the
// databases of the run, opened by name.
class OurServer {
 public:
  explicit OurServer(const std::string& folder) : settings_{folder, folder + "/data", FreeLoopbackPort()} {
    if (settings_.port == 0) Die("no free loopback port");
    std::filesystem::create_directories(settings_.data_root);
  }
  ~OurServer() {
    if (stop_) stop_->Run();
  }

  // A database of the records' three files, of at least `size` bytes.
  void Create(const std::string& name, uint32_t size) {
    const testdb::Database image(RecordsDescription(size));
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.bytes().size()));
    if (!out) Die("cannot write " + Path(name));
    open_tables_[name] = ExpectedOpenTables(image, kVersion).size();
  }

  // `program`: the server to run, this build's by default.
  void Start(const std::string& program) {
    const std::string err = settings_.root + "/server.err";
    child_.emplace(program, settings_.Write(), err);
    if (!child_->Started()) Die("cannot start " + program);
    stop_ = OnExit([this, err] {
      const std::optional<int> status = child_->Stop(60);
      if (!status) {
        child_->Kill();
        std::fprintf(stderr, "server_bench: zorvik did not stop within 60 s: killed\n");
      } else if (*status != 0) {
        std::fprintf(stderr, "server_bench: zorvik ended with %d (see %s)\n", *status, err.c_str());
      }
    });
    if (!child_->WaitServing(settings_, 30)) Die("zorvik does not serve (see " + err + ")");
  }

  // A session of a client over `transport`, the database `name` open shared.
  TestClient Open(Transport transport, const std::string& name) {
    TestClient c = transport == Transport::kTcp ? TestClient::Tcp(settings_.port) : TestClient::Local(settings_.Pipe());
    if (!c.Connected() || !ConnectAs(c, "bench" + std::to_string(++sessions_), "bench"))
      Die("zorvik refused a connection");
    std::optional<WireReply> r = c.Call(3, {Text(name, 260), U16(0)});
    if (!r || r->status != 0) Die(name + " does not open: " + (r ? std::to_string(r->status) : "no reply"));
    // The open's tables follow its head.
    if (!c.ReadRaw(open_tables_.at(name))) Die("no tables after the open of " + name);
    return c;
  }

  // The database file's size: growth takes its room in the file at once.
  uintmax_t Length(const std::string& name) const {
    std::error_code e;
    const uintmax_t n = std::filesystem::file_size(Path(name), e);
    return e ? 0 : n;
  }

 private:
  static constexpr uint32_t kVersion = 0x30000;
  std::string Path(const std::string& name) const { return settings_.data_root + "/" + name; }
  ProgramSettings settings_;
  std::map<std::string, size_t> open_tables_;
  std::optional<ProgramChild> child_;
  std::shared_ptr<StopOnce> stop_;
  std::atomic<int> sessions_{0};
};

constexpr char kBenchBase[] = "bench.zv";

class Ours {
 public:
  Ours(OurServer& server, uint32_t records) : server_(server), records_(records), positions_(records) {}

  // The records, written by 64 sessions at once.
  void Load() {
    constexpr int kLoaders = 64;
    std::vector<TestClient> clients = Sessions(Transport::kLocal, kLoaders);
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t)
      loaders.emplace_back([&, t] {
        for (uint32_t i = static_cast<uint32_t>(t); i < records_; i += kLoaders) {
          auto r = Ask(clients[static_cast<size_t>(t)], 13, {U16(kFile), Raw(KeyBytes(i) + ValueBytes(i, 0))});
          Expect(r, 13);
          positions_[i] = PosAt(*r, 6);
        }
      });
    for (auto& t : loaders) t.join();
  }

  Measure Run(Row row, Transport transport, int threads, double seconds, uint32_t round) {
    std::vector<TestClient> clients = Sessions(transport, threads);
    std::vector<std::mt19937> rngs;
    for (int t = 0; t < threads; ++t) rngs.emplace_back(round * 1000u + static_cast<unsigned>(t));
    const uintmax_t length = server_.Length(kBenchBase);
    const Measure m = Timed(threads, seconds, [&](int t, uint64_t n) -> int16_t {
      TestClient& c = clients[static_cast<size_t>(t)];
      std::mt19937& rng = rngs[static_cast<size_t>(t)];
      switch (row) {
        case kNoOp:
          Expect(Ask(c, kNoOpCode, {}), kNoOpCode);
          return 0;
        case kRead: {
          const uint32_t i = rng() % records_;
          auto r = Ask(c, 7, {U16(17), U16(kIndex), Raw(KeyBytes(i))});
          Expect(r, 7);
          if (BytesFrom(*r, 18).size() < kMediumLength ||
              std::memcmp(BytesFrom(*r, 18).data(), (KeyBytes(i) + ValueBytes(i, 0)).data(), kMediumLength) != 0)
            Die("a read by key answered another record");
          return 0;
        }
        case kInsert: {
          const uint32_t i = InsertKey(records_, threads, t, n, round);
          Expect(Ask(c, 13, {U16(kFile), Raw(KeyBytes(i) + ValueBytes(i, 0))}), 13);
          return 0;
        }
        case kUpdate: {
          const uint32_t i = UpdateKey(records_, threads, t, rng);
          // The value as the load wrote it, so that reads keep checking it.
          auto r = Ask(c, 14, WithPos({U16(kFile)}, positions_[i], {Raw(KeyBytes(i) + ValueBytes(i, 0))}));
          Expect(r, 14);
          positions_[i] = PosAt(*r, 6);
          return 0;
        }
        default:
          return 0;
      }
    });
    grew_ = grew_ || server_.Length(kBenchBase) != length;
    return m;
  }

  // Whether a row grew the database (it was not given room enough).
  bool Grew() const { return grew_; }

 private:
  std::vector<TestClient> Sessions(Transport transport, int count) {
    std::vector<TestClient> clients;
    for (int s = 0; s < count; ++s) clients.push_back(server_.Open(transport, kBenchBase));
    return clients;
  }

  OurServer& server_;
  uint32_t records_;
  std::vector<WirePos> positions_;
  bool grew_ = false;
};

std::string StallBase(Transport transport) {
  return transport == Transport::kTcp ? "stall-tcp.zv" : "stall-local.zv";
}

// The longest read of one session while another fills a small database,
// which grows under it several times.
void GrowthStall(OurServer& server, Transport transport, uint32_t records) {
  const std::string name = StallBase(transport);
  TestClient writer = server.Open(transport, name), reader = server.Open(transport, name);
  Expect(Ask(writer, 13, {U16(kFile), Raw(KeyBytes(0) + ValueBytes(0, 0))}), 13);
  std::atomic<bool> done{false};
  int growths = 0;
  std::thread fill([&] {
    uintmax_t length = server.Length(name);
    for (uint32_t i = 1; i < records; ++i) {
      Expect(Ask(writer, 13, {U16(kFile), Raw(KeyBytes(i) + ValueBytes(i, 0))}), 13);
      if (server.Length(name) != length) ++growths, length = server.Length(name);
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
              transport == Transport::kTcp ? "tcp" : "local", growths, records, reads, reads ? total / reads : 0.0,
              longest);
}

// --- PostgreSQL ----------------------------------------------------------

// A throwaway cluster in `folder`, run as the postgres user when we are root
// (initdb refuses root), listening on its own socket there and on TCP.
class PgCluster {
 public:
  explicit PgCluster(const std::string& folder) : folder_(folder), bin_(Output("pg_config --bindir")) {
    if (bin_.empty()) Die("pg_config --bindir answers nothing");
    std::filesystem::create_directories(folder_);
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) Die("no postgres user to run the cluster as");
      as_ = "runuser -u postgres -- ";
      if (chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) Die("cannot give the folder to postgres");
    }
    port_ = FreeLoopbackPort();
    if (port_ == 0) Die("no free loopback port");
    Shell(Bin("initdb") + " -D " + Data() + " -A trust -U bench --no-sync > " + folder_ + "/initdb.log 2>&1");
    stop_ = OnExit([as = as_, stop = Bin("pg_ctl") + " -D " + Data() + " -m fast -w stop > /dev/null 2>&1"] {
      if (std::system((as + stop).c_str()) != 0) std::fprintf(stderr, "server_bench: pg_ctl stop failed\n");
    });
    Shell(Bin("pg_ctl") + " -D " + Data() + " -l " + folder_ + "/server.log -w -o \"-k " + folder_ + " -p " +
          std::to_string(port_) + " -c listen_addresses=127.0.0.1 -c max_connections=200\" start > /dev/null");
  }
  ~PgCluster() {
    stop_->Run();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Conninfo(bool tcp) const {
    return "host=" + (tcp ? std::string("127.0.0.1") : folder_) + " port=" + std::to_string(port_) +
           " user=bench dbname=postgres";
  }
  std::string Version() const { return Output(Bin("postgres") + " --version"); }

 private:
  std::string Bin(const char* name) const { return bin_ + "/" + name; }
  std::string Data() const { return folder_ + "/data"; }
  void Shell(const std::string& command) {
    if (std::system((as_ + command).c_str()) != 0) Die("failed: " + command + " (see " + folder_ + ")");
  }
  std::string folder_, bin_, as_;
  int port_ = 0;
  std::shared_ptr<StopOnce> stop_;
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
int RunPrepared(PGconn* c, const char* name, const std::vector<std::string>& params, std::string* first = nullptr) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const std::string& p : params) {
    values.push_back(p.data());
    lengths.push_back(static_cast<int>(p.size()));
    formats.push_back(1);
  }
  PGresult* r = PQexecPrepared(c, name, static_cast<int>(params.size()), values.data(), lengths.data(),
                               formats.data(), 1);
  const ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Die(std::string("postgres: ") + PQerrorMessage(c));
  const int rows = st == PGRES_TUPLES_OK ? PQntuples(r) : std::atoi(PQcmdTuples(r));
  if (first && st == PGRES_TUPLES_OK && rows > 0)
    first->assign(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
  PQclear(r);
  return rows;
}

class Postgres {
 public:
  Postgres(const PgCluster& pg, uint32_t records) : pg_(pg), records_(records) {}

  // The records in one transaction: the load is not what is measured.
  void Load() {
    PGconn* c = Connect(pg_.Conninfo(false));
    Exec(c, "CREATE TABLE kv (k bytea PRIMARY KEY, v bytea NOT NULL)");
    Exec(c, "BEGIN");
    PGresult* p = PQprepare(c, "insert", "INSERT INTO kv VALUES ($1, $2)", 0, nullptr);
    PQclear(p);
    for (uint32_t i = 0; i < records_; ++i) RunPrepared(c, "insert", {KeyBytes(i), ValueBytes(i, 0)});
    Exec(c, "COMMIT");
    Exec(c, "VACUUM ANALYZE kv");
    Exec(c, "CHECKPOINT");
    PQfinish(c);
  }

  Measure Run(Row row, bool tcp, int threads, double seconds, uint32_t round) {
    std::vector<PGconn*> conns;
    for (int t = 0; t < threads; ++t) {
      conns.push_back(Connect(pg_.Conninfo(tcp)));
      Prepare(conns.back());
    }
    std::vector<std::mt19937> rngs;
    for (int t = 0; t < threads; ++t) rngs.emplace_back(round * 1000u + static_cast<unsigned>(t));
    const Measure m = Timed(threads, seconds, [&](int t, uint64_t n) -> int16_t {
      PGconn* c = conns[static_cast<size_t>(t)];
      std::mt19937& rng = rngs[static_cast<size_t>(t)];
      std::string v;
      switch (row) {
        case kNoOp:
          if (RunPrepared(c, "noop", {}) != 1) Die("postgres SELECT 1");
          return 0;
        case kRead: {
          const uint32_t i = rng() % records_;
          if (RunPrepared(c, "read", {KeyBytes(i)}, &v) != 1 || v != ValueBytes(i, 0)) Die("postgres read");
          return 0;
        }
        case kInsert: {
          const uint32_t i = InsertKey(records_, threads, t, n, round);
          if (RunPrepared(c, "insert", {KeyBytes(i), ValueBytes(i, 0)}) != 1) Die("postgres insert");
          return 0;
        }
        case kUpdate: {
          const uint32_t i = UpdateKey(records_, threads, t, rng);
          if (RunPrepared(c, "update", {KeyBytes(i), ValueBytes(i, 0)}) != 1) Die("postgres update");
          return 0;
        }
        default:
          return 0;
      }
    });
    for (PGconn* c : conns) PQfinish(c);
    return m;
  }

 private:
  static void Prepare(PGconn* c) {
    const char* statements[][2] = {
        {"noop", "SELECT 1"},
        {"insert", "INSERT INTO kv VALUES ($1, $2)"},
        {"read", "SELECT v FROM kv WHERE k = $1"},
        {"update", "UPDATE kv SET v = $2 WHERE k = $1"},
    };
    for (const auto& s : statements) {
      PGresult* r = PQprepare(c, s[0], s[1], 0, nullptr);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(std::string("postgres: ") + PQerrorMessage(c));
      PQclear(r);
    }
  }

  const PgCluster& pg_;
  uint32_t records_;
};

// --- The machine -----------------------------------------------------------

std::string FileSystemOf(const std::string& folder) {
  struct statfs s {};
  if (statfs(folder.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs (not disk-backed)";
    case 0x794C7630: return "overlayfs";
    default: return "type " + std::to_string(static_cast<unsigned long>(s.f_type));
  }
}

void PrintMachine(const std::string& folder, const std::string& pg_version) {
  std::string cpu = "?";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  utsname u{};
  uname(&u);
  std::string load = "?";
  std::ifstream("/proc/loadavg") >> load;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  std::printf("machine: %s, %u hardware threads, %.1f GiB, %s %s; load %s\n", cpu.c_str(),
              std::thread::hardware_concurrency(), pages * double(page) / (1u << 30), u.sysname, u.release,
              load.c_str());
  std::printf("folder: %s (%s); %s\n", folder.c_str(), FileSystemOf(folder).c_str(), pg_version.c_str());
}

// The comma-separated items of a list option.
std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    out.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

[[noreturn]] void Usage() {
  Die("usage: server_bench [--records N] [--seconds S] [--folder DIR] [--rows noop,read,insert,update] "
      "[--threads 1,16,64] [--transports tcp,local] [--ours-only] [--program PATH]");
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 100000;
  double seconds = 2;
  std::string folder = "/var/tmp";
  std::vector<Row> rows = {kNoOp, kRead, kInsert, kUpdate};
  std::vector<int> thread_counts = kThreadCounts;
  std::vector<Transport> transports = {Transport::kTcp, Transport::kLocal};
  bool ours_only = false;
  std::string program = ZORVIK_PROGRAM;
  // The growth stall lines come only with every row.
  bool every_row = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ours-only") {
      ours_only = true;
      every_row = false;
      continue;
    }
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    if (arg == "--rows" || arg == "--threads" || arg == "--transports") every_row = false;
    if (arg == "--records") {
      records = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--seconds") {
      seconds = std::strtod(value.c_str(), nullptr);
    } else if (arg == "--folder") {
      folder = value;
    } else if (arg == "--program") {
      program = value;
    } else if (arg == "--rows") {
      rows.clear();
      for (const std::string& item : Items(value)) {
        const auto* key = std::find(std::begin(kRowKeys), std::end(kRowKeys), item);
        if (key == std::end(kRowKeys)) Usage();
        rows.push_back(static_cast<Row>(key - std::begin(kRowKeys)));
      }
    } else if (arg == "--threads") {
      thread_counts.clear();
      for (const std::string& item : Items(value)) {
        const int n = std::atoi(item.c_str());
        if (n <= 0 || n > 254) Usage();
        thread_counts.push_back(n);
      }
    } else if (arg == "--transports") {
      transports.clear();
      for (const std::string& item : Items(value)) {
        if (item != "tcp" && item != "local") Usage();
        transports.push_back(item == "tcp" ? Transport::kTcp : Transport::kLocal);
      }
    } else {
      Usage();
    }
  }
  if (records == 0 || seconds <= 0) Usage();
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGHUP, OnSignal);
  std::string scratch = folder + "/server-bench.XXXXXX";
  if (!mkdtemp(scratch.data())) Die("cannot make a folder in " + folder);
  chmod(scratch.c_str(), 0755);
  // Our data root and PostgreSQL's cluster side by side. Room for every
  // insert of the run, so that no row grows the database.
  constexpr uint32_t kRoom = 600000;
  OurServer server(scratch + "/srv");
  server.Create(kBenchBase, (records + kRoom) * 320 + (8u << 20));
  for (Transport t : {Transport::kLocal, Transport::kTcp}) server.Create(StallBase(t), 64 * 1024);
  server.Start(program);
  {
    PgCluster pg(scratch + "/pg");
    PrintMachine(scratch, pg.Version());
    std::printf("%u records of a 16-byte key and a 100-byte value on each side, every write durable; "
                "%.1f s a measure; ours: %s as a child\n", records, seconds, program.c_str());
    std::fflush(stdout);
    Ours ours(server, records);
    Postgres postgres(pg, records);
    const auto load = Clock::now();
    ours.Load();
    const double ours_load = std::chrono::duration<double>(Clock::now() - load).count();
    if (!ours_only) postgres.Load();
    std::printf("loaded: ours %.1f s (64 sessions, one durable insert each), postgres %.1f s (one transaction)\n\n",
                ours_load, std::chrono::duration<double>(Clock::now() - load).count() - ours_load);
    std::printf("%-12s %-6s %7s | %10s %8s %8s | %10s %8s %8s | %6s\n", "", "", "threads", "ours/s", "p50 us",
                "p99 us", "pg/s", "p50 us", "p99 us", "ratio");
    uint32_t round = 0;
    for (const Row row : rows) {
      for (const Transport t : transports) {
        for (const int threads : thread_counts) {
          ++round;
          const Measure a = ours.Run(row, t, threads, seconds, round);
          const Measure b = ours_only ? Measure{} : postgres.Run(row, t == Transport::kTcp, threads, seconds, round);
          std::printf("%-12s %-6s %7d | %10.0f %8.1f %8.1f | %10.0f %8.1f %8.1f | %6.2f\n", kRowNames[row],
                      t == Transport::kTcp ? "tcp" : "local", threads, a.per_second, a.p50, a.p99, b.per_second,
                      b.p50, b.p99, b.per_second > 0 ? a.per_second / b.per_second : 0.0);
          std::fflush(stdout);
        }
      }
    }
    std::printf("\nratio = ours / postgres, requests a second (above 1: ours is ahead)\n");
    if (ours.Grew()) std::printf("a row grew our database: the insert rows timed automatic growths too\n");
  }
  std::printf("\n");
  if (every_row)
    for (Transport t : {Transport::kLocal, Transport::kTcp}) GrowthStall(server, t, 3000);
  StopAll();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
