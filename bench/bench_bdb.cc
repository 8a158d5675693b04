// Berkeley DB: one B-tree database without an environment, with a cache
// large enough for the records; durable is a sync of the database after
// each write.
#include <db.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_engine.h"

namespace zvbench {
namespace {

// Fixed-size pairs go through a single DB handle, which Open must create before any other
// operation. Insert and Overwrite share Put and differ only in its flag; Put and Remove finish
// with Sync, which acts only on a durable store. Error codes become StoreError in Check, while an
// absent key or the end of the walk is sorted out by the caller first.
class BdbStore : public BenchStore {
 public:
  ~BdbStore() override { Close(); }
  const char* Name() const override { return "bdb"; }

  void Open(const StoreOptions& options) override {
    path_ = options.folder + "/peers-bench.bdb";
    durable_ = options.durable;
    std::remove(path_.c_str());
    Check(db_create(&db_, nullptr, 0));
    // 512 bytes a record plus 16 MiB in one region, set before the open; 100000 records give
    // 67977216 bytes.
    Check(db_->set_cachesize(db_, 0, static_cast<uint32_t>(options.records * 512 + (16u << 20)), 1));
    Check(db_->open(db_, nullptr, path_.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644));
  }

  void Destroy() override {
    Close();
    std::remove(path_.c_str());
  }

  // DB_NOOVERWRITE turns a duplicate key into an error code, which Put throws.
  void Insert(const uint8_t* key, const uint8_t* value) override { Put(key, value, DB_NOOVERWRITE); }
  void Overwrite(const uint8_t* key, const uint8_t* value) override { Put(key, value, 0); }

  bool Read(const uint8_t* key, const uint8_t* value) override {
    DBT k = Thing(key, kKeySize), v{};
    v.data = buffer_;
    v.ulen = sizeof buffer_;
    // The value is copied into buffer_. Its double size lets a value of up to 200 bytes arrive and
    // fail the size test; a longer one is an error from the library.
    v.flags = DB_DBT_USERMEM;
    const int rc = db_->get(db_, nullptr, &k, &v, 0);
    if (rc != DB_NOTFOUND) Check(rc);
    return rc == 0 && v.size == kValueSize && std::memcmp(buffer_, value, kValueSize) == 0;
  }

  bool Remove(const uint8_t* key) override {
    DBT k = Thing(key, kKeySize);
    const int rc = db_->del(db_, nullptr, &k, 0);
    if (rc == DB_NOTFOUND) return false;
    Check(rc);
    Sync();
    return true;
  }

  size_t ReadAll() override {
    DBC* cursor = nullptr;
    Check(db_->cursor(db_, nullptr, &cursor, 0));
    DBT k{}, v{};
    size_t n = 0;
    int rc;
    KeyOrder order(Name());
    // On a new cursor DB_NEXT starts at the first key.
    while ((rc = cursor->get(cursor, &k, &v, DB_NEXT)) == 0) {
      order.See(k.data, k.size);
      n += v.size == kValueSize;
    }
    cursor->close(cursor);
    // Any nonzero code ends the loop, but only DB_NOTFOUND is the regular end.
    if (rc != DB_NOTFOUND) Check(rc);
    return n;
  }

 private:
  static DBT Thing(const uint8_t* data, size_t size) {
    // Berkeley DB requires the unused fields of a DBT to be zero.
    DBT t{};
    t.data = const_cast<uint8_t*>(data);
    t.size = static_cast<uint32_t>(size);
    return t;
  }
  void Put(const uint8_t* key, const uint8_t* value, uint32_t flags) {
    DBT k = Thing(key, kKeySize), v = Thing(value, kValueSize);
    Check(db_->put(db_, nullptr, &k, &v, flags));
    Sync();
  }
  void Sync() {
    if (durable_) Check(db_->sync(db_, 0));
  }
  static void Check(int rc) {
    if (rc != 0) throw StoreError{std::string("bdb: ") + db_strerror(rc)};
  }
  void Close() {
    if (db_) db_->close(db_, 0);
    // Clearing the handle lets the destructor run after Destroy without closing twice.
    db_ = nullptr;
  }

  std::string path_;
  bool durable_ = false;
  DB* db_ = nullptr;
  uint8_t buffer_[kValueSize * 2];
};

}  // namespace

std::unique_ptr<BenchStore> MakeBdbStore() { return std::make_unique<BdbStore>(); }

}  // namespace zvbench
