// The server's record and file locks beside Berkeley DB's lock manager, in
// one run: 64 sessions (lockers) hold 10^4, then 10^5 record locks, and one
// session then measures, in ns per operation:
//   lock+unlock   a record lock taken and given back
//   conflict      a record another session holds: our test (code 38),
//                 Berkeley DB's lock_get without waiting, refused
//   file mode 3   a file-wide modification lock (beside the session's own
//                 records) taken and given back; Berkeley DB: a write lock
//                 on the file's object, its records holding intention locks
//   release all   every lock of one session dropped (then taken again, not
//                 timed), per lock released
// Ours must not grow with the count of locks held.
#include <db.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/csession.h"
#include "server/czvserver.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 64;
constexpr int16_t kFiles = 4;

double NsPer(Clock::time_point start, long count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(count);
}

// Each session holds the records at positions session + k * kSessions,
// all in files 1 to 3; file 0 holds none, so a file-wide lock on it is
// granted whatever the count held elsewhere.
uint32_t PositionOf(int session, long k) { return 0x1000u + static_cast<uint32_t>(k * kSessions + session) * 16u; }
// Spreads records over files 1 to 3: position 0x1000 is 256 * 16, and 256 % 3 = 1 gives file 2;
// the next two positions give files 3 and 1. The result is never 0, which keeps file 0 free for
// the file-wide lock.
int16_t FileOf(uint32_t position) { return static_cast<int16_t>(1 + (position / 16u) % (kFiles - 1)); }

struct Results {
  double lock_unlock, conflict, file_mode3, release_all;
};

// The timing pattern both sides share.
template <class Hold, class LockUnlock, class Conflict, class FileLock, class ReleaseAll>
Results Measure(long per_session, long ops, Hold hold, LockUnlock lock_unlock, Conflict conflict,
                FileLock file_lock, ReleaseAll release_all) {
  // All sessions take their locks before any clock starts, so each figure is measured with the
  // full count held.
  for (int s = 0; s < kSessions; ++s) hold(s, per_session);
  Results r{};
  // Held records have k from 0 to per_session - 1, so k = per_session + 1 is held by nobody. For
  // 10,000 locks, 156 per session, this is k = 157 and position 164,864.
  const uint32_t fresh = PositionOf(0, per_session + 1);
  auto t = Clock::now();
  for (long i = 0; i < ops; ++i) lock_unlock(fresh);
  r.lock_unlock = NsPer(t, ops);
  long seen = 0;
  t = Clock::now();
  // The session index runs from 1 to 63 and skips 0, which does the asking and must not meet its
  // own locks. The record index wraps at per_session, so every position asked for is one that is
  // held; per_session must therefore not be 0.
  for (long i = 0; i < ops; ++i) seen += conflict(PositionOf(1 + static_cast<int>(i % (kSessions - 1)), i % per_session));
  r.conflict = NsPer(t, ops);
  // A sum other than ops shows that some probe did not answer 1. It is reported, but the timings
  // are still returned.
  if (seen != ops) std::fprintf(stderr, "only %ld of %ld conflicts seen\n", seen, ops);
  t = Clock::now();
  for (long i = 0; i < ops; ++i) file_lock();
  r.file_mode3 = NsPer(t, ops);
  double total = 0;
  long released = 0;
  // Twenty rounds empty sessions 1 to 20 in turn. The clock stops before hold takes the locks
  // again, so the next round sees the same total held.
  for (int round = 0; round < 20; ++round) {
    const int s = 1 + round % (kSessions - 1);
    t = Clock::now();
    release_all(s);
    total += std::chrono::duration<double, std::nano>(Clock::now() - t).count();
    // Counts records only. On the Berkeley DB side the three intention locks per session are
    // released in the same time but are not in the divisor.
    released += per_session;
    hold(s, per_session);
  }
  r.release_all = total / static_cast<double>(released);
  // Leaves nothing held. Ours is used again for the larger count, and Bdb can free its locker ids
  // only once they hold no locks.
  for (int s = 0; s < kSessions; ++s) release_all(s);
  return r;
}

class Ours {
 public:
  Ours() {
    const std::string folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    path_ = folder + "/zvlockbench-" + std::to_string(getpid()) + ".zv";
    testdb::SaveDatabase(testdb::FilesDescription(kFiles), path_);
    server_ = std::make_unique<CZVSERVER>(3, nullptr, nullptr);
    ZorvikCore::PATHREF ref;
    path_.copy(ref.path, sizeof ref.path - 1);
    server_->SetBasePath(&ref);
    if (server_->OpenBase(0) != 0) {
      std::fprintf(stderr, "open failed\n");
      std::exit(1);
    }
    server_->LeaveCall();
    for (int s = 0; s < kSessions; ++s) {
      // Slots 0 to 63 tell the sessions apart and are set before the server prepares each
      // session's lock tables.
      sessions_[s].slot = static_cast<uint16_t>(s);
      server_->AllocSessionFileLocks(sessions_[s]);
      server_->ResetSessionBaseLocks(sessions_[s]);
    }
  }
  ~Ours() {
    // The sessions' lock tables are given back while the server still exists; the base is closed
    // before its file is removed, and the server itself is destroyed last, with the members.
    for (CSESSION& s : sessions_) server_->FreeSessionFileLocks(s);
    server_->CloseBase();
    std::filesystem::remove(path_);
  }

  Results Run(long per_session, long ops) {
    CZVSERVER& srv = *server_;
    CSESSION& me = sessions_[0];
    return Measure(
        per_session, ops,
        [&](int s, long n) {
          for (long k = 0; k < n; ++k) {
            const uint32_t p = PositionOf(s, k);
            srv.SrvLockRecord(sessions_[s], p, FileOf(p), kLockMO);
          }
        },
        [&](uint32_t p) {
          // Session 0 already holds its own records, so this measures a lock added to a session in
          // use, not to an empty one.
          srv.SrvLockRecord(me, p, FileOf(p), kLockMO);
          srv.SrvUnlockRecord(me, p, FileOf(p), kLockMO);
        },
        [&](uint32_t p) { return srv.IsRecordLockedByOther(me, p, FileOf(p)); },
        [&] {
          srv.SrvLockFile(me, 0, kLockMO);
          srv.SrvUnlockFile(me, 0, kLockMO);
        },
        [&](int s) { srv.ReleaseRecordLocks(sessions_[s]); });
  }

 private:
  std::string path_;
  std::unique_ptr<CZVSERVER> server_;
  CSESSION sessions_[kSessions];
};

class Bdb {
 public:
  explicit Bdb(long most_locks) {
    Check(db_env_create(&env_, 0), "db_env_create");
    // Leaves room beyond the records for file and temporary locks: 10,000 held gives 30,000, and
    // 100,000 gives 210,000. Berkeley DB takes these limits only before the environment is opened.
    const auto room = static_cast<uint32_t>(most_locks * 2 + 10000);
    Check(env_->set_lk_max_locks(env_, room), "set_lk_max_locks");
    Check(env_->set_lk_max_objects(env_, room), "set_lk_max_objects");
    Check(env_->set_lk_max_lockers(env_, kSessions * 2), "set_lk_max_lockers");
    // A private environment without a home directory keeps the lock region in this process's
    // memory, and only the locking subsystem is started.
    Check(env_->open(env_, nullptr, DB_CREATE | DB_PRIVATE | DB_INIT_LOCK, 0), "env open");
    for (uint32_t& l : lockers_) Check(env_->lock_id(env_, &l), "lock_id");
  }
  ~Bdb() {
    for (uint32_t l : lockers_) env_->lock_id_free(env_, l);
    env_->close(env_, 0);
  }

  Results Run(long per_session, long ops) {
    return Measure(
        per_session, ops,
        [&](int s, long n) {
          // Announces the coming record writes on files 1 to 3. A write lock on one of those files
          // would conflict with other lockers' intentions; file 0 gets none, so the file-wide test
          // on it is granted.
          for (int16_t f = 1; f < kFiles; ++f) Get(s, FileObject(f), DB_LOCK_IWRITE, 0);
          for (long k = 0; k < n; ++k) Get(s, PositionOf(s, k), DB_LOCK_WRITE, 0);
        },
        [&](uint32_t p) {
          DB_LOCK lock = Get(0, p, DB_LOCK_WRITE, 0);
          Check(env_->lock_put(env_, &lock), "lock_put");
        },
        [&](uint32_t p) {
          DB_LOCK lock;
          DBT obj = Object(&p);
          // Without DB_LOCK_NOWAIT the call would wait for a lock that this same thread would have
          // to release.
          const int r = env_->lock_get(env_, lockers_[0], DB_LOCK_NOWAIT, &obj, DB_LOCK_WRITE, &lock);
          // A lock granted against expectation is returned at once, so it does not change the
          // later measurements; the probe then counts as no conflict.
          if (r == 0) env_->lock_put(env_, &lock);
          return r == DB_LOCK_NOTGRANTED ? 1 : 0;
        },
        [&] {
          DB_LOCK lock = Get(0, FileObject(0), DB_LOCK_WRITE, 0);
          Check(env_->lock_put(env_, &lock), "lock_put");
        },
        [&](int s) {
          DB_LOCKREQ all{};
          // Drops everything the locker holds, files as well as records, which is why hold takes
          // the intention locks again too.
          all.op = DB_LOCK_PUT_ALL;
          Check(env_->lock_vec(env_, lockers_[s], 0, &all, 1, nullptr), "lock_vec");
        });
  }

 private:
  static void Check(int r, const char* what) {
    if (r != 0) {
      std::fprintf(stderr, "%s: %s\n", what, db_strerror(r));
      std::exit(1);
    }
  }
  // Records are 4-byte objects; files are 4-byte objects no record uses.
  static uint32_t FileObject(int16_t file) { return 0xFFFF0000u + static_cast<uint32_t>(file); }
  // The DBT only points at the id, so the variable must live until lock_get returns; callers pass
  // the address of their own parameter.
  static DBT Object(uint32_t* id) {
    DBT obj{};
    obj.data = id;
    obj.size = sizeof *id;
    return obj;
  }
  DB_LOCK Get(int s, uint32_t id, db_lockmode_t mode, uint32_t flags) {
    DB_LOCK lock;
    DBT obj = Object(&id);
    Check(env_->lock_get(env_, lockers_[s], flags, &obj, mode, &lock), "lock_get");
    return lock;
  }

  DB_ENV* env_ = nullptr;
  uint32_t lockers_[kSessions] = {};
};

}  // namespace

int main(int argc, char** argv) {
  const long ops = argc > 1 ? std::atol(argv[1]) : 200000;
  std::printf("record and file locks, 64 sessions, ns per operation (ratio: ours / Berkeley DB)\n");
  std::printf("%-10s %-14s %10s %10s %8s\n", "held", "operation", "ours", "bdb", "ratio");
  Ours ours;
  std::vector<Results> our_results;
  for (long held : {10000L, 100000L}) {
    const long per_session = held / kSessions;
    const Results a = ours.Run(per_session, ops);
    our_results.push_back(a);
    // A new environment is sized for each count and closed at the end of the pass, while one
    // server serves both counts.
    Bdb bdb(held);
    const Results b = bdb.Run(per_session, ops);
    const char* names[] = {"lock+unlock", "conflict", "file mode 3", "release all"};
    const double x[] = {a.lock_unlock, a.conflict, a.file_mode3, a.release_all};
    const double y[] = {b.lock_unlock, b.conflict, b.file_mode3, b.release_all};
    for (int i = 0; i < 4; ++i)
      std::printf("%-10ld %-14s %10.1f %10.1f %8.2f\n", held, names[i], x[i], y[i], x[i] / y[i]);
  }
  // Sets the two counts of our own side against each other: values near 1 mean the cost does not
  // depend on how many locks are held.
  const Results& small = our_results[0];
  const Results& large = our_results[1];
  std::printf("ours at 10^5 / at 10^4: lock+unlock %.2f, conflict %.2f, file mode 3 %.2f, release all %.2f\n",
              large.lock_unlock / small.lock_unlock, large.conflict / small.conflict,
              large.file_mode3 / small.file_mode3, large.release_all / small.release_all);
  return 0;
}
