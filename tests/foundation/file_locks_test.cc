#include <gtest/gtest.h>

#include <string>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

class FileLocks : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    Put(At("locks.dat"), std::string(100, 'r'));
    ASSERT_EQ(FileOpen(At("locks.dat").c_str(), 0, &h_[0], 0), 0);
    ASSERT_EQ(FileOpen(At("locks.dat").c_str(), 0, &h_[1], 0), 0);
  }
  void TearDown() override {
    for (FILEHANDLE h : h_) {
      if (h) FileClose(h);
    }
    ScratchDir::TearDown();
  }
  FILEHANDLE h_[2] = {};
};

struct LockStep {
  int handle;
  bool lock;  // else unlock
  uint32_t offset;
  int16_t length;
  int16_t status;
};

// The Windows rules: any overlap with a locked range is 33, whoever holds
// it; an unlock must name a range locked exactly so through that handle.
TEST_F(FileLocks, RangeRules) {
  const LockStep steps[] = {
      {0, true, 0, 10, 0},
      {0, true, 5, 10, -3033},  // overlaps its own range
      {1, true, 9, 1, -3033},   // overlaps the other handle's
      {1, true, 10, 10, 0},     // adjacent is free
      {0, false, 0, 5, -3158},  // not the range that was locked
      {1, false, 0, 10, -3158}, // locked, but through the other handle
      {0, false, 0, 10, 0},
      {0, false, 0, 10, -3158}, // already unlocked
      {1, true, 0, 10, 0},
      {0, true, 20, 0, 0},      // a zero length locks nothing...
      {1, true, 20, 5, 0},
      {0, false, 20, 0, 0},     // ...but is unlocked like any range
      {0, true, 1000, -1, 0},   // -1 widens to 0xFFFFFFFF bytes
      {1, true, 0x7FFFFFFF, 1, -3033},
      {0, false, 1000, -1, 0},
      {1, true, 0x7FFFFFFF, 1, 0},
  };
  int i = 0;
  for (const auto& s : steps) {
    FILEHANDLE h = h_[s.handle];
    const int16_t got = s.lock ? FileLock(h, s.offset, s.length) : FileUnlock(h, s.offset, s.length);
    EXPECT_EQ(got, s.status) << "step " << i;
    ++i;
  }
}

TEST_F(FileLocks, CloseReleasesTheHandlesRanges) {
  ASSERT_EQ(FileLock(h_[0], 0, 50), 0);
  ASSERT_EQ(FileLock(h_[1], 0, 50), -3033);
  ASSERT_EQ(FileClose(h_[0]), 0);
  h_[0] = nullptr;
  EXPECT_EQ(FileLock(h_[1], 0, 50), 0);
}

TEST_F(FileLocks, LocksDoNotStopReadsAndWritesOfTheHolder) {
  ASSERT_EQ(FileLock(h_[0], 0, 10), 0);
  uint32_t n = 0;
  ASSERT_EQ(FileWrite(h_[0], "0123456789", 10, &n), 0);
  char buf[10];
  ASSERT_EQ(FileSetPos(h_[0], 0, 0), 0);
  EXPECT_EQ(FileRead(h_[0], buf, 10, &n), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
}

TEST_F(FileLocks, ExclusiveReaderCanLock) {
  ASSERT_EQ(FileClose(h_[0]), 0);
  ASSERT_EQ(FileClose(h_[1]), 0);
  h_[0] = h_[1] = nullptr;
  ASSERT_EQ(FileOpen(At("locks.dat").c_str(), 0, &h_[0], 2), 0);
  EXPECT_EQ(FileLock(h_[0], 0, 10), 0);
  EXPECT_EQ(FileLock(h_[0], 5, 10), -3033);
  EXPECT_EQ(FileUnlock(h_[0], 0, 10), 0);
}

}  // namespace
