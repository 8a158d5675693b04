// Filling a temporary index from a file: ZV_NewIndex over the whole file of
// N records (without and with a filter that takes every record) beside
// SQLite's CREATE INDEX on a temporary table of the same rows, in one run.
// Both index the 100-byte value, compared byte by byte.
//
// Usage: fill_bench [--records N] [--folder DIR] [--rounds R] [--cache BUFFERS]
// Each figure is the best of R rounds, in microseconds per entry. The block
// cache defaults to the library's largest, 1950 blocks of 512 bytes (SQLite
// keeps its default 2 MB page cache).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/peers_description.h"
#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_settings.h"
#include "capi/init_context.h"
#include "capi/zv_temp.h"
#include "engine/access_modes.h"
#include "engine/cache_modes.h"
#include "engine/open_modes.h"
#include "tools/builders/description_module.h"

namespace {

using zvbench::kKeySize;
using zvbench::kRecordLength;
using zvbench::kValueSize;
constexpr int16_t kResource = 7;
constexpr uint32_t kType = 0x44415441, kCreator = 0x5A565443;

// The expected status is a parameter because success is not always 0: sqlite3_step reports a
// finished insert as SQLITE_DONE.
void Check(int status, const char* what, int want = 0) {
  if (status == want) return;
  std::fprintf(stderr, "%s: status %d\n", what, status);
  std::exit(1);
}

template <class Body>
double BestMicrosPerEntry(int rounds, size_t entries, Body&& body) {
  // Larger than any real timing, so the first round always replaces it. With no rounds it would be
  // returned as it is, which is why main raises --rounds to at least 1.
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, us / static_cast<double>(entries));
  }
  return best;
}

size_t filtered = 0;
// Accepts each record and counts the call, so that RunOurs can check afterwards that the filter
// really ran.
int16_t TakeEvery(int32_t, void*) {
  ++filtered;
  return 1;
}

// The rows: a unique key and a random value, in random key order.
struct Row {
  uint8_t bytes[kRecordLength];
};

std::vector<Row> MakeRows(size_t n) {
  // Keys are the numbers 0 to n - 1 shuffled, which makes them unique without a check. The fixed
  // seed repeats the same rows on every run of the same size.
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  std::mt19937 rng(311);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<Row> rows(n);
  for (size_t i = 0; i < n; ++i) {
    char text[kKeySize + 1];
    // Pads with zeros so that byte order equals numeric order: 42 becomes 0000000000000042. The
    // extra byte in text holds the terminator, which is not copied into the record.
    std::snprintf(text, sizeof text, "%016u", order[i]);
    std::memcpy(rows[i].bytes, text, kKeySize);
    for (size_t b = 0; b < kValueSize; ++b) rows[i].bytes[kKeySize + b] = static_cast<uint8_t>(rng());
  }
  return rows;
}

struct Ours {
  double plain = 0, filter = 0;
};

Ours RunOurs(const std::vector<Row>& rows, const std::string& folder, int rounds, int16_t cache) {
  const std::string path = folder + "/fill-bench-" + std::to_string(::getpid()) + ".zv";
  const std::string module_path = path + ".res";
  const auto module = descbuild::WriteModule(module_path, descbuild::Build(zvbench::RecordsDescription()), kResource);
  Check(ZV_Init(nullptr, 1, cache, "bench", 0x30001), "init");
  Check(ZV_Create(module.get(), path.c_str(), 0, 6, kType, kCreator, zvbench::DatabaseSize(rows.size()), kResource),
        "create");
  int16_t handle = -1;
  Check(ZV_Ouvre(module.get(), path.c_str(), 0, ZorvikCore::kAppOpenExclusive, kResource, &handle), "open");
  Check(ZV_ICache(handle, ZorvikCore::kCacheDeferred), "cache mode");
  Row record;
  for (const Row& row : rows) {
    // The write gets a scratch copy, so the rows stay exactly as built for RunSqlite, which
    // indexes them next.
    record = row;
    Check(ZV_Acces(handle, ZorvikCore::kAccessWrite, zvbench::kFile, record.bytes), "write");
  }
  const ZVDEFSSINDEX by_value[] = {{static_cast<uint16_t>(zvbench::kValueAt), static_cast<uint8_t>(kValueSize), 20}};
  // One timed round: build the index, compare its entry count with the rows, drop it. Dropping it
  // lets each round start from the same state. The count and the drop are part of the measured
  // time, as DROP INDEX is on the SQLite side.
  const auto fill = [&](ZVFILTERPROC filter) {
    int16_t number = 0;
    Check(ZV_NewIndex(handle, zvbench::kFile, zvbench::kByKey, 0, by_value, 0, 0, 0, filter, &number), "new index");
    int32_t count = 0;
    Check(ZV_GetNbElem(handle, zvbench::kFile, number, &count), "count");
    // Passes the count itself as the status, so the message shows how many entries the index had.
    if (static_cast<size_t>(count) != rows.size()) Check(count, "entries", static_cast<int>(rows.size()));
    Check(ZV_DisposeIndex(handle, number), "dispose");
  };
  Ours ours;
  ours.plain = BestMicrosPerEntry(rounds, rows.size(), [&] { fill(nullptr); });
  // Cleared just before the filtered rounds, because the total is compared below with rows times
  // rounds: 100,000 rows in 5 rounds must give 500,000 calls. A skipped or repeated record would
  // show up there.
  filtered = 0;
  ours.filter = BestMicrosPerEntry(rounds, rows.size(), [&] { fill(TakeEvery); });
  if (filtered != rows.size() * static_cast<size_t>(rounds)) Check(-1, "filter calls");
  Check(ZV_Ferme(handle), "close");
  ZV_End();
  // Both files go only after the database is closed and the library has ended.
  std::remove(path.c_str());
  std::remove(module_path.c_str());
  return ours;
}

double RunSqlite(const std::vector<Row>& rows, const std::string& folder, int rounds) {
  const std::string path = folder + "/fill-bench-" + std::to_string(::getpid()) + ".sqlite";
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), "sqlite open");
  // The statement doubles as the label, so a failure prints the SQL that caused it.
  const auto exec = [&](const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); };
  exec("CREATE TEMP TABLE t(k BLOB, v BLOB)");
  // One transaction around all inserts avoids a commit for each row. This loading is outside the
  // timed part.
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2)", -1, &insert, nullptr), "prepare");
  for (const Row& row : rows) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds here because rows
    // outlives the statement.
    sqlite3_bind_blob(insert, 1, row.bytes, kKeySize, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, row.bytes + kKeySize, kValueSize, SQLITE_STATIC);
    Check(sqlite3_step(insert), "insert", SQLITE_DONE);
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is still open.
  sqlite3_finalize(insert);
  exec("COMMIT");
  const double us = BestMicrosPerEntry(rounds, rows.size(), [&] {
    exec("CREATE INDEX temp.by_value ON t(v)");
    // Frees the name; otherwise the second round's CREATE INDEX would fail.
    exec("DROP INDEX temp.by_value");
  });
  sqlite3_close(db);
  std::remove(path.c_str());
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  size_t records = 100000;
  std::string folder = "/dev/shm";
  int rounds = 5;
  int16_t cache = kMaxCacheBuffers;
  // Options are read in pairs of name and value. A name left without a value at the end is
  // ignored, and an unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--records") records = std::strtoul(argv[i + 1], nullptr, 10);
    else if (arg == "--folder") folder = argv[i + 1];
    else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--cache") cache = static_cast<int16_t>(std::atoi(argv[i + 1]));
  }
  const std::vector<Row> rows = MakeRows(records);
  const Ours ours = RunOurs(rows, folder, rounds, cache);
  const double sqlite = RunSqlite(rows, folder, rounds);
  std::printf("fill of a temporary index over %zu records, best of %d (us per entry)\n", records, rounds);
  // A ratio below 1 means that the library took less time than SQLite.
  std::printf("%-28s %8.3f  ratio %.2f\n", "ZV_NewIndex", ours.plain, ours.plain / sqlite);
  std::printf("%-28s %8.3f  ratio %.2f\n", "ZV_NewIndex with a filter", ours.filter, ours.filter / sqlite);
  std::printf("%-28s %8.3f\n", "sqlite CREATE INDEX (temp)", sqlite);
  std::printf("ratio: ours / sqlite\n");
  return 0;
}
