// The engine over its write-ahead log: the same calls leave the same file
// with and without the log once it is closed, a crash at any call boundary
// is replayed by the next open into exactly the file the direct writes left
// there, and the log lives beside the file with its permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/wal_place.h"
#include "tests/engine/crash_workload.h"
#include "tests/engine/record_fixture.h"
#include "tests/engine/wal_places.h"
#include "tests/scratch_dir.h"

namespace {

using recordtest::Record;
using recordtest::RecordFile;
using ZorvikCore::FileWalPlace;
using ZorvikCore::RECORDPOS;
using ZorvikCore::ZorvikFile::CZVLOCAL;

// Written straight to the file, as where no log can be made.
class DirectEngine : public CZVLOCAL {
 public:
  using CZVLOCAL::CZVLOCAL;

 protected:
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override { return std::make_unique<testdb::NoWalPlace>(); }
};

struct WalEngineTest : zvtest::ScratchDir {
  static testdb::Description Small() { return recordtest::RecordDescription(0x60000); }

  template <class Engine>
  std::unique_ptr<Engine> Open(testdb::DiskDatabase& disk, int16_t mode = 1) {
    auto e = testdb::EngineOn<Engine>(disk);
    EXPECT_EQ(e->OpenBase(mode), 0);
    e->LeaveCall();
    return e;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // Puts over `to` what a crash now would leave of `from`: its file and log.
  static void CopyAsTheDiskHoldsIt(testdb::DiskDatabase& from, testdb::DiskDatabase& to) {
    const std::vector<uint8_t> file = from.Bytes();
    std::ofstream(to.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const std::vector<uint8_t> log = testdb::FileBytes(FileWalPlace::LogPath(from.path()));
    std::ofstream(FileWalPlace::LogPath(to.path()), std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), std::streamsize(log.size()));
  }
};

// The same calls on two copies of one file, one through its log and one
// written directly, leave byte-identical files once both are closed; the
// log is there while the file is open, with the file's permissions, and
// gone after the close.
TEST_F(WalEngineTest, TheSameCallsLeaveTheSameFileWithAndWithoutTheLog) {
  testdb::DiskDatabase logged(Small()), direct(Small());
  ASSERT_EQ(logged.Bytes(), direct.Bytes());
  ASSERT_EQ(::chmod(logged.path().c_str(), 0640), 0);
  auto a = Open<CZVLOCAL>(logged);
  auto b = Open<DirectEngine>(direct);
  EXPECT_TRUE(a->HasWriteAheadLog());
  EXPECT_FALSE(b->HasWriteAheadLog());
  const std::string log = FileWalPlace::LogPath(logged.path());
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(Exists(FileWalPlace::LogPath(direct.path())));
  const uint32_t size = a->Header().file_size;
  {
    crashtest::Runner wa(*a), wb(*b);
    for (int n = 0; n < 600; ++n) {
      ASSERT_EQ(wa.Run(n), 0) << n;
      ASSERT_EQ(wb.Run(n), 0) << n;
    }
  }
  EXPECT_GT(a->Header().file_size, size) << "the calls grew the file";
  EXPECT_EQ(a->CloseBase(), 0);
  EXPECT_EQ(b->CloseBase(), 0);
  EXPECT_FALSE(Exists(log));
  EXPECT_EQ(logged.Bytes(), direct.Bytes());
  EXPECT_EQ(logged.UserCount(), 0);
}

// A crash after any call: the file and log as they stand, opened by the
// next holder, replay into the file the direct writes left after the same
// call, and the log is gone.
TEST_F(WalEngineTest, ACrashIsReplayedByTheNextOpenIntoTheDirectFile) {
  testdb::DiskDatabase logged(Small()), direct(Small());
  auto a = Open<CZVLOCAL>(logged);
  auto b = Open<DirectEngine>(direct);
  const std::string log = FileWalPlace::LogPath(logged.path());
  crashtest::Runner wa(*a), wb(*b);
  for (int n = 0; n < 300; ++n) {
    ASSERT_EQ(wa.Run(n), 0) << n;
    ASSERT_EQ(wb.Run(n), 0) << n;
    if (n % 37 != 5) continue;
    SCOPED_TRACE(n);
    // What the disk holds now: the file and its log.
    ASSERT_EQ(testdb::Replayed(logged.Bytes(), testdb::FileBytes(log)), direct.Bytes());
    testdb::DiskDatabase crashed(Small());
    CopyAsTheDiskHoldsIt(logged, crashed);
    // The users the crash left are forgotten by mode 2 only.
    auto again = testdb::EngineOn<CZVLOCAL>(crashed);
    ASSERT_EQ(again->OpenBase(1), ZorvikCore::kErrAlreadyOpen);
    EXPECT_FALSE(Exists(FileWalPlace::LogPath(crashed.path())));
    std::vector<uint8_t> expected = direct.Bytes();
    EXPECT_EQ(crashed.Bytes(), expected);
    ASSERT_EQ(again->OpenBase(2), 0);
    again->LeaveCall();
    EXPECT_TRUE(crashtest::HoldsAcknowledged(*again, n + 1));
    EXPECT_EQ(again->CloseBase(), 0);
  }
  EXPECT_EQ(a->CloseBase(), 0);
  EXPECT_EQ(b->CloseBase(), 0);
  EXPECT_EQ(logged.Bytes(), direct.Bytes());
}

// The file's one writer, as the server is: its shared open keeps pages in
// memory. The file below it counts reads and fails them on demand.
struct OneWriterEngine : CZVLOCAL {
  using CZVLOCAL::CZVLOCAL;
  bool WritesSharedOpenAlone() const override { return true; }
  std::unique_ptr<ZorvikCore::IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    auto s = std::make_unique<testdb::FaultPlanStorage>(CZVLOCAL::MakeDossierStorage(handle));
    file = s.get();
    return s;
  }
  testdb::FaultPlanStorage* file = nullptr;
};

// What the file's one writer reads from the pages it keeps is what the file
// holds: after writes, after changes that failed on a read of the file and
// were taken back, after checkpoints, and after a crash, which the next open
// replays; what it has read once it reads again without the file.
TEST_F(WalEngineTest, TheFilesOneWriterReadsFromMemoryWhatTheFileHolds) {
  using testdb::FaultRepeat;
  using testdb::StorageOp;
  testdb::DiskDatabase logged(Small());
  auto a = Open<OneWriterEngine>(logged, ZorvikCore::kOpenShared);
  crashtest::Runner run(*a);
  // The trees are walked where the open allows it.
  const auto holds = [&](CZVLOCAL& e, bool walk_trees = false) {
    crashtest::State read;
    return crashtest::ReadState(e, run.state(), &read, walk_trees) && read == crashtest::Sorted(run.state());
  };
  int armed_at = -1, taken_back = 0;
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const short status = run.Run(n);
    if (armed_at >= 0 && status != 0) {
      // The change failed midway; the cache holds what was taken back.
      ASSERT_EQ(status, testdb::FaultPlan::kIoError);
      a->file->plan().Heal();
      armed_at = -1;
      ++taken_back;
      ASSERT_TRUE(holds(*a)) << "after a change taken back";
      continue;
    }
    ASSERT_EQ(status, 0);
    if (armed_at >= 0 && n - armed_at > 40) {
      a->file->plan().Heal();
      armed_at = -1;
    }
    if (n % 50 == 10 && armed_at < 0) {
      a->file->plan().Fail(StorageOp::kRead, 1, FaultRepeat::kFromThenOn);
      armed_at = n;
    }
    if (armed_at >= 0) continue;
    if (n % 20 == 0) {
      ASSERT_TRUE(holds(*a)) << "after writes";
      const int reads = a->file->plan().Count(StorageOp::kRead);
      ASSERT_TRUE(holds(*a));
      EXPECT_EQ(a->file->plan().Count(StorageOp::kRead), reads) << "read again from memory";
    }
    if (n % 60 == 30) {
      a->Checkpoint();
      ASSERT_TRUE(holds(*a)) << "after a checkpoint";
    }
    if (n % 60 == 45) {
      // What the disk holds now, opened by the next holder after a crash.
      testdb::DiskDatabase crashed(Small());
      CopyAsTheDiskHoldsIt(logged, crashed);
      auto again = testdb::EngineOn<OneWriterEngine>(crashed);
      ASSERT_EQ(again->OpenBase(2), 0);
      again->LeaveCall();
      EXPECT_TRUE(holds(*again, true)) << "after a crash";
      EXPECT_EQ(again->CloseBase(), 0);
    }
  }
  EXPECT_GT(taken_back, 0) << "no change failed on a read of the file";
  EXPECT_EQ(a->CloseBase(), 0);
  auto reopened = Open<CZVLOCAL>(logged, ZorvikCore::kOpenExclusive);
  EXPECT_TRUE(holds(*reopened, true)) << "after a reopen";
  EXPECT_EQ(reopened->CloseBase(), 0);
}

// A log left by a crash, put beside a file it was not written for: another
// database made from the same description, or the database itself restored
// from a copy made before the log started. The open is refused with -2017,
// the file keeps its bytes, the log is set aside whole under a name of its
// own (a second one under the next name), and the next open opens the file
// as it stands.
TEST_F(WalEngineTest, ALogWrittenForAnotherFileIsSetAsideAndNeverReplayed) {
  testdb::DiskDatabase crashed(Small()), other(Small());
  const std::vector<uint8_t> backup = crashed.Bytes();
  {
    auto e = Open<DirectEngine>(other);
    crashtest::Runner w(*e);
    for (int n = 0; n < 40; ++n) ASSERT_EQ(w.Run(n), 0) << n;
    EXPECT_EQ(e->CloseBase(), 0);
  }
  auto a = Open<CZVLOCAL>(crashed);
  crashtest::Runner wa(*a);
  for (int n = 0; n < 60; ++n) ASSERT_EQ(wa.Run(n), 0) << n;
  // The disk as the crash leaves it.
  const std::vector<uint8_t> left = testdb::FileBytes(FileWalPlace::LogPath(crashed.path()));
  ASSERT_FALSE(left.empty());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"another database", other.Bytes()},
      {"the database restored from before its log", backup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::DiskDatabase target(Small());
    const std::string log = FileWalPlace::LogPath(target.path());
    const auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    put(target.path(), c.file);
    for (int n = 1; n <= 2; ++n) {
      put(log, left);
      auto e = testdb::EngineOn<CZVLOCAL>(target);
      EXPECT_EQ(e->OpenBase(1), ZorvikCore::kErrForeignLog);
      EXPECT_EQ(target.Bytes(), c.file);
      EXPECT_FALSE(Exists(log));
      EXPECT_EQ(testdb::FileBytes(FileWalPlace::AsidePath(target.path(), n)), left) << n;
    }
    auto e = Open<CZVLOCAL>(target);
    EXPECT_EQ(e->CloseBase(), 0);
    EXPECT_EQ(target.Bytes(), c.file);
    for (int n = 1; n <= 2; ++n) std::filesystem::remove(FileWalPlace::AsidePath(target.path(), n));
  }
  EXPECT_EQ(a->CloseBase(), 0);
}

// A log left beside the file that cannot be opened for writing keeps the
// file from being opened: it must be replayed first. The file is untouched.
TEST_F(WalEngineTest, ALogThatCannotBeWrittenRefusesTheOpen) {
  testdb::DiskDatabase disk(Small());
  const std::string log = FileWalPlace::LogPath(disk.path());
  std::ofstream(log, std::ios::binary).write("x", 1);
  ASSERT_EQ(::chmod(log.c_str(), 0444), 0);
  const std::vector<uint8_t> before = disk.Bytes();
  auto e = testdb::EngineOn<CZVLOCAL>(disk);
  EXPECT_EQ(e->OpenBase(1), -3032);
  EXPECT_EQ(disk.Bytes(), before);
  EXPECT_TRUE(Exists(log));
  ::chmod(log.c_str(), 0644);
  std::filesystem::remove(log);
}

// In a folder where no log can be made the file opens and is written
// directly.
TEST_F(WalEngineTest, AReadOnlyFolderWritesDirectly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  const auto folder = std::filesystem::temp_directory_path() / "readonly";
  std::filesystem::create_directory(folder);
  testdb::DiskDatabase disk(Small());
  const std::string path = (folder / "base.zv").string();
  std::filesystem::copy_file(disk.path(), path);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  auto e = std::make_unique<CZVLOCAL>(3, nullptr);
  ZorvikCore::PATHREF ref;
  path.copy(ref.path, sizeof ref.path - 1);
  e->SetBasePath(&ref);
  ASSERT_EQ(e->OpenBase(1), 0);
  e->LeaveCall();
  EXPECT_FALSE(e->HasWriteAheadLog());
  crashtest::Runner w(*e);
  for (int n = 0; n < 50; ++n) ASSERT_EQ(w.Run(n), 0);
  EXPECT_EQ(e->CloseBase(), 0);
  EXPECT_FALSE(Exists(FileWalPlace::LogPath(path)));
  ::chmod(folder.c_str(), 0755);
}

}  // namespace
