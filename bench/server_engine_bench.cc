// The server's engine object beside the local engine: record fills and
// random reads by key on one file, then the server's object with four
// threads on four files of one database, as four sessions would use it.
// Prints microseconds per operation and the ratios.
//
// Usage: server_engine_bench [--records N] [--folder DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/czvlocal.h"
#include "engine/index_cache.h"
#include "foundation/guarded.h"
#include "server/czvserver.h"
#include "tools/builders/database_builder.h"

namespace {

using ZorvikCore::RECORDPOS;
using ZorvikCore::ZorvikFile::CINDEXCACHE;
using ZorvikCore::ZorvikFile::CZVLOCAL;
using ZorvikCore::ZorvikServer::CZVSERVER;

constexpr uint16_t kRecordLength = 64;
constexpr int kFiles = 4;
constexpr int16_t kExactRead = 17;

// Four files of 64-byte records, each with a unique 4-byte key at 0.
testdb::Description Description(uint32_t records) {
  testdb::Description d;
  d.version = 0x60000;
  // Index f is built over file f and reads its one segment from bytes 0 to 3, where RecordOf puts
  // the key. Change that layout here, in RecordOf and in Read together.
  for (int16_t f = 0; f < kFiles; ++f) {
    d.files.push_back(testdb::File{kRecordLength, {}});
    d.indexes.push_back(testdb::Index{static_cast<uint8_t>(f), 0x02, {testdb::Segment{0, 4, 24}}});
  }
  d.aux.resize(kFiles);
  d.size_classes = {16, 32, 64, 128, 256};
  // Grows with the record count: 40000 records give 16,000,000 plus 8,388,608, or 24,388,608.
  d.min_size = records * 400 + (8u << 20);
  return d;
}

std::vector<uint8_t> RecordOf(uint32_t n) {
  std::vector<uint8_t> r(kRecordLength, 0x5A);
  // Most significant byte first, so comparing bytes orders keys as numbers do: 259 is stored as 00
  // 00 01 03.
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
  return r;
}

// Ends the whole process at the first nonzero status, so no figures are printed for a run that
// failed part way.
void Check(short status, const char* what) {
  if (status == 0) return;
  std::fprintf(stderr, "%s: status %d\n", what, status);
  std::exit(1);
}

// Works for either engine class, as both take the same constructor arguments. The engine gets a
// pointer to the caller's cache, so callers declare the cache first and it is destroyed last.
template <class Engine>
std::unique_ptr<Engine> Open(const std::string& path, CINDEXCACHE& cache) {
  auto e = std::make_unique<Engine>(3, nullptr, &cache);
  ZorvikCore::PATHREF ref;
  // string::copy adds no terminator; the limit leaves the last byte of ref.path untouched and cuts
  // a longer path.
  path.copy(ref.path, sizeof ref.path - 1);
  e->SetBasePath(&ref);
  Check(e->OpenBase(0), "open");  // shared, as sessions open it
  e->LeaveCall();
  e->SetCacheMode(2);
  return e;
}

// Keys in a scattered order, the same for every engine.
std::vector<uint32_t> Keys(uint32_t count, uint32_t seed) {
  std::vector<uint32_t> keys(count);
  // Distinct odd numbers: a count of 4 gives 1, 3, 5, 7. The seed changes only their order, so
  // reads shuffled with seed 2 look up exactly the keys filled with seed 1.
  for (uint32_t i = 0; i < count; ++i) keys[i] = i * 2 + 1;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

void Fill(ZorvikCore::CZORVIK& e, int16_t file, const std::vector<uint32_t>& keys) {
  for (uint32_t k : keys) {
    std::vector<uint8_t> r = RecordOf(k);
    RECORDPOS pos;
    Check(GuardedStatus([&] { return e.WriteRecord(file, r.data(), &pos, nullptr, 7); }), "write");
  }
}

void Read(ZorvikCore::CZORVIK& e, int16_t file, const std::vector<uint32_t>& keys) {
  std::vector<uint8_t> r(kRecordLength), key(128, 0);
  for (uint32_t k : keys) {
    // Must match the byte order in RecordOf, or the lookups would miss the stored keys.
    for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<uint8_t>(k >> (24 - 8 * i));
    RECORDPOS pos;
    int32_t end = 0;
    Check(GuardedStatus([&] { return e.ReadByKey(file, kExactRead, r.data(), key.data(), &pos, &end); }), "read");
  }
}

// Wall time of the body divided by the operations: 80 ms over 40000 operations is 2 µs each.
template <class Body>
double MicrosPer(size_t operations, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return took.count() / static_cast<double>(operations);
}

struct Times {
  double fill, read;
};

template <class Engine>
Times OneFile(const std::string& path, uint32_t records) {
  CINDEXCACHE cache;
  cache.SetCapacity(1950);
  auto e = Open<Engine>(path, cache);
  const std::vector<uint32_t> keys = Keys(records, 1), reads = Keys(records, 2);
  // A braced list is evaluated left to right, so the fill is complete before the reads start. The
  // key lists are made earlier, outside the timing.
  Times t{MicrosPer(records, [&] { Fill(*e, 0, keys); }), MicrosPer(records, [&] { Read(*e, 0, reads); })};
  Check(e->CloseBase(), "close");
  return t;
}

// Four threads, each on a file of its own; per operation over all four.
Times FourThreads(const std::string& path, uint32_t records) {
  CINDEXCACHE cache;
  cache.SetCapacity(1950);
  auto e = Open<CZVSERVER>(path, cache);
  // The division drops a remainder: 40002 records give 10000 per file. The timings therefore
  // divide by each * kFiles, the work really done, and not by records.
  const uint32_t each = records / kFiles;
  const std::vector<uint32_t> keys = Keys(each, 1), reads = Keys(each, 2);
  auto all = [&](auto&& work) {
    std::vector<std::jthread> threads;
    // f is copied because the loop goes on changing it. The jthreads join when the vector is
    // destroyed, so all() returns only after the four are done, and no read overlaps a fill.
    for (int16_t f = 0; f < kFiles; ++f) threads.emplace_back([&, f] { work(f); });
  };
  Times t{MicrosPer(size_t{each} * kFiles, [&] { all([&](int16_t f) { Fill(*e, f, keys); }); }),
          MicrosPer(size_t{each} * kFiles, [&] { all([&](int16_t f) { Read(*e, f, reads); }); })};
  Check(e->CloseBase(), "close");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 40000;
  std::string folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  // Options are taken in pairs; a last word without a value is ignored, as is an unknown pair.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--records")) records = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--folder")) folder = argv[i + 1];
  }
  // Built once, so the three runs start from identical bytes, each in its own file.
  const testdb::Database db(Description(records));
  auto fresh = [&](const char* name) {
    const std::string path = folder + "/zv-server-bench-" + std::to_string(::getpid()) + "-" + name;
    // The temporary stream closes at the end of this statement, so the file is written out before
    // an engine opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
    return path;
  };
  const std::string local_path = fresh("local"), server_path = fresh("server"), four_path = fresh("four");
  const Times local = OneFile<CZVLOCAL>(local_path, records);
  const Times server = OneFile<CZVSERVER>(server_path, records);
  const Times four = FourThreads(four_path, records);
  for (const std::string& p : {local_path, server_path, four_path}) std::filesystem::remove(p);

  std::printf("%u records, cache mode 2, shared open, in %s\n\n", records, folder.c_str());
  std::printf("%-14s %12s %12s %10s %14s %10s\n", "operation", "CZVLOCAL us", "CZVSERVER us",
              "ratio", "4 threads us", "ratio");
  const struct {
    const char* name;
    double l, s, f;
  } rows[] = {{"fill", local.fill, server.fill, four.fill}, {"random read", local.read, server.read, four.read}};
  // The last ratio compares four threads with one on CZVSERVER: 1.0 µs against 2.5 µs prints 0.40,
  // and perfect scaling would give about 0.25.
  for (const auto& r : rows)
    std::printf("%-14s %12.3f %12.3f %10.2f %14.3f %10.2f\n", r.name, r.l, r.s, r.s / r.l, r.f, r.f / r.s);
  std::printf("\nratio: CZVSERVER / CZVLOCAL; 4 threads: CZVSERVER on four files at once / one thread\n");
  return 0;
}
