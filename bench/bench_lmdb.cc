// LMDB: one environment file, one write transaction a write (synced when
// durable, MDB_NOSYNC in memory), one read transaction kept and renewed for
// each read.
#include <lmdb.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_engine.h"

namespace zvbench {
namespace {

// Writes and reads take separate paths over one environment. Put and Remove each begin a write
// transaction and either commit or abort it, while Read and ReadAll renew the long-lived reader_,
// look at the mapped data and reset it again. Open has to run first, as it creates the
// environment, the database handle and the reader. Failures leave through Check as StoreError,
// except a missing key, which Read and Remove answer with false.
class LmdbStore : public BenchStore {
 public:
  ~LmdbStore() override { Close(); }
  const char* Name() const override { return "lmdb"; }

  void Open(const StoreOptions& options) override {
    path_ = options.folder + "/peers-bench.lmdb";
    RemoveFiles();
    Check(mdb_env_create(&env_));
    // Room for the records at half-full pages, and more.
    Check(mdb_env_set_mapsize(env_, options.records * 512 + (64u << 20)));
    // MDB_NOSUBDIR makes the path the data file itself, with its lock file beside it under
    // "-lock"; RemoveFiles deletes both.
    const unsigned flags = MDB_NOSUBDIR | (options.durable ? 0 : MDB_NOSYNC);
    Check(mdb_env_open(env_, path_.c_str(), flags, 0644));
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn));
    Check(mdb_dbi_open(txn, nullptr, 0, &dbi_));
    // The commit makes dbi_ usable by later transactions; an abort would close it.
    Check(mdb_txn_commit(txn));
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_));
    // The reset gives up the snapshot but keeps the handle for mdb_txn_renew. A snapshot held
    // between reads would show old data and keep writers from reusing freed pages.
    mdb_txn_reset(reader_);
  }

  void Destroy() override {
    Close();
    RemoveFiles();
  }

  // MDB_NOOVERWRITE makes an existing key an error, which Put throws.
  void Insert(const uint8_t* key, const uint8_t* value) override { Put(key, value, MDB_NOOVERWRITE); }
  void Overwrite(const uint8_t* key, const uint8_t* value) override { Put(key, value, 0); }

  bool Read(const uint8_t* key, const uint8_t* value) override {
    Check(mdb_txn_renew(reader_));
    MDB_val k{kKeySize, const_cast<uint8_t*>(key)}, v;
    const int rc = mdb_get(reader_, dbi_, &k, &v);
    // The bytes are the map's: compared before the transaction ends.
    const bool found = rc == 0 && v.mv_size == kValueSize && std::memcmp(v.mv_data, value, kValueSize) == 0;
    // Reset before the error check, so that the reader can be renewed even after a throw.
    mdb_txn_reset(reader_);
    if (rc != 0 && rc != MDB_NOTFOUND) Check(rc);
    return found;
  }

  bool Remove(const uint8_t* key) override {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn));
    MDB_val k{kKeySize, const_cast<uint8_t*>(key)};
    const int rc = mdb_del(txn, dbi_, &k, nullptr);
    if (rc != 0) {
      // The transaction holds the environment's single writer lock, so it must end even when
      // nothing was deleted.
      mdb_txn_abort(txn);
      if (rc != MDB_NOTFOUND) Check(rc);
      return false;
    }
    Check(mdb_txn_commit(txn));
    return true;
  }

  size_t ReadAll() override {
    Check(mdb_txn_renew(reader_));
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(reader_, dbi_, &cursor));
    MDB_val k, v;
    size_t n = 0;
    KeyOrder order(Name());
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      order.See(k.mv_data, k.mv_size);
      n += v.mv_size == kValueSize;
    }
    // A cursor in a read-only transaction is not freed with it and needs its own close.
    mdb_cursor_close(cursor);
    mdb_txn_reset(reader_);
    return n;
  }

 private:
  void Put(const uint8_t* key, const uint8_t* value, unsigned flags) {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn));
    MDB_val k{kKeySize, const_cast<uint8_t*>(key)}, v{kValueSize, const_cast<uint8_t*>(value)};
    const int rc = mdb_put(txn, dbi_, &k, &v, flags);
    if (rc != 0) {
      // Aborted before Check throws, or the next write would wait for the lock.
      mdb_txn_abort(txn);
      Check(rc);
    }
    Check(mdb_txn_commit(txn));
  }
  static void Check(int rc) {
    if (rc != 0) throw StoreError{std::string("lmdb: ") + mdb_strerror(rc)};
  }
  void Close() {
    // Transactions must end before the environment closes, hence the reader goes first.
    if (reader_) mdb_txn_abort(reader_);
    reader_ = nullptr;
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
  }
  void RemoveFiles() {
    std::remove(path_.c_str());
    std::remove((path_ + "-lock").c_str());
  }

  std::string path_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* reader_ = nullptr;
};

}  // namespace

std::unique_ptr<BenchStore> MakeLmdbStore() { return std::make_unique<LmdbStore>(); }

}  // namespace zvbench
