/*
 * Exercises file objects on real files: share modes between handles, creation, transfers at a
 * position, temporary files and the table of handle values. Refused opens return null and the
 * tests read the reason from GetLastSystemError right after the call. The fixture's Open works on
 * f.dat in the scratch directory, and a handle holds its share until its object is destroyed, so
 * the scope of each pointer decides what the next open meets. Two tests use threads, one racing
 * opens of a single file, the other looking up and releasing handles.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_handles.h"
#include "platform/last_error.h"
#include "platform/temp_file.h"
#include "scratch_dir.h"

namespace {

using namespace platform;

class PlatformFile : public zvtest::ScratchDir {
 protected:
  std::unique_ptr<FileObject> Open(FileAccess a, FileShare s, FileDisposition d = FileDisposition::kOpenExisting) {
    return FileObject::Open(At("f.dat").c_str(), a, s, d);
  }
};

TEST_F(PlatformFile, InUseFollowsTheShareLock) {
  Put(At("f.dat"), "abc");
  // Starts as the opposite of the expected answer, so a call that leaves it unset is caught.
  bool in_use = true;
  ASSERT_TRUE(FileInUse(At("f.dat").c_str(), &in_use));
  EXPECT_FALSE(in_use);
  for (auto [access, share] : {std::pair{FileAccess::kRead, FileShare::kShared},
                               std::pair{FileAccess::kRead, FileShare::kExclusive},
                               std::pair{FileAccess::kReadWrite, FileShare::kExclusive}}) {
    // Closed at the end of each turn; otherwise the exclusive opens that follow would be refused.
    auto f = Open(access, share);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(FileInUse(At("f.dat").c_str(), &in_use));
    EXPECT_TRUE(in_use);
  }
  // The return value tells whether the check itself worked, and in_use carries the answer, so a
  // missing file is a failure and not a file that is free.
  EXPECT_FALSE(FileInUse(At("missing").c_str(), &in_use));
  EXPECT_EQ(GetLastSystemError(), kErrFileNotFound);
}

// Descriptors open in this process now.
size_t OpenDescriptors() {
  size_t n = 0;
  // The iterator's own descriptor is counted as well, but equally in each call, so comparing two
  // counts stays exact.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.is_symlink() ? 1 : 0;
  return n;
}

TEST_F(PlatformFile, RefusedOpensLeaveNoDescriptorOpen) {
  Put(At("f.dat"), "abc");
  Put(At("ro.dat"), "abc");
  ASSERT_EQ(chmod(At("ro.dat").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(At("folder").c_str(), 0700), 0);
  auto held = Open(FileAccess::kReadWrite, FileShare::kExclusive);
  ASSERT_NE(held, nullptr);
  // Taken while held is open, so any difference later comes from the refused opens or from
  // FileInUse.
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Open(FileAccess::kRead, FileShare::kShared), nullptr) << "held exclusively";
    EXPECT_EQ(FileObject::Open(At("folder").c_str(), FileAccess::kRead, FileShare::kShared,
                               FileDisposition::kOpenExisting), nullptr);
    EXPECT_EQ(FileObject::Open(At("ro.dat").c_str(), FileAccess::kReadWrite, FileShare::kShared,
                               FileDisposition::kOpenExisting), nullptr);
    bool in_use = false;
    EXPECT_TRUE(FileInUse(At("f.dat").c_str(), &in_use));
    EXPECT_TRUE(in_use);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PlatformFile, ExclusiveReaderOfAReadOnlyFileKeepsWritersOut) {
  Put(At("f.dat"), "abc");
  ASSERT_EQ(chmod(At("f.dat").c_str(), 0444), 0);
  auto reader = Open(FileAccess::kRead, FileShare::kExclusive);
  ASSERT_NE(reader, nullptr);
  // This open asks only to read, which mode 0444 allows, so the refusal comes from the first
  // reader's exclusive share.
  EXPECT_EQ(Open(FileAccess::kRead, FileShare::kShared), nullptr);
  EXPECT_EQ(GetLastSystemError(), kErrSharingViolation);
}

// Racing opens never let an exclusive reader share the file: while one is
// open, no other handle is.
TEST_F(PlatformFile, RacingOpensKeepExclusiveReadersAlone) {
  Put(At("f.dat"), "abc");
  // Threads 1, 3 and 5 share and 0, 2 and 4 are exclusive, hence three sharers at the start.
  std::atomic<int> exclusive{0}, shared{0}, violations{0}, exclusive_opens{0}, sharers_left{3};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const bool excl = t % 2 == 0;
      // Sharers can keep every exclusive open out while they run (a loaded
      // machine preempts them holding the file): exclusive openers go on
      // until one got in, racing only each other once the sharers are done.
      auto more = [&](int i) {
        // Every thread makes at least 300 attempts. Past that only exclusive openers go on, and
        // the deadline turns a lasting refusal into a failed check instead of a hang.
        if (i < 300) return true;
        return excl && (sharers_left > 0 || exclusive_opens == 0) && std::chrono::steady_clock::now() < deadline;
      };
      for (int i = 0; more(i); ++i) {
        auto f = FileObject::Open(At("f.dat").c_str(), FileAccess::kRead,
                                  excl ? FileShare::kExclusive : FileShare::kShared, FileDisposition::kOpenExisting);
        if (!f) continue;
        std::atomic<int>& mine = excl ? exclusive : shared;
        // Raised after the open and lowered before f closes at the end of the turn, so a counted
        // thread really has the file open. A brief overlap may be missed, but a violation is never
        // counted wrongly.
        ++mine;
        if (exclusive > 1 || (exclusive == 1 && shared > 0)) ++violations;
        if (excl) ++exclusive_opens;
        --mine;
      }
      // Comes after the loop, when this thread's last handle is closed, so at zero the exclusive
      // openers meet only each other.
      if (!excl) --sharers_left;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(violations, 0);
  EXPECT_GT(exclusive_opens, 0);
}

TEST_F(PlatformFile, CreateNewRefusesAnExistingName) {
  Put(At("f.dat"), "abc");
  EXPECT_EQ(Open(FileAccess::kReadWrite, FileShare::kExclusive, FileDisposition::kCreateNew), nullptr);
  EXPECT_EQ(GetLastSystemError(), kErrFileExists);
  // The refused creation must not have truncated the file.
  EXPECT_EQ(Get(At("f.dat")), "abc");
}

TEST_F(PlatformFile, PositionedTransfers) {
  auto f = Open(FileAccess::kReadWrite, FileShare::kShared, FileDisposition::kCreateAlways);
  ASSERT_NE(f, nullptr);
  uint32_t done = 0;
  // Writing past the end of the empty file extends it: 4096 plus 4 bytes gives 4100. The read at
  // 4098 asks for 8 bytes and gets the last 2.
  ASSERT_TRUE(f->WriteAt(4096, "tail", 4, &done));
  EXPECT_EQ(done, 4u);
  uint64_t size = 0;
  ASSERT_TRUE(f->GetSize(&size));
  EXPECT_EQ(size, 4100u);
  char buf[8] = {};
  ASSERT_TRUE(f->ReadAt(4098, buf, 8, &done));
  EXPECT_EQ(done, 2u);  // the end is no error here
  EXPECT_EQ(std::string(buf, 2), "il");
  ASSERT_TRUE(f->Flush());
  // One past the limit is refused before the file changes, so the size stays 4100.
  EXPECT_FALSE(f->SetSize(kMaxFilePosition + 1));
  EXPECT_EQ(GetLastSystemError(), kErrInvalidParameter);
  ASSERT_TRUE(f->GetSize(&size));
  EXPECT_EQ(size, 4100u);
}

TEST_F(PlatformFile, TemporaryNamesAndMode) {
  struct Case {
    const char* prefix;
    uint32_t n;
    const char* name;
  };
  // The prefix is cut to three characters and the number is written in lower-case hexadecimal
  // without padding, so KVTMP with 0xABC gives KVTabc and AB with 16 gives AB10.
  const Case cases[] = {{"KVTMP", 1, "/t/KVT1.tmp"}, {"KVTMP", 0xABC, "/t/KVTabc.tmp"}, {"AB", 16, "/t/AB10.tmp"},
                        {"", 2, "/t/2.tmp"}};
  for (const auto& c : cases) EXPECT_EQ(TempFileName("/t/", c.prefix, c.n), c.name);
  std::string name;
  auto f = CreateTempFile(Work() + "/", "KVTMP", false, &name);
  ASSERT_NE(f, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits, so nobody but the
  // owner has access.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto gone = CreateTempFile(Work() + "/", "KVTMP", true, &name);
  ASSERT_NE(gone, nullptr);
  // The first file still has its name, so the next number is taken. With true the name is
  // reported, yet no file is found under it even while the object is open.
  EXPECT_EQ(name, At("KVT2.tmp"));
  EXPECT_FALSE(Exists(name));
}

TEST(PlatformFileHandles, StaleHandlesAreRefusedAcrossThreads) {
  const std::string path = "/dev/null";
  std::vector<FileHandleValue> handles;
  for (int i = 0; i < 8; ++i) {
    auto f = FileObject::Open(path.c_str(), FileAccess::kRead, FileShare::kShared, FileDisposition::kOpenExisting);
    ASSERT_NE(f, nullptr);
    handles.push_back(RegisterFile(std::move(f)));
  }
  std::vector<std::thread> threads;
  for (FileHandleValue h : handles) {
    // Each thread takes its handle by value and releases only that one, so its lookups must
    // succeed whatever the others release meanwhile.
    threads.emplace_back([h] {
      for (int i = 0; i < 1000; ++i) ASSERT_NE(LookupFile(h), nullptr);
      ASSERT_NE(ReleaseFile(h), nullptr);
      EXPECT_EQ(LookupFile(h), nullptr);
      EXPECT_EQ(GetLastSystemError(), kErrInvalidHandle);
    });
  }
  for (auto& t : threads) t.join();
  // Its thread has already released this handle, so a second release gives null. Zero is refused
  // as well.
  EXPECT_EQ(ReleaseFile(handles[0]), nullptr);
  EXPECT_EQ(LookupFile(0), nullptr);
}

}  // namespace
