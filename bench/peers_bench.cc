// The classic storage workloads on our library and on SQLite (as it
// comes, and holding its file exclusively with a cache that holds the
// table), LMDB and Berkeley DB's B-tree, in one run: fillseq, fillrandom, readrandom,
// readseq, overwrite and deleterandom over records of a 16-byte key and a
// 100-byte value, one record a call, each workload on the state the previous
// one left (the two fills start empty). Two sets: durable, on a disk-backed
// folder, every write on disk before its call returns; and in memory, on
// tmpfs with the peers' syncs off. Prints microseconds per operation and
// the ratio ours/peer; the durable set also the cost of one fdatasync of a
// 4 KiB write in its folder, and each durable write against it; both the
// floor of a lookup: a search of 512-byte blocks in memory with the same
// keys. Keys and values are made before the timed loops, and every read
// compares the value bytes. Each set runs its stores one after another in
// passes (three for the durable set, whose syncs vary most on a shared
// machine; one in memory) and keeps each store's best time.
//
// Usage: peers_bench [--records N] [--set durable|memory|both] [--passes N]
//                    [--durable-dir DIR] [--memory-dir DIR] [--stores LIST]
// --stores runs only the stores named (for profiling one of them); the
// ratios need ours first. --passes sets the passes of both sets.
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_engine.h"

namespace zvbench {
namespace {

// Both sets default to the same count; durable writes cost a sync each, so
// --records makes a shorter durable run.
constexpr size_t kDefaultDurableRecords = 100000;
constexpr size_t kDefaultMemoryRecords = 100000;
constexpr size_t kMaxRecords = 10000000;
constexpr int kDurablePasses = 3, kMemoryPasses = 1;

const char* const kWorkloads[] = {"fillseq", "fillrandom", "readrandom",
                                  "readseq", "overwrite", "deleterandom"};
constexpr size_t kWorkloadCount = std::size(kWorkloads);
// The workloads that write: reads are not made durable.
bool IsWrite(size_t w) {
  const std::string name = kWorkloads[w];
  return name != "readrandom" && name != "readseq";
}

struct Options {
  size_t records = 0;  // 0: the default of each set
  int passes = 0;       // 0: the default of each set
  bool durable = true, memory = true;
  std::string durable_dir = "/var/tmp", memory_dir = "/dev/shm";
  std::string stores = "zorvik,sqlite,sqlite-x,lmdb,bdb";
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: peers_bench [--records N] [--set durable|memory|both] [--passes N] [--durable-dir DIR] "
               "[--memory-dir DIR] [--stores zorvik,sqlite,sqlite-x,lmdb,bdb]\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    if (arg == "--records") {
      char* end = nullptr;
      o.records = std::strtoul(value.c_str(), &end, 10);
      // Keys are 16 decimal digits and the database file stays under 4 GiB.
      if (*end != 0 || o.records == 0 || o.records > kMaxRecords) Usage();
    } else if (arg == "--passes") {
      char* end = nullptr;
      const long passes = std::strtol(value.c_str(), &end, 10);
      if (*end != 0 || passes < 1 || passes > 100) Usage();
      o.passes = static_cast<int>(passes);
    } else if (arg == "--set") {
      if (value != "durable" && value != "memory" && value != "both") Usage();
      o.durable = value != "memory";
      o.memory = value != "durable";
    } else if (arg == "--durable-dir") {
      o.durable_dir = value;
    } else if (arg == "--memory-dir") {
      o.memory_dir = value;
    } else if (arg == "--stores") {
      o.stores = value;
    } else {
      Usage();
    }
  }
  return o;
}

// --- The machine ---------------------------------------------------------

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown CPU";
}

// The type of the mount that holds the folder: the longest mount point that
// is a prefix of its real path.
std::string FileSystemOf(const std::string& folder) {
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return "missing";
  const std::string path = real;
  std::ifstream in("/proc/self/mounts");
  std::string device, mount, type, rest, best_type = "unknown";
  size_t best = 0;
  while (in >> device >> mount >> type && std::getline(in, rest)) {
    const bool under =
        path == mount || (path.rfind(mount, 0) == 0 && (mount == "/" || path[mount.size()] == '/'));
    if (under && mount.size() >= best) {
      best = mount.size();
      best_type = type;
    }
  }
  return best_type;
}

void PrintMachine(const Options& o) {
  utsname u{};
  ::uname(&u);
  std::printf("machine: %s, %u cores, Linux %s; durable folder %s (%s), memory folder %s (%s)\n",
              CpuModel().c_str(), std::thread::hardware_concurrency(), u.release, o.durable_dir.c_str(),
              FileSystemOf(o.durable_dir).c_str(), o.memory_dir.c_str(), FileSystemOf(o.memory_dir).c_str());
}

// --- The workloads -------------------------------------------------------

using Key = std::array<uint8_t, kKeySize>;
using Value = std::array<uint8_t, kValueSize>;

// A value that differs by key and by pass, so that an overwrite changes it.
Value ValueOf(uint32_t n, uint32_t pass) {
  Value value;
  uint32_t x = n * 2654435761u + pass * 40503u + 1;
  for (size_t i = 0; i < kValueSize; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    value[i] = static_cast<uint8_t>(x);
  }
  return value;
}

// The same keys in the same orders for every store: decimal numbers of 16
// digits, so that key order is byte order; the bytes of each key and of its
// value in each pass are made before any timing.
struct Keys {
  explicit Keys(size_t n) : sequential(n), random(n), lookups(n), overwrites(n), deletes(n), text(n) {
    for (size_t i = 0; i < n; ++i) sequential[i] = static_cast<uint32_t>(i);
    std::mt19937 rng(301);
    for (auto* order : {&random, &lookups, &overwrites, &deletes}) {
      *order = sequential;
      std::shuffle(order->begin(), order->end(), rng);
    }
    for (size_t i = 0; i < n; ++i) {
      char digits[kKeySize + 1];
      std::snprintf(digits, sizeof digits, "%016u", static_cast<unsigned>(i));
      std::memcpy(text[i].data(), digits, kKeySize);
    }
    for (auto& pass : values) {
      pass.resize(n);
      for (size_t i = 0; i < n; ++i) pass[i] = ValueOf(static_cast<uint32_t>(i), static_cast<uint32_t>(&pass - values));
    }
  }
  std::vector<uint32_t> sequential, random, lookups, overwrites, deletes;
  std::vector<Key> text;
  std::vector<Value> values[2];  // the fills' values, then the overwrite's
};

// Microseconds per operation of each workload, or a negative number where
// the store failed.
using Timings = std::vector<double>;

template <class Body>
double Timed(size_t ops, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  const auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  return us / static_cast<double>(ops);
}

void Expect(BenchStore& store, const char* workload, size_t got, size_t want) {
  if (got != want)
    std::fprintf(stderr, "%s %s: %zu of %zu records\n", store.Name(), workload, got, want);
}

Timings RunStore(BenchStore& store, const StoreOptions& options, const Keys& keys) {
  const size_t n = keys.sequential.size();
  // The time per key of one call for each key of the order; `op` counts
  // the keys it found.
  size_t hits = 0;
  const auto each = [&](const std::vector<uint32_t>& order, auto&& op) {
    hits = 0;
    return Timed(n, [&] {
      for (uint32_t k : order) hits += op(keys.text[k].data(), k);
    });
  };
  const auto write = [&](uint32_t pass, void (BenchStore::*call)(const uint8_t*, const uint8_t*)) {
    return [&store, &keys, pass, call](const uint8_t* key, uint32_t k) {
      (store.*call)(key, keys.values[pass][k].data());
      return true;
    };
  };
  // The fills' values, which the overwrite has not reached yet.
  const auto read = [&](const uint8_t* key, uint32_t k) { return store.Read(key, keys.values[0][k].data()); };
  const auto remove = [&](const uint8_t* key, uint32_t) { return store.Remove(key); };
  Timings t;
  try {
    store.Open(options);
    t.push_back(each(keys.sequential, write(0, &BenchStore::Insert)));
    store.Destroy();
    store.Open(options);
    t.push_back(each(keys.random, write(0, &BenchStore::Insert)));
    t.push_back(each(keys.lookups, read));
    Expect(store, "readrandom", hits, n);
    size_t walked = 0;
    t.push_back(Timed(n, [&] { walked = store.ReadAll(); }));
    Expect(store, "readseq", walked, n);
    t.push_back(each(keys.overwrites, write(1, &BenchStore::Overwrite)));
    t.push_back(each(keys.deletes, remove));
    Expect(store, "deleterandom", hits, n);
    Expect(store, "readseq after deleterandom", store.ReadAll(), 0);
  } catch (const StoreError& e) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    t.resize(kWorkloadCount, -1);
  }
  store.Destroy();
  return t;
}

std::vector<std::unique_ptr<BenchStore>> MakeStores(const std::string& list) {
  std::vector<std::unique_ptr<BenchStore>> stores;
  const std::pair<const char*, std::unique_ptr<BenchStore> (*)()> makers[] = {
      {"zorvik", MakeZorvikStore},
      {"sqlite", MakeSqliteStore},
      {"sqlite-x", MakeSqliteExclusiveStore},
      {"lmdb", MakeLmdbStore},
      {"bdb", MakeBdbStore}};
  for (const auto& [name, make] : makers)
    if (("," + list + ",").find("," + std::string(name) + ",") != std::string::npos) stores.push_back(make());
  if (stores.empty()) Usage();
  return stores;
}

// A folder of this run's own inside `folder`, removed when it goes: runs
// started side by side on one machine must not share the stores' files.
class RunFolder {
 public:
  explicit RunFolder(const std::string& folder) : path_(folder + "/peers-bench.XXXXXX") {
    if (!::mkdtemp(path_.data())) {
      std::perror(("peers_bench: cannot make a folder in " + folder).c_str());
      std::exit(1);
    }
  }
  ~RunFolder() { ::rmdir(path_.c_str()); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Microseconds of one 4 KiB write in place followed by fdatasync, in
// `folder`: the least a durable write can cost there.
double SyncBaseline(const std::string& folder) {
  const std::string path = folder + "/sync-baseline";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  std::vector<uint8_t> page(4096, 0x5A);
  bool ok = ::pwrite(fd, page.data(), page.size(), 0) == ssize_t(page.size()) && ::fsync(fd) == 0;
  constexpr int kRounds = 300;
  const double us = Timed(kRounds, [&] {
    for (int i = 0; ok && i < kRounds; ++i) {
      page[0] = static_cast<uint8_t>(i);
      ok = ::pwrite(fd, page.data(), page.size(), 0) == ssize_t(page.size()) && ::fdatasync(fd) == 0;
    }
  });
  ::close(fd);
  ::unlink(path.c_str());
  return ok ? us : -1;
}

// The floor of a lookup: the keys, sorted, in a tree of 512-byte blocks in
// memory (entries of the key and a 4-byte number, as full as the blocks of
// a tree filled in key order), searched from the root for each key of the
// lookups. Micros per lookup.
double LookupFloor(const Keys& keys) {
  constexpr size_t kBlock = 512, kHead = 12, kEntry = kKeySize + 4, kFanout = (kBlock - kHead) / kEntry;
  struct Level {
    std::vector<uint8_t> bytes;
    size_t blocks = 0;
  };
  std::vector<Level> levels;
  // The leaves hold the keys; each level above names the first key of each
  // block below.
  std::vector<Key> firsts = keys.text;
  do {
    Level level;
    level.blocks = (firsts.size() + kFanout - 1) / kFanout;
    level.bytes.assign(level.blocks * kBlock, 0);
    std::vector<Key> next;
    for (size_t i = 0; i < firsts.size(); ++i) {
      uint8_t* block = &level.bytes[(i / kFanout) * kBlock];
      const size_t slot = i % kFanout;
      if (slot == 0) next.push_back(firsts[i]);
      block[0] = static_cast<uint8_t>(slot + 1);
      uint8_t* entry = block + kHead + slot * kEntry;
      std::memcpy(entry, firsts[i].data(), kKeySize);
      const uint32_t number = static_cast<uint32_t>(i);
      std::memcpy(entry + kKeySize, &number, 4);
    }
    levels.push_back(std::move(level));
    firsts = std::move(next);
  } while (firsts.size() > 1);
  size_t found = 0;
  const double us = Timed(keys.lookups.size(), [&] {
    for (uint32_t k : keys.lookups) {
      const uint8_t* key = keys.text[k].data();
      uint32_t number = 0;
      for (size_t l = levels.size(); l-- > 0;) {
        const uint8_t* block = &levels[l].bytes[number * kBlock];
        // The last entry not above the key.
        size_t low = 0, high = block[0];
        while (high - low > 1) {
          const size_t mid = (low + high) / 2;
          if (std::memcmp(block + kHead + mid * kEntry, key, kKeySize) <= 0)
            low = mid;
          else
            high = mid;
        }
        const uint8_t* entry = block + kHead + low * kEntry;
        // Above the leaves the number is the block below; in a leaf, the record's.
        std::memcpy(&number, entry + kKeySize, 4);
        if (l == 0) found += std::memcmp(entry, key, kKeySize) == 0;
      }
    }
  });
  return found == keys.lookups.size() ? us : -1;
}

void RunSet(const char* name, bool durable, const std::string& folder, size_t records,
            const std::string& store_list, int passes) {
  std::printf("\n%s set: %zu records of %zu + %zu bytes, %s (%s), best of %d pass%s, stores in turn\n", name,
              records, kKeySize, kValueSize, folder.c_str(), FileSystemOf(folder).c_str(), passes,
              passes == 1 ? "" : "es");
  std::printf("%s\n", durable ? "  zorvik: cache mode 1 (write-through), one log record and one flush a write; "
                                "sqlite: WAL, synchronous=FULL; lmdb: synced commit a write; bdb: sync a write"
                              : "  zorvik: cache mode 2 (deferred writes); sqlite: WAL, synchronous=OFF; "
                                "lmdb: MDB_NOSYNC; bdb: no sync");
  std::printf("  sqlite-x: sqlite with locking_mode=EXCLUSIVE and cache_size=-65536\n");
  std::fflush(stdout);
  const Keys keys(records);
  const RunFolder run(folder);
  const StoreOptions options{run.path(), durable, records};
  const std::vector<std::unique_ptr<BenchStore>> stores = MakeStores(store_list);
  // Each store's best of the passes; a failure in any pass stays.
  std::vector<Timings> timings(stores.size());
  for (int pass = 0; pass < passes; ++pass)
    for (size_t s = 0; s < stores.size(); ++s) {
      const Timings t = RunStore(*stores[s], options, keys);
      if (timings[s].empty()) timings[s] = t;
      for (size_t w = 0; w < kWorkloadCount; ++w)
        if (t[w] < 0 || timings[s][w] < 0)
          timings[s][w] = -1;
        else
          timings[s][w] = std::min(timings[s][w], t[w]);
    }

  std::printf("%-13s", "micros/op");
  for (auto& store : stores) std::printf("%10s", store->Name());
  const bool ours_first = std::string(stores[0]->Name()) == "zorvik";
  for (size_t s = 1; ours_first && s < stores.size(); ++s)
    std::printf(" %14s", ("ours/" + std::string(stores[s]->Name())).c_str());
  std::printf("\n");
  for (size_t w = 0; w < kWorkloadCount; ++w) {
    std::printf("%-13s", kWorkloads[w]);
    for (const Timings& t : timings) {
      if (t[w] < 0)
        std::printf("%10s", "failed");
      else
        std::printf("%10.3f", t[w]);
    }
    for (size_t s = 1; ours_first && s < stores.size(); ++s) {
      if (timings[0][w] < 0 || timings[s][w] <= 0)
        std::printf(" %14s", "-");
      else
        std::printf(" %14.2f", timings[0][w] / timings[s][w]);
    }
    std::printf("\n");
  }
  const double floor = LookupFloor(keys);
  std::printf("floor: a search of 512-byte blocks in memory with the same keys: %.3f micros", floor);
  if (ours_first && floor > 0 && timings[0][2] > 0) std::printf("; ours readrandom/floor %.2f", timings[0][2] / floor);
  std::printf("\n");
  if (durable && ours_first) {
    const double sync = SyncBaseline(run.path());
    std::printf("baseline: one fdatasync of a 4 KiB write in %s: %.3f micros\n", run.path().c_str(), sync);
    std::printf("ours/baseline:");
    for (size_t w = 0; sync > 0 && w < kWorkloadCount; ++w)
      if (IsWrite(w) && timings[0][w] > 0) std::printf(" %s %.2f", kWorkloads[w], timings[0][w] / sync);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace zvbench

int main(int argc, char** argv) {
  using namespace zvbench;
  const Options o = ParseOptions(argc, argv);
  PrintMachine(o);
  if (o.durable)
    RunSet("durable", true, o.durable_dir, o.records ? o.records : kDefaultDurableRecords, o.stores,
           o.passes ? o.passes : kDurablePasses);
  if (o.memory)
    RunSet("memory", false, o.memory_dir, o.records ? o.records : kDefaultMemoryRecords, o.stores,
           o.passes ? o.passes : kMemoryPasses);
  return 0;
}
