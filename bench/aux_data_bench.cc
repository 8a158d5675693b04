// Auxiliary data of records: ZV_SetAuxData then ZV_GetAuxData over N
// records of one file with three auxiliary fields (a long, a text of 8, a
// short), beside SQLite writing and reading the same values in a side table
// keyed by the record, in one run. Both make each write durable on its own
// (ours: one log record and its flush per call; SQLite: a transaction per
// statement, WAL with synchronous FULL), and both read every value back and
// compare it.
//
// Usage: aux_data_bench [--records N] [--folder DIR]
// Prints microseconds per call and ours / SQLite.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capi/init_context.h"
#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_settings.h"
#include "engine/access_modes.h"
#include "engine/cache_modes.h"
#include "engine/open_modes.h"
#include "tools/builders/description_module.h"

namespace {

// Each side builds its own store, writes its records untimed, then times one pass that sets the
// auxiliary values and one that reads them back. ValuesOf derives record i's values from i alone,
// so RunOurs and RunSqlite store and expect the same data without sharing any state. The read pass
// relies on the set pass having covered all the records first. A bad status or a differing value
// ends the process in Check, so main prints its table only when both runs have passed.
constexpr int16_t kResource = 7;
constexpr uint32_t kType = 0x44415441, kCreator = 0x5A565443;
constexpr uint16_t kRecordLength = 16;
// 4 + 8 + 2 bytes, the fields end to end as Pack lays them out.
constexpr size_t kAuxLength = 14;

void Check(int status, const char* what, int want = 0) {
  if (status == want) return;
  std::fprintf(stderr, "%s: status %d\n", what, status);
  std::exit(1);
}

// One record's values as the application holds them: a host long, a C
// string of 8 bytes, a host short.
struct Values {
  int32_t number;
  char text[8];
  int16_t small;
};

// The remainders keep each value within its field: "v", six digits and the terminator fill the 8
// bytes exactly, and 29999 is the largest short. For i = 1234567 the text is "v234567" and the
// short is 4567; for i = 3 the long is 22.
Values ValuesOf(size_t i) {
  Values v{};
  v.number = static_cast<int32_t>(i * 7 + 1);
  std::snprintf(v.text, sizeof v.text, "v%06zu", i % 1000000);
  v.small = static_cast<int16_t>(i % 30000);
  return v;
}

// Copies field by field to offsets 0, 4 and 12 in host byte order. The struct cannot be copied
// whole, because its alignment may add bytes after the short that are not part of the 14.
void Pack(const Values& v, uint8_t* out) {
  std::memcpy(out, &v.number, 4);
  std::memcpy(out + 4, v.text, 8);
  std::memcpy(out + 12, &v.small, 2);
}

// Runs the body once and spreads its wall time over `calls`; the body must loop that many times
// itself for the mean to be right.
template <class Body>
double MicrosPerCall(size_t calls, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(calls);
}

// Key and Rest cover the record without a gap, 4 + 12 = kRecordLength.
descbuild::Description AuxDescription() {
  descbuild::Description d;
  d.version = 0x60000;
  d.base_name = "Aux bench;AUX";
  d.size_classes = {32, 64, 128};
  d.types = {{"Record;REC", 1, {{"Key", 0, 4, 1, 2, 1}, {"Rest", 4, 12, 1, 5, 2}}}};
  d.files = {{kRecordLength, {}, 0, 100}};
  d.vracs = {};
  d.indexes = {{"ByKey;KEY", 0, 0x02, {{0, 4, 24}}, 300}};
  // The same three fields are given again to ZV_SetAuxDataStruct in RunOurs, and Pack depends on
  // their order and lengths; a change to one needs a change to all three, and to kAuxLength.
  d.aux = {{4, 2, "NUMBER"}, {8, 8, "TEXT"}, {2, 1, "SMALL"}};
  return d;
}

// Mean wall microseconds per call for the two timed passes.
struct Timing {
  double set = 0, get = 0;
};

Timing RunOurs(size_t n, const std::string& folder) {
  const std::string path = folder + "/aux-bench-" + std::to_string(::getpid()) + ".zv";
  const std::string module_path = path + ".res";
  const auto module = descbuild::WriteModule(module_path, descbuild::Build(AuxDescription()), kResource);
  Check(ZV_Init(nullptr, 1, kMaxCacheBuffers, "bench", 0x30001), "init");
  // 160 bytes a record and 1 MiB more: 100000 records ask for 16000000 + 1048576 = 17048576.
  const uint32_t size = static_cast<uint32_t>(n * 160 + (1u << 20));
  Check(ZV_Create(module.get(), path.c_str(), 0, 6, kType, kCreator, size, kResource), "create");
  int16_t handle = -1;
  Check(ZV_Ouvre(module.get(), path.c_str(), 0, ZorvikCore::kAppOpenExclusive, kResource, &handle), "open");
  Check(ZV_ICache(handle, ZorvikCore::kCacheDeferred), "cache mode");
  ZVDEFAUXFIELD fields[3] = {{4, 2, 1, "NUMBER"}, {8, 8, 2, "TEXT"}, {2, 1, 3, "SMALL"}};
  // The fields are defined on file 0 before the first ZV_SetAuxData call, which passes only a bare
  // 14-byte buffer and leaves its layout to this definition.
  Check(ZV_SetAuxDataStruct(handle, 0, 3, fields), "define");
  std::vector<int32_t> positions(n);
  uint8_t record[kRecordLength] = {};
  for (size_t i = 0; i < n; ++i) {
    // Keys start at 1, like the row ids on the SQLite side, and the other 12 bytes stay zero, like
    // its zeroblob(12).
    const auto key = static_cast<uint32_t>(i + 1);
    std::memcpy(record, &key, 4);
    Check(ZV_Acces(handle, ZorvikCore::kAccessWrite, 0, record), "write");
    // The call names no record, so it has to follow the write directly, while the record just
    // written is the one it answers for. The timed loops then address records by these positions
    // and not by key.
    Check(ZV_GetRecordPos(handle, 0, &positions[i]), "position");
  }
  std::vector<uint8_t> given(n * kAuxLength);
  // Packed before the clock starts, so that formatting the values is not counted in the set pass;
  // the get pass compares against the same bytes.
  for (size_t i = 0; i < n; ++i) Pack(ValuesOf(i), given.data() + i * kAuxLength);
  Timing t;
  uint8_t buffer[kAuxLength];
  t.set = MicrosPerCall(n, [&] {
    for (size_t i = 0; i < n; ++i) {
      // The call works on a copy, which leaves `given` intact as the reference for the comparison
      // below.
      std::memcpy(buffer, given.data() + i * kAuxLength, kAuxLength);
      Check(ZV_SetAuxData(handle, 0, positions[i], buffer), "set aux data");
    }
  });
  t.get = MicrosPerCall(n, [&] {
    for (size_t i = 0; i < n; ++i) {
      Check(ZV_GetAuxData(handle, 0, positions[i], buffer), "get aux data");
      // -1 differs from the wanted 0, so this call ends the program.
      if (std::memcmp(buffer, given.data() + i * kAuxLength, kAuxLength) != 0) Check(-1, "values read back");
    }
  });
  Check(ZV_Ferme(handle), "close");
  ZV_End();
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove(module_path.c_str());
  return t;
}

Timing RunSqlite(size_t n, const std::string& folder) {
  const std::string path = folder + "/aux-bench-" + std::to_string(::getpid()) + ".sqlite";
  // A file left by an earlier process with the same id would make the CREATE TABLE statements
  // fail.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), "sqlite open");
  const auto exec = [&](const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); };
  exec("PRAGMA journal_mode=WAL");
  // In WAL mode a lower setting such as NORMAL does not sync the log at each commit; FULL does.
  exec("PRAGMA synchronous=FULL");
  exec("CREATE TABLE record(id INTEGER PRIMARY KEY, rest BLOB)");
  exec("CREATE TABLE aux(id INTEGER PRIMARY KEY, number INTEGER, text TEXT, small INTEGER)");
  // One transaction for the whole fill avoids a sync per row. It must be committed before the
  // timed passes, or their statements would join it and no longer commit one by one.
  exec("BEGIN");
  sqlite3_stmt* add = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO record VALUES(?1, zeroblob(12))", -1, &add, nullptr), "prepare");
  for (size_t i = 0; i < n; ++i) {
    sqlite3_bind_int64(add, 1, static_cast<sqlite3_int64>(i + 1));
    Check(sqlite3_step(add), "record", SQLITE_DONE);
    sqlite3_reset(add);
  }
  sqlite3_finalize(add);
  exec("COMMIT");
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* take = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO aux VALUES(?1, ?2, ?3, ?4)", -1, &put, nullptr), "prepare");
  Check(sqlite3_prepare_v2(db, "SELECT number, text, small FROM aux WHERE id = ?1", -1, &take, nullptr), "prepare");
  Timing t;
  t.set = MicrosPerCall(n, [&] {
    for (size_t i = 0; i < n; ++i) {
      const Values v = ValuesOf(i);
      sqlite3_bind_int64(put, 1, static_cast<sqlite3_int64>(i + 1));
      sqlite3_bind_int(put, 2, v.number);
      // SQLITE_STATIC means SQLite keeps the pointer and takes no copy, so v has to live until the
      // step is done.
      sqlite3_bind_text(put, 3, v.text, -1, SQLITE_STATIC);
      sqlite3_bind_int(put, 4, v.small);
      Check(sqlite3_step(put), "put", SQLITE_DONE);
      // Resetting readies the statement for new bindings; binding to one that has been stepped and
      // not reset is refused.
      sqlite3_reset(put);
    }
  });
  t.get = MicrosPerCall(n, [&] {
    for (size_t i = 0; i < n; ++i) {
      const Values v = ValuesOf(i);
      sqlite3_bind_int64(take, 1, static_cast<sqlite3_int64>(i + 1));
      Check(sqlite3_step(take), "take", SQLITE_ROW);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(take, 1));
      // The text belongs to SQLite and is valid only until the statement is stepped or reset, so
      // the comparison comes before the reset.
      if (sqlite3_column_int(take, 0) != v.number || std::strcmp(text, v.text) != 0 ||
          sqlite3_column_int(take, 2) != v.small)
        Check(-1, "sqlite values read back");
      sqlite3_reset(take);
    }
  });
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  sqlite3_finalize(put);
  sqlite3_finalize(take);
  sqlite3_close(db);
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  size_t records = 100000;
  std::string folder = "/dev/shm";
  // Arguments are read in pairs: an unknown option is skipped with its value, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--records") records = std::strtoul(argv[i + 1], nullptr, 10);
    else if (arg == "--folder") folder = argv[i + 1];
  }
  // The runs follow one another, so neither store competes with the other while it is timed.
  const Timing ours = RunOurs(records, folder);
  const Timing sqlite = RunSqlite(records, folder);
  std::printf("auxiliary data of %zu records, three fields, each write durable (us per call) in %s\n", records,
              folder.c_str());
  std::printf("%-16s %10s %10s %8s\n", "", "zorvik", "sqlite", "ratio");
  // A ratio below 1 means our call took less time.
  std::printf("%-16s %10.3f %10.3f %8.2f\n", "ZV_SetAuxData", ours.set, sqlite.set, ours.set / sqlite.set);
  std::printf("%-16s %10.3f %10.3f %8.2f\n", "ZV_GetAuxData", ours.get, sqlite.get, ours.get / sqlite.get);
  std::printf("ratio: ours / sqlite\n");
  return 0;
}
