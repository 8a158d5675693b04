// SQLite: one table keyed by the 16-byte key, autocommit, one prepared
// statement per operation; durable is WAL with synchronous=FULL, in memory
// synchronous=OFF. The exclusive store also holds its file exclusively with
// a cache of 64 MiB, as our library holds its file with its caches.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_engine.h"

namespace zvbench {
namespace {

// Open creates the table and prepares five statements that the other calls bind, step and reset
// over and over. Insert and Overwrite pass through Write, and together with Remove they end in
// Step, where autocommit makes each one its own transaction. Read and ReadAll step their
// statements themselves, because they must look at the row before resetting. Errors are thrown
// from Check with the connection's message, and Close undoes Open in reverse: statements, then
// connection.
class SqliteStore : public BenchStore {
 public:
  explicit SqliteStore(bool exclusive) : exclusive_(exclusive) {}
  ~SqliteStore() override { Close(); }
  const char* Name() const override { return exclusive_ ? "sqlite-x" : "sqlite"; }

  void Open(const StoreOptions& options) override {
    path_ = options.folder + "/peers-bench.sqlite";
    RemoveFiles();
    Check(sqlite3_open(path_.c_str(), &db_));
    if (exclusive_) {
      // Set before WAL is entered, this lets SQLite keep the WAL index in its own memory instead
      // of a shared-memory file.
      Exec("PRAGMA locking_mode=EXCLUSIVE");
      // A negative size counts KiB, not pages: 65536 KiB are 64 MiB.
      Exec("PRAGMA cache_size=-65536");
    }
    Exec("PRAGMA journal_mode=WAL");
    Exec(options.durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    // WITHOUT ROWID keeps the value in the key's own B-tree, so a lookup searches one tree. Blobs
    // compare bytewise, which is the order KeyOrder checks.
    Exec("CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    // Preparing needs the table to exist already.
    insert_ = Prepare("INSERT INTO kv VALUES(?1, ?2)");
    read_ = Prepare("SELECT v FROM kv WHERE k = ?1");
    // REPLACE also inserts a key that is absent, so an overwrite does not report a missing key.
    overwrite_ = Prepare("REPLACE INTO kv VALUES(?1, ?2)");
    remove_ = Prepare("DELETE FROM kv WHERE k = ?1");
    scan_ = Prepare("SELECT k, v FROM kv ORDER BY k");
  }

  void Destroy() override {
    Close();
    RemoveFiles();
  }

  void Insert(const uint8_t* key, const uint8_t* value) override { Write(insert_, key, value); }
  void Overwrite(const uint8_t* key, const uint8_t* value) override { Write(overwrite_, key, value); }

  bool Read(const uint8_t* key, const uint8_t* value) override {
    sqlite3_bind_blob(read_, 1, key, kKeySize, SQLITE_STATIC);
    const int rc = sqlite3_step(read_);
    // The column's bytes last only until the reset, so they are compared first.
    const bool found = rc == SQLITE_ROW && sqlite3_column_bytes(read_, 0) == int{kValueSize} &&
                       std::memcmp(sqlite3_column_blob(read_, 0), value, kValueSize) == 0;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Check(rc);
    sqlite3_reset(read_);
    return found;
  }

  bool Remove(const uint8_t* key) override {
    sqlite3_bind_blob(remove_, 1, key, kKeySize, SQLITE_STATIC);
    Step(remove_);
    // A DELETE that matches no row still succeeds; the change count, 0 or 1 for a unique key,
    // tells whether the key was there.
    return sqlite3_changes(db_) == 1;
  }

  size_t ReadAll() override {
    size_t n = 0;
    KeyOrder order(Name());
    int rc;
    while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
      order.See(sqlite3_column_blob(scan_, 0), static_cast<size_t>(sqlite3_column_bytes(scan_, 0)));
      n += sqlite3_column_bytes(scan_, 1) == int{kValueSize};
    }
    // SQLITE_DONE is the regular end; any other code stopped the walk early.
    if (rc != SQLITE_DONE) Check(rc);
    sqlite3_reset(scan_);
    return n;
  }

 private:
  void Write(sqlite3_stmt* statement, const uint8_t* key, const uint8_t* value) {
    // SQLITE_STATIC takes no copy: key and value must stay valid until Step returns.
    sqlite3_bind_blob(statement, 1, key, kKeySize, SQLITE_STATIC);
    sqlite3_bind_blob(statement, 2, value, kValueSize, SQLITE_STATIC);
    Step(statement);
  }
  void Step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    // Reset comes before the check, so the statement can be used again even when the step failed.
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) Check(rc);
  }
  void Check(int rc) {
    // Only SQLITE_OK passes, so callers deal with SQLITE_ROW and SQLITE_DONE beforehand.
    if (rc != SQLITE_OK)
      throw StoreError{std::string("sqlite: ") + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc))};
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr));
    return statement;
  }
  void Close() {
    for (sqlite3_stmt** s : {&insert_, &read_, &overwrite_, &remove_, &scan_}) {
      // Finalizing a null statement does nothing, so Close works after a partial Open and a second
      // time.
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  void RemoveFiles() {
    // The empty suffix stands for the database file itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path_ + suffix).c_str());
  }

  const bool exclusive_;
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *read_ = nullptr, *overwrite_ = nullptr, *remove_ = nullptr,
               *scan_ = nullptr;
};

}  // namespace

std::unique_ptr<BenchStore> MakeSqliteStore() { return std::make_unique<SqliteStore>(false); }
std::unique_ptr<BenchStore> MakeSqliteExclusiveStore() { return std::make_unique<SqliteStore>(true); }

}  // namespace zvbench
