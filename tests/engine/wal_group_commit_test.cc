// WalStorage under threads: flushes that arrive together share the log's
// flushes; changes whose wait is left to a GroupCommitScope are flushed
// together after their locks are let go, and what a crash or a failed flush
// of such a group leaves never loses a change that was reported durable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/group_commit.h"
#include "foundation/guarded.h"
#include "tests/engine/wal_fixture.h"

namespace {

using testdb::FaultPlan;
using testdb::StorageOp;
using testdb::WalStorage;
using testdb::WalStorageTest;
using ZorvikCore::GroupCommitScope;

// Threads that flush together share the log's flushes, and every one's
// bytes are in the log once its flush returns.
TEST_F(WalStorageTest, FlushesOfThreadsShareTheLogFlush) {
  Start(testdb::WalStorage::Limits{}, std::chrono::milliseconds(2));
  const int before = log_io->plan().Count(testdb::StorageOp::kFlush);
  constexpr int kThreads = 8, kCalls = 20;
  std::mutex writes;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int c = 0; c < kCalls; ++c) {
        {
          std::lock_guard lock(writes);
          Write(uint32_t(t * 1000 + c), 1, uint8_t(t + c));
        }
        wal->Flush();
      }
    });
  for (auto& t : threads) t.join();
  const int used = log_io->plan().Count(testdb::StorageOp::kFlush) - before;
  EXPECT_LT(used, kThreads * kCalls);
  EXPECT_EQ(Replayed(Log()), direct.bytes);
}

// Each thread's changes: 4 bytes at a place of its own, never 0x11 (what
// the file holds at first).
constexpr int kThreads = 8, kCalls = 20;
constexpr uint32_t kWrite = 4;
uint32_t PlaceOf(int t, int c) { return uint32_t(t * 1000 + c * 8); }
uint8_t SeedOf(int t, int c) { return uint8_t(0x80 | (t * kCalls + c)); }

// What each thread learnt of its changes: reported durable, failed, or
// never answered (the crash stopped it).
enum class Outcome { kNone, kDurable, kFailed };
struct Group {
  std::vector<std::vector<Outcome>> outcome =
      std::vector<std::vector<Outcome>>(kThreads, std::vector<Outcome>(kCalls, Outcome::kNone));
  std::vector<short> codes;
  std::mutex codes_mutex;
};

// How the threads of a run wait for their changes: each as the server does,
// or some threads flushing without a scope and some checkpointing too.
enum class Waits { kScoped, kMixed };

// kThreads threads, each making its changes one after another as the server
// makes a request's: the write and the append under the change lock, the
// wait for the log's flush after it.
void RunChanges(WalStorageTest& test, Group& group, Waits waits = Waits::kScoped) {
  std::mutex change_lock;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const bool plain = waits == Waits::kMixed && t % 3 == 1;
      const bool checkpoints = waits == Waits::kMixed && t % 3 == 2;
      for (int c = 0; c < kCalls; ++c) {
        GroupCommitScope scope;
        const FAILINFO appended = CatchFailure([&] {
          std::lock_guard lock(change_lock);
          test.Write(PlaceOf(t, c), kWrite, SeedOf(t, c));
          if (!plain) test.wal->CommitFlush();
        });
        // A refused append ends the thread: a crash refuses every later one.
        if (appended.GetErreur() != 0) return;
        const FAILINFO waited = CatchFailure([&] {
          if (plain) test.wal->Flush();
          scope.Wait();
          if (checkpoints && c % 4 == 3) test.wal->Checkpoint();
        });
        group.outcome[size_t(t)][size_t(c)] = waited.GetErreur() == 0 ? Outcome::kDurable : Outcome::kFailed;
        if (waited.GetErreur() != 0) {
          std::lock_guard lock(group.codes_mutex);
          group.codes.push_back(waited.GetErreur());
        }
      }
    });
  for (auto& t : threads) t.join();
}

// Every change reported durable is whole in `image`; every other one is
// whole or absent.
void ExpectDurableChanges(const std::vector<uint8_t>& image, const Group& group) {
  for (int t = 0; t < kThreads; ++t)
    for (int c = 0; c < kCalls; ++c) {
      const uint32_t at = PlaceOf(t, c);
      const uint8_t seed = SeedOf(t, c);
      int now = 0;
      for (uint32_t i = 0; i < kWrite; ++i) now += image[at + i] == uint8_t(seed + i * 13);
      const bool old = std::all_of(image.begin() + at, image.begin() + at + kWrite, [](uint8_t b) { return b == 0x11; });
      SCOPED_TRACE(testing::Message() << "thread " << t << " change " << c);
      if (group.outcome[size_t(t)][size_t(c)] == Outcome::kDurable)
        ASSERT_EQ(now, int(kWrite));
      else
        ASSERT_TRUE(now == int(kWrite) || old);
    }
}

// Changes whose waits are left to their scopes share the log's flushes,
// and each one is in the log once its wait returns.
TEST_F(WalStorageTest, ChangesWaitingAfterTheirLocksShareTheLogFlush) {
  Start(Exact(), std::chrono::milliseconds(2));
  const int before = log_io->plan().Count(StorageOp::kFlush);
  Group group;
  RunChanges(*this, group);
  for (const auto& calls : group.outcome)
    for (Outcome o : calls) ASSERT_EQ(o, Outcome::kDurable);
  const int used = log_io->plan().Count(StorageOp::kFlush) - before;
  EXPECT_LT(used, kThreads * kCalls / 2);
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// Without a scope the flush that ends a change waits for itself.
TEST_F(WalStorageTest, ACommitFlushWithoutAScopeIsAFlush) {
  Write(100, 10, 3);
  wal->CommitFlush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
}

// A crash at any of the first flushes of a group, the log's unsynced bytes
// kept in order up to any point or at random: every change reported
// durable is whole after the replay, every other one whole or absent.
TEST_F(WalStorageTest, ACrashBetweenAGroupsAppendAndItsFlushLosesOnlyUnreportedChanges) {
  std::mt19937 rng(30);
  for (int crash_at = 1; crash_at <= 6; ++crash_at) {
    SCOPED_TRACE(testing::Message() << "crash at flush " << crash_at);
    Start(Exact(), std::chrono::milliseconds(1));
    log_io->plan().CrashAt(StorageOp::kFlush, crash_at);
    Group group;
    RunChanges(*this, group);
    ASSERT_TRUE(log_io->plan().Crashed());
    for (short code : group.codes) ASSERT_EQ(code, FaultPlan::kCrashed);
    const size_t unsynced = log_io->Unsynced().size();
    for (size_t n = 0; n <= unsynced; ++n) ExpectDurableChanges(Replayed(log_io->ImageWithPrefix(n)), group);
    for (int k = 0; k < 20; ++k) {
      std::vector<size_t> keep;
      for (size_t i = 0; i < unsynced; ++i)
        if (rng() % 2) keep.push_back(i);
      ExpectDurableChanges(Replayed(log_io->ImageKeeping(keep)), group);
    }
  }
}

// Two changes appended before either waits share one flush; when it fails,
// both waits fail with its error, neither is reported durable, and the
// storage goes on: the next flush takes them along with what follows.
TEST_F(WalStorageTest, AFailedGroupFlushFailsEveryChangeOfTheGroup) {
  std::mutex change_lock;
  std::latch appended(2);
  log_io->plan().Fail(StorageOp::kFlush, 1);
  std::vector<short> codes(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      GroupCommitScope scope;
      {
        std::lock_guard lock(change_lock);
        Write(uint32_t(100 + 50 * t), 8, uint8_t(t + 1));
        wal->CommitFlush();
      }
      appended.arrive_and_wait();
      codes[size_t(t)] = CatchFailure([&] { scope.Wait(); }).GetErreur();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(codes, (std::vector<short>{FaultPlan::kIoError, FaultPlan::kIoError}));
  EXPECT_EQ(log_io->plan().Count(StorageOp::kFlush), 2);  // the header's, the failed one
  // Neither change is in the log as a crash now would find it.
  EXPECT_EQ(Replayed(Log()), File());
  Write(300, 8, 9);
  {
    GroupCommitScope scope;
    wal->CommitFlush();
    scope.Wait();
  }
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// A flush failing now and then among the groups, then a crash: a change
// reported durable after a failed flush is durable all the same.
TEST_F(WalStorageTest, ChangesReportedDurableAfterAFailedGroupFlushSurviveACrash) {
  for (int fail_at = 1; fail_at <= 4; ++fail_at) {
    SCOPED_TRACE(testing::Message() << "failed flush " << fail_at);
    Start(Exact(), std::chrono::milliseconds(1));
    log_io->plan().Fail(StorageOp::kFlush, fail_at).Fail(StorageOp::kFlush, fail_at + 3);
    log_io->plan().CrashAt(StorageOp::kFlush, fail_at + 6);
    Group group;
    RunChanges(*this, group);
    ASSERT_TRUE(log_io->plan().Crashed());
    EXPECT_TRUE(std::count(group.codes.begin(), group.codes.end(), FaultPlan::kIoError) > 0);
    for (size_t n = 0; n <= log_io->Unsynced().size(); ++n)
      ExpectDurableChanges(Replayed(log_io->ImageWithPrefix(n)), group);
  }
}

// A change that ends under a scope writes nothing to the log: the wait
// writes the records of every change appended by then in one write, then
// flushes them once, so that no change waits for the log under its locks.
TEST_F(WalStorageTest, ChangesAppendedBeforeAWaitGoToTheLogInOneWrite) {
  const int writes = log_io->plan().Count(StorageOp::kWrite), flushes = log_io->plan().Count(StorageOp::kFlush);
  GroupCommitScope scope;
  for (int i = 0; i < 3; ++i) {
    Write(uint32_t(100 + 5000 * i), 40, uint8_t(i + 1));
    wal->CommitFlush();
  }
  EXPECT_EQ(log_io->plan().Count(StorageOp::kWrite), writes);
  EXPECT_EQ(Replayed(Log()), File());
  scope.Wait();
  EXPECT_EQ(log_io->plan().Count(StorageOp::kWrite), writes + 1);
  EXPECT_EQ(log_io->plan().Count(StorageOp::kFlush), flushes + 1);
  EXPECT_EQ(Replayed(Log()), direct.bytes);
}

// Bytes in memory with no lock of their own: a read that meets a write of
// the same bytes is a race the thread sanitizer reports, and may come back
// torn. The bytes may be kept past the storage.
class PlainStorage : public ZorvikCore::IPositionedStorage {
 public:
  explicit PlainStorage(uint32_t size) : bytes_(std::make_shared<std::vector<uint8_t>>(size)) {}
  std::shared_ptr<const std::vector<uint8_t>> Bytes() const { return bytes_; }
  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override {
    if (position >= bytes_->size()) return 0;
    const auto n = std::min<uint32_t>(length, static_cast<uint32_t>(bytes_->size() - position));
    std::memcpy(buffer, bytes_->data() + position, n);
    return n;
  }
  void WriteAt(uint32_t position, const void* data, uint32_t length) override {
    if (position + length > bytes_->size()) bytes_->resize(position + length);
    std::memcpy(bytes_->data() + position, data, length);
  }
  uint32_t Size() override { return static_cast<uint32_t>(bytes_->size()); }
  void Grow(uint32_t size) override { bytes_->resize(size); }
  void Flush() override {}

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

// Records appended and never waited for still reach the log whole when the
// storage closes: a replay applies each of them.
TEST_F(WalStorageTest, RecordsNobodyWaitedForReachTheLogWholeWhenTheStorageCloses) {
  const std::vector<uint8_t> before(kFileSize, 0x11);
  auto log = std::make_unique<PlainStorage>(0);
  const auto log_bytes = log->Bytes();
  wal = std::make_unique<WalStorage>(std::make_unique<testdb::FaultPlanStorage>(before), std::move(log), Exact());
  {
    GroupCommitScope scope;
    for (int i = 0; i < 3; ++i) {
      Write(uint32_t(100 + 5000 * i), 40, uint8_t(i + 1));
      wal->CommitFlush();
    }
    wal.reset();
  }
  EXPECT_EQ(testdb::Replayed(before, *log_bytes), direct.bytes);
}

// The log refusing that write fails the wait of each change, as a failed
// flush does; their bytes stay in memory and go with the next flush.
TEST_F(WalStorageTest, ARefusedWriteOfAGroupsRecordsFailsItsWaitAndTheNextFlushTakesThem) {
  {
    GroupCommitScope scope;
    Write(100, 40, 1);
    wal->CommitFlush();
    Write(6000, 40, 2);
    wal->CommitFlush();
    log_io->plan().Fail(StorageOp::kWrite);
    EXPECT_EQ(CatchFailure([&] { scope.Wait(); }).GetErreur(), FaultPlan::kIoError);
  }
  EXPECT_EQ(Replayed(Log()), File());
  EXPECT_EQ(ReadAll(), direct.bytes);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
}

// Under a steady load the next change is always under way when a flush's
// wait ends. The log and the images must still be put in place by then,
// not only at the first quiet moment.
TEST_F(WalStorageTest, AChangeAlwaysUnderWayStillLetsTheLogCheckpoint) {
  constexpr uint32_t kLimit = 20000;
  Start(WalStorage::Limits{kLimit, 4096, 0});
  uint32_t longest = 0;
  Write(0, 4096, 0);
  for (int i = 1; i <= 40; ++i) {
    GroupCommitScope scope;
    wal->CommitFlush();
    // The next change writes before this one waits.
    Write(uint32_t(i % 3) * 4096, 4096, uint8_t(i));
    scope.Wait();
    longest = std::max(longest, uint32_t(Log().size()));
  }
  EXPECT_LT(longest, kLimit + 2 * 4096 + 512);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// Threads whose changes overlap without a pause: the log stays within its
// limit and every change is there, in the reads and after a replay.
TEST_F(WalStorageTest, ChangesUnderASteadyLoadKeepTheLogWithinItsLimit) {
  constexpr uint32_t kLimit = 1000;
  Start(WalStorage::Limits{kLimit, 4096, 0}, std::chrono::microseconds(300));
  Group group;
  RunChanges(*this, group);
  for (const auto& calls : group.outcome)
    for (Outcome o : calls) ASSERT_EQ(o, Outcome::kDurable);
  EXPECT_LT(Log().size(), kLimit + 512u);
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// Waits of every kind at once: changes left to their scopes (whose waiters
// wait for another thread's flush without the storage's mutex, and one of
// which claims the next flush before it takes the mutex), plain flushes and
// checkpoints of other threads, a failed flush now and then, then a crash.
// Every wait ends; a change reported durable is whole after the replay.
TEST_F(WalStorageTest, FlushesScopedPlainAndCheckpointsAmongThreadsLoseOnlyUnreportedChanges) {
  {
    SCOPED_TRACE("no fault");
    Start(WalStorage::Limits{1500, 4096, 0}, std::chrono::microseconds(300));
    Group group;
    RunChanges(*this, group, Waits::kMixed);
    for (const auto& calls : group.outcome)
      for (Outcome o : calls) ASSERT_EQ(o, Outcome::kDurable);
    EXPECT_EQ(Replayed(Log()), direct.bytes);
    EXPECT_EQ(ReadAll(), direct.bytes);
  }
  for (int fail_at = 1; fail_at <= 3; ++fail_at) {
    SCOPED_TRACE(testing::Message() << "failed flush " << fail_at);
    Start(WalStorage::Limits{1500, 4096, 0}, std::chrono::microseconds(300));
    log_io->plan().Fail(StorageOp::kFlush, fail_at).Fail(StorageOp::kFlush, fail_at + 4);
    log_io->plan().CrashAt(StorageOp::kFlush, fail_at + 12);
    Group group;
    RunChanges(*this, group, Waits::kMixed);
    ASSERT_TRUE(log_io->plan().Crashed());
    for (size_t n = 0; n <= log_io->Unsynced().size(); ++n)
      ExpectDurableChanges(Replayed(log_io->ImageWithPrefix(n)), group);
  }
}

// A change appended while a checkpoint waits for another thread's flush is
// flushed before the log starts again: the reset neither counts it durable
// unwritten nor leaves it to be written where the new log's records begin.
TEST_F(WalStorageTest, ACheckpointFlushesWhatIsAppendedWhileItWaits) {
  Start(Exact(), std::chrono::milliseconds(150));
  std::thread plain([&] {
    Write(5000, 8, 1);
    wal->Flush();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // its flush under way
  std::thread checkpoint([&] { wal->Checkpoint(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // waiting for that flush
  {
    GroupCommitScope scope;
    Write(9000, 8, 2);
    wal->CommitFlush();
    plain.join();
    checkpoint.join();
    scope.Wait();
  }
  Write(6000, 8, 3);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// A crash at any flush of such a run, checkpoints among them, whatever part
// of the file's and the log's unsynced writes the disk kept: every change
// reported durable is whole after the replay, every other one whole or absent.
TEST_F(WalStorageTest, ACrashAmongCheckpointsUnderLoadLosesOnlyUnreportedChanges) {
  constexpr std::chrono::microseconds kNoDelay{0};
  for (int crash_at = 1; crash_at <= 24; ++crash_at) {
    SCOPED_TRACE(testing::Message() << "crash at flush " << crash_at);
    // One plan for the file and the log, as one system's.
    auto plan = std::make_shared<FaultPlan>();
    auto f = std::make_unique<testdb::FaultPlanStorage>(std::vector<uint8_t>(kFileSize, 0x11), plan);
    auto l = std::make_unique<testdb::FaultPlanStorage>(plan);
    file_io = f.get();
    log_io = l.get();
    const auto one = std::make_shared<std::mutex>();
    wal = std::make_unique<WalStorage>(std::make_unique<testdb::SlowFlushStorage>(std::move(f), kNoDelay, one),
                                       std::make_unique<testdb::SlowFlushStorage>(std::move(l), kNoDelay, one),
                                       WalStorage::Limits{200, 4096, 0});
    plan->CrashAt(StorageOp::kFlush, crash_at);
    Group group;
    RunChanges(*this, group);
    ASSERT_TRUE(plan->Crashed());
    for (size_t kf = 0; kf <= file_io->Unsynced().size(); ++kf)
      for (size_t kl = 0; kl <= log_io->Unsynced().size(); ++kl) {
        SCOPED_TRACE(testing::Message() << "file " << kf << ", log " << kl);
        testdb::FaultPlanStorage file(file_io->ImageWithPrefix(kf)), log(log_io->ImageWithPrefix(kl));
        ASSERT_FALSE(WalStorage::Replay(file, log).foreign);
        ExpectDurableChanges(file.bytes, group);
      }
  }
}

// The same in one thread, where every write and flush can be the crash's:
// each change's wait comes after the next change's write, so that the
// checkpoints run as the changes end.
TEST_F(WalStorageTest, ACrashAnywhereAmongCheckpointsOfOverlappingChangesLosesOnlyUnreportedChanges) {
  constexpr int kChanges = 12;
  std::shared_ptr<FaultPlan> plan;
  const auto start = [&] {
    plan = std::make_shared<FaultPlan>();
    auto f = std::make_unique<testdb::FaultPlanStorage>(std::vector<uint8_t>(kFileSize, 0x11), plan);
    auto l = std::make_unique<testdb::FaultPlanStorage>(plan);
    file_io = f.get();
    log_io = l.get();
    wal = std::make_unique<WalStorage>(std::move(f), std::move(l), WalStorage::Limits{300, 4096, 0});
  };
  std::vector<bool> durable;
  const auto run = [&] {
    durable.assign(kChanges, false);
    Write(0, kWrite, SeedOf(0, 0));
    for (int i = 0; i < kChanges; ++i) {
      GroupCommitScope scope;
      wal->CommitFlush();
      if (i + 1 < kChanges) Write(uint32_t(700 * (i + 1)), kWrite, SeedOf(0, i + 1));
      scope.Wait();
      durable[size_t(i)] = true;
    }
  };
  const auto expect = [&](const std::vector<uint8_t>& image) {
    for (int i = 0; i < kChanges; ++i) {
      const uint32_t at = uint32_t(700 * i);
      int now = 0;
      for (uint32_t b = 0; b < kWrite; ++b) now += image[at + b] == uint8_t(SeedOf(0, i) + b * 13);
      const bool old = std::all_of(image.begin() + at, image.begin() + at + kWrite, [](uint8_t b) { return b == 0x11; });
      SCOPED_TRACE(testing::Message() << "change " << i);
      if (durable[size_t(i)])
        ASSERT_EQ(now, int(kWrite));
      else
        ASSERT_TRUE(now == int(kWrite) || old);
    }
  };
  start();
  const int writes = plan->Count(StorageOp::kWrite), flushes = plan->Count(StorageOp::kFlush);
  run();
  const int totals[2] = {plan->Count(StorageOp::kWrite) - writes, plan->Count(StorageOp::kFlush) - flushes};
  // Crashes after a checkpoint, and inside one.
  int after = 0, inside = 0;
  for (const StorageOp op : {StorageOp::kWrite, StorageOp::kFlush}) {
    for (int nth = 1; nth <= totals[op == StorageOp::kFlush]; ++nth) {
      SCOPED_TRACE(testing::Message() << (op == StorageOp::kWrite ? "write " : "flush ") << nth);
      start();
      plan->CrashAt(op, nth);
      // A crash in the last checkpoint fails no change: that one was durable
      // before it began.
      const short code = CatchFailure(run).GetErreur();
      ASSERT_TRUE(code == FaultPlan::kCrashed || (code == 0 && durable.back())) << code;
      ASSERT_TRUE(plan->Crashed());
      after += file_io->ImageWithPrefix(0) != std::vector<uint8_t>(kFileSize, 0x11);
      inside += !file_io->Unsynced().empty();
      for (size_t kf = 0; kf <= file_io->Unsynced().size(); ++kf)
        for (size_t kl = 0; kl <= log_io->Unsynced().size(); ++kl) {
          SCOPED_TRACE(testing::Message() << "file " << kf << ", log " << kl);
          testdb::FaultPlanStorage file(file_io->ImageWithPrefix(kf)), log(log_io->ImageWithPrefix(kl));
          ASSERT_FALSE(WalStorage::Replay(file, log).foreign);
          expect(file.bytes);
        }
    }
  }
  EXPECT_GT(after, 0);
  EXPECT_GT(inside, 0);
}

}  // namespace

namespace {

// Readers reach the file outside the storage's mutex while a writer's
// checkpoints put pages in place again and again: every page a read gives
// is one version of it, whole.
TEST(WalStorageReads, ReadsOfTheFileSeeEachPageWholeWhileCheckpointsWriteIt) {
  constexpr uint32_t kPage = 4096, kPages = 32;
  auto file = std::make_unique<PlainStorage>(kPages * kPage);
  auto log = std::make_unique<PlainStorage>(0);
  // A small log: a checkpoint every few writes, after which most pages are
  // read from the file, in one long read.
  ZorvikCore::WalStorage wal(std::move(file), std::move(log), ZorvikCore::WalStorage::Limits{3 * kPage, 4096, 0});
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      std::vector<uint8_t> all(kPages * kPage);
      while (!done) {
        wal.ReadAt(0, all.data(), kPages * kPage);
        for (uint32_t p = 0; p < kPages; ++p) {
          const auto page = all.begin() + static_cast<ptrdiff_t>(p * kPage);
          if (std::count(page, page + kPage, *page) != kPage) ++torn;
        }
        ++reads;
      }
    });
  std::vector<uint8_t> data(kPage);
  for (uint32_t v = 1; v <= 4000; ++v) {
    std::fill(data.begin(), data.end(), static_cast<uint8_t>(v));
    wal.WriteAt((v % kPages) * kPage, data.data(), kPage);
    wal.Flush();
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  std::vector<uint8_t> page(kPage);
  wal.ReadAt(0, page.data(), kPage);
  EXPECT_EQ(page[0], static_cast<uint8_t>(4000));
}

}  // namespace
