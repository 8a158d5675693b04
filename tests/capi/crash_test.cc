// Crashes of a process writing through the library: at every write and
// flush of the database file and its log, every prefix and random subsets
// of the writes since the last flush make a disk image, and each image opens
// with every index whole and every acknowledged call there (the one in
// flight whole or absent); and a child process killed at random moments
// leaves a file that opens the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "engine/file_storage.h"
#include "engine/wal_place.h"
#include "library_fixture.h"
#include "tests/engine/crash_workload.h"
#include "tests/engine/disk_database.h"
#include "tests/engine/wal_places.h"
#include "tests/fault_storage.h"

namespace {

using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::StorageOp;
using ZorvikCore::IPositionedStorage;

// A log place in memory: the log an image holds, and the new log, on the
// engine's plan.
class MemoryWalPlace final : public ZorvikCore::IWalPlace {
 public:
  MemoryWalPlace(std::vector<uint8_t> left, std::shared_ptr<FaultPlan> plan, FaultPlanStorage** made)
      : left_(std::move(left)), plan_(std::move(plan)), made_(made) {}
  std::unique_ptr<IPositionedStorage> OpenExisting() override {
    if (left_.empty()) return nullptr;
    return std::make_unique<FaultPlanStorage>(std::move(left_));
  }
  std::unique_ptr<IPositionedStorage> Create() override {
    auto log = std::make_unique<FaultPlanStorage>(plan_);
    *made_ = log.get();
    return log;
  }
  void Remove() override {}
  void SetAside() override {}

 private:
  std::vector<uint8_t> left_;
  std::shared_ptr<FaultPlan> plan_;
  FaultPlanStorage** made_;
};

// The library's engine over a disk image in memory: the database file's
// bytes and the log left beside it. Its storages share one plan.
class ImageEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  std::vector<uint8_t> file_image, log_image;
  std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>();
  FaultPlanStorage* file = nullptr;
  FaultPlanStorage* log = nullptr;

 protected:
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE) override {
    auto s = std::make_unique<FaultPlanStorage>(file_image, plan);
    file = s.get();
    return s;
  }
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override {
    return std::make_unique<MemoryWalPlace>(log_image, plan, &log);
  }
};

class CrashFixture : public testlib::StartedLibraryTest {
 protected:
  // An engine under `handle` over the image, opened (mode 2: the users an
  // image records are forgotten) in the test's cache mode.
  ImageEngine& OpenImage(int16_t handle, std::vector<uint8_t> file_image, std::vector<uint8_t> log_image) {
    GetOpenBaseTable().Place(handle, MakeBaseEntry<ImageEngine>(handle, GetInitContext()));
    auto& e = static_cast<ImageEngine&>(GetBaseObject(handle));
    e.file_image = std::move(file_image);
    e.log_image = std::move(log_image);
    const ZorvikCore::PATHREF ref = disk.Ref();
    EXPECT_EQ(e.OpenBase(&ref, 2), 0);
    e.LeaveCall();
    e.SetCacheMode(cache_mode);
    return e;
  }

  // Opens an image of the crash and checks what it holds.
  void CheckImage(std::vector<uint8_t> file_image, std::vector<uint8_t> log_image, int acknowledged) {
    ImageEngine& e = OpenImage(1, std::move(file_image), std::move(log_image));
    EXPECT_TRUE(crashtest::HoldsAcknowledged(e, acknowledged));
    EXPECT_EQ(CloseAndRelease(1), 0);
  }

  // Images of one storage's crash: every prefix of its unsynced changes,
  // then random subsets.
  static std::vector<std::vector<uint8_t>> Images(const FaultPlanStorage* s, std::mt19937& rng) {
    if (!s) return {{}};
    std::vector<std::vector<uint8_t>> out;
    const size_t n = s->Unsynced().size();
    for (size_t k = 0; k <= n; ++k) out.push_back(s->ImageWithPrefix(k));
    for (int round = 0; n > 1 && round < 3; ++round) {
      std::vector<size_t> keep;
      for (size_t i = 0; i < n; ++i)
        if (rng() % 2) keep.push_back(i);
      out.push_back(s->ImageKeeping(keep));
    }
    return out;
  }

  // An engine on the file itself, its log beside it, as an application
  // opens it.
  LibraryEngine& OpenFile(int16_t handle, int16_t mode) {
    GetOpenBaseTable().Place(handle, MakeBaseEntry<LibraryEngine>(handle, GetInitContext()));
    auto& e = static_cast<LibraryEngine&>(GetBaseObject(handle));
    const ZorvikCore::PATHREF ref = disk.Ref();
    open_status = e.OpenBase(&ref, mode);
    if (open_status == 0) {
      e.LeaveCall();
      e.SetCacheMode(cache_mode);
    }
    return e;
  }

  testdb::DiskDatabase disk{recordtest::RecordDescription(0x60000)};
  int16_t cache_mode = 1;
  int16_t open_status = 0;
};

class CrashTest : public CrashFixture, public ::testing::WithParamInterface<int16_t> {
 protected:
  void SetUp() override {
    CrashFixture::SetUp();
    cache_mode = GetParam();
  }
};

// The workload runs until the crash planned at the `nth` write or flush
// after the open; then every image of each storage is opened, the other
// storage as of its last flush.
TEST_P(CrashTest, EveryImageOfACrashHoldsTheAcknowledgedCalls) {
  constexpr int kCalls = 90;
  const std::vector<uint8_t> start = disk.Bytes();
  // How many writes and flushes the whole workload makes.
  int total[2] = {};
  {
    ImageEngine& e = OpenImage(0, start, {});
    ASSERT_TRUE(e.HasWriteAheadLog());
    const int writes = e.plan->Count(StorageOp::kWrite), flushes = e.plan->Count(StorageOp::kFlush);
    crashtest::Runner run(e);
    for (int n = 0; n < kCalls; ++n) ASSERT_EQ(run.Run(n), 0) << n;
    total[0] = e.plan->Count(StorageOp::kWrite) - writes;
    total[1] = e.plan->Count(StorageOp::kFlush) - flushes;
    EXPECT_EQ(CloseAndRelease(0), 0);
  }
  std::mt19937 rng(99);
  int images = 0;
  for (const StorageOp op : {StorageOp::kWrite, StorageOp::kFlush}) {
    for (int nth = 1; nth <= total[op == StorageOp::kFlush]; ++nth) {
      SCOPED_TRACE(testing::Message() << (op == StorageOp::kWrite ? "write " : "flush ") << nth);
      ImageEngine& e = OpenImage(0, start, {});
      e.plan->CrashAt(op, nth);
      crashtest::Runner run(e);
      int acknowledged = 0;
      while (acknowledged < kCalls && run.Run(acknowledged) == 0) ++acknowledged;
      ASSERT_TRUE(e.plan->Crashed());
      // Each storage's images, the other as of its last flush.
      std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> disks;
      const std::vector<uint8_t> file_synced = e.file->SyncedImage();
      const std::vector<uint8_t> log_synced = e.log ? e.log->SyncedImage() : std::vector<uint8_t>{};
      for (auto& image : Images(e.file, rng)) disks.emplace_back(std::move(image), log_synced);
      for (auto& image : Images(e.log, rng)) disks.emplace_back(file_synced, std::move(image));
      // The crashed engine changes nothing more as it goes.
      CloseAndRelease(0);
      for (auto& [file_image, log_image] : disks) CheckImage(std::move(file_image), std::move(log_image), acknowledged);
      images += static_cast<int>(disks.size());
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(images, 3 * kCalls);
}

INSTANTIATE_TEST_SUITE_P(CacheModes, CrashTest, ::testing::Values(int16_t{0}, int16_t{1}));

// A child process writes through the library and is killed at a random
// moment, 200 times over; after each kill the file, opened again, holds
// every call the child acknowledged (and the one in flight whole or not at
// all), and the log is gone.
using KillTest = CrashFixture;

TEST_F(KillTest, AChildKilledAtRandomMomentsLosesNoAcknowledgedCall) {
  // A file with records in it, so that the calls split blocks and grow it.
  constexpr int kStart = 120;
  {
    LibraryEngine& e = OpenFile(0, 1);
    ASSERT_EQ(open_status, 0);
    crashtest::Runner run(e);
    for (int n = 0; n < kStart; ++n) ASSERT_EQ(run.Run(n), 0);
    ASSERT_EQ(CloseAndRelease(0), 0);
  }
  const std::vector<uint8_t> prepared = disk.Bytes();
  const std::string log = ZorvikCore::FileWalPlace::LogPath(disk.path());
  std::mt19937 rng(4242);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int runs = 0;
  for (; runs < 200 && std::chrono::steady_clock::now() < deadline; ++runs) {
    SCOPED_TRACE(runs);
    std::ofstream(disk.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(prepared.data()), std::streamsize(prepared.size()));
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      LibraryEngine& e = OpenFile(2, 1);
      if (open_status != 0) ::_exit(2);
      crashtest::Runner run(e);
      run.Resume(kStart);
      for (int n = kStart; n < kStart + 5000; ++n) {
        if (run.Run(n) != 0) ::_exit(3);
        const int done = n + 1;
        if (::write(acks[1], &done, sizeof done) != sizeof done) ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(acks[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 80000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
    int acknowledged = kStart, done = 0;
    while (::read(acks[0], &done, sizeof done) == sizeof done) acknowledged = done;
    ::close(acks[0]);

    // The users the killed child left are forgotten by mode 2.
    LibraryEngine& e = OpenFile(3, 2);
    ASSERT_EQ(open_status, 0);
    EXPECT_TRUE(crashtest::HoldsAcknowledged(e, acknowledged)) << acknowledged;
    EXPECT_EQ(CloseAndRelease(3), 0);
    EXPECT_FALSE(std::filesystem::exists(log));
    if (HasFailure()) return;
  }
  EXPECT_GE(runs, 50) << "runs in the time given";
  RecordProperty("runs", runs);
}

}  // namespace
