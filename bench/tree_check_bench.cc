// The check of an index tree beside SQLite's integrity check, on the same
// keys in one run: our file of one table with a unique 4-byte key, every
// entry checked against its record, and SQLite's table with its primary-key
// index under PRAGMA integrity_check. Prints microseconds per entry and
// ours/sqlite. `--keys N` (default 1000000) sets the size.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/czvlocal.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "tests/engine/test_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using ZorvikCore::RECORDPOS;
using ZorvikCore::TreeReport;
using ZorvikCore::ZorvikFile::CZVLOCAL;

// Splits into a 4-byte key and 12 further bytes that stay zero. The SQLite table gets the same 4 +
// 12 bytes per row, so both sides store equal data.
constexpr uint16_t kRecordLength = 16;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "tree_check_bench: %s\n", what.c_str());
  std::exit(1);
}

// The process id in the name keeps two runs at the same time out of each other's files.
std::string Folder() {
  const std::filesystem::path shm = "/dev/shm";
  const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
  const auto folder = base / ("zvtreecheck-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Each key from 1 to n occurs once, as the unique index needs. The fixed seed gives both engines
// the same shuffled insertion order.
std::vector<uint32_t> Keys(uint32_t n) {
  std::vector<uint32_t> keys(n);
  std::iota(keys.begin(), keys.end(), 1u);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1234));
  return keys;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Ours: a file made for the records, filled through the engine.
double Ours(const std::string& folder, const std::vector<uint32_t>& keys) {
  testdb::Description d;
  d.version = 0x60000;
  d.files = {testdb::File{kRecordLength, {}}};
  d.indexes = {testdb::Index{0, 0x02, {testdb::Segment{0, 4, 24}}}};
  d.size_classes = {16, 32, 64, 128};
  d.vrac_count = 1;
  d.aux = {{}};
  // Room for 96 bytes per key plus 8 MiB: 1000000 keys give 96000000 + 8388608 = 104388608. The
  // sum is taken in 64 bits so that the cap applies before the value is narrowed.
  d.min_size = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{keys.size()} * 96 + (8u << 20), 0xF0000000u));
  const std::string path = folder + "/check.zv";
  {
    testdb::Database db(d);
    // The enclosing block closes the stream, and so flushes it, before the engine opens the same
    // path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
    if (!out) Die("cannot write " + path);
  }
  CZVLOCAL e(0, nullptr);
  ZorvikCore::PATHREF ref;
  path.copy(ref.path, sizeof ref.path - 1);
  e.SetBasePath(&ref);
  if (e.OpenBase(ZorvikCore::kOpenExclusive) != 0) Die("cannot open " + path);
  e.LeaveCall();
  uint8_t record[kRecordLength] = {};
  for (const uint32_t k : keys) {
    StoreU32BE(record, k);
    RECORDPOS pos;
    if (GuardedStatus([&] { return e.WriteRecord(0, record, &pos, nullptr, 0); }) != 0) Die("write refused");
  }
  TreeReport report;
  const auto start = Clock::now();
  e.CheckIndexTree(0, report);
  const double seconds = Seconds(start);
  // The entry count is compared too, so a check that passed over part of the index cannot yield a
  // time.
  if (!report.Clean() || report.entries != keys.size()) Die("the check found problems in a sound file");
  e.CloseBase();
  return seconds;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Die(error ? error : sql);
}

double Sqlite(const std::string& folder, const std::vector<uint32_t>& keys) {
  sqlite3* db = nullptr;
  const std::string path = folder + "/check.sqlite";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open " + path);
  Exec(db, "PRAGMA synchronous=OFF");
  // A negative size counts KiB, not pages: 400000 KiB here.
  Exec(db, "PRAGMA cache_size=-400000");
  // A BLOB primary key is no alias of the rowid, so SQLite keeps a separate unique index beside
  // the table. An INTEGER PRIMARY KEY would leave no index to compare against the records.
  Exec(db, "CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO kv VALUES(?1, ?2)", -1, &insert, nullptr);
  uint8_t key[4], value[kRecordLength - 4] = {};
  for (const uint32_t k : keys) {
    // SQLite orders blobs byte by byte, so big-endian keys sort as numbers: 255 is 00 00 00 FF and
    // comes before 256, 00 00 01 00.
    StoreU32BE(key, k);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so key must stay unchanged
    // until the step has run.
    sqlite3_bind_blob(insert, 1, key, sizeof key, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, value, sizeof value, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) Die(sqlite3_errmsg(db));
    // A statement must be reset before it can be bound again for the next key.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
  const auto start = Clock::now();
  // A sound database gives the single row "ok", which comes only after the whole check, so one
  // step covers all the work. The text belongs to the statement and is compared before the
  // finalize.
  const bool ok = sqlite3_step(check) == SQLITE_ROW &&
                  std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
  const double seconds = Seconds(start);
  sqlite3_finalize(check);
  sqlite3_close(db);
  if (!ok) Die("sqlite's check failed");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t n = 1000000;
  // The bound i + 1 < argc guarantees a value after the option; a trailing --keys is ignored, and
  // the last of several wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--keys") n = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
  const std::string folder = Folder();
  const std::vector<uint32_t> keys = Keys(n);
  const double ours = Ours(folder, keys);
  const double sqlite = Sqlite(folder, keys);
  std::filesystem::remove_all(folder);
  // Turns total seconds into microseconds per key: with 1000000 keys the factor is 1, so 0.25 s
  // prints as 0.250.
  const double per = 1e6 / n;
  std::printf("tree check over %u keys (memory folder)\n", n);
  std::printf("%-28s %10s\n", "", "us/entry");
  std::printf("%-28s %10.3f\n", "zorvik CheckIndexTree", ours * per);
  std::printf("%-28s %10.3f\n", "sqlite integrity_check", sqlite * per);
  std::printf("%-28s %10.2f\n", "ours/sqlite", ours / sqlite);
  return 0;
}
