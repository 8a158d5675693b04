/*
 * Tests plain file handles: which opens exclude each other, what an open or read-only file
 * refuses, how reads, writes and sizes move the position, and which status bad input gets. The
 * open mode decides sharing: two handles of mode 0 can coexist, while modes 1 and 2 tolerate no
 * other handle. Calls that create, delete or measure a file by its path give -3032 as long as a
 * handle is open, so the tests close it first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

using zvtest::ScratchDir;

class FileHandles : public ScratchDir {
 protected:
  // Records a failure but does not stop the test, and then returns null. Callers go on with that
  // null handle, which the File functions answer with -3006.
  FILEHANDLE OpenOk(const std::string& path, int16_t mode) {
    FILEHANDLE h = nullptr;
    EXPECT_EQ(FileOpen(path.c_str(), 0, &h, mode), 0) << path << " mode " << mode;
    return h;
  }
};

// The mode of the handle opened first and kept, the mode of the second attempt, and the status
// expected from that attempt.
struct ShareCase {
  int16_t first;
  int16_t second;
  int16_t status;
};

// Two handles of one process conflict exactly as Windows share modes do.
TEST_F(FileHandles, ShareModesBetweenTwoHandles) {
  // Of the nine pairs only 0 with 0 is allowed; even two handles of mode 2 conflict.
  const ShareCase cases[] = {
      {0, 0, 0},     {0, 1, -3032}, {0, 2, -3032}, {1, 0, -3032}, {1, 1, -3032},
      {1, 2, -3032}, {2, 0, -3032}, {2, 1, -3032}, {2, 2, -3032},
  };
  const std::string path = At("shared.dat");
  Put(path, "content");
  for (const auto& c : cases) {
    FILEHANDLE a = OpenOk(path, c.first);
    FILEHANDLE b = nullptr;
    EXPECT_EQ(FileOpen(path.c_str(), 0, &b, c.second), c.status) << c.first << " then " << c.second;
    // A refused open leaves b null, and closing that would itself be an error.
    if (b) {
      EXPECT_EQ(FileClose(b), 0);
    }
    // Both handles must be closed in each pass, or the next case would conflict with this one.
    EXPECT_EQ(FileClose(a), 0);
  }
  // Once closed, an exclusive open succeeds again.
  EXPECT_EQ(FileClose(OpenOk(path, 1)), 0);
}

TEST_F(FileHandles, OpenFileIsProtectedFromCreateAndDelete) {
  const std::string path = At("db.dat");
  Put(path, "records");
  for (int16_t mode : {0, 1, 2}) {
    FILEHANDLE h = OpenOk(path, mode);
    // Creating over an existing file empties it, so the refusal has to come before any truncation.
    EXPECT_EQ(FileCreate(path.c_str(), 0, 0, 0), -3032) << mode;
    EXPECT_EQ(FileDelete(path.c_str(), 0), -3032) << mode;
    uint32_t size = 0;
    EXPECT_EQ(FileGetSize(path.c_str(), 0, &size), -3032) << mode;
    // Still there and never truncated.
    EXPECT_EQ(FileExist(path.c_str(), 0), 1);
    EXPECT_EQ(Get(path), "records");
    EXPECT_EQ(FileClose(h), 0);
  }
  // With the handle closed the same call succeeds and empties the file.
  EXPECT_EQ(FileCreate(path.c_str(), 0, 0, 0), 0);
  EXPECT_EQ(Get(path), "");
  EXPECT_EQ(FileDelete(path.c_str(), 0), 0);
  EXPECT_EQ(FileExist(path.c_str(), 0), 0);
}

TEST_F(FileHandles, ExistAndOpenOfOddNames) {
  EXPECT_EQ(FileExist(At("missing").c_str(), 0), 0);
  EXPECT_EQ(FileExist(Work().c_str(), 0), 1);  // a folder exists
  EXPECT_EQ(FileExist("", 0), 0);
  EXPECT_EQ(FileExist(nullptr, 0), 0);
  FILEHANDLE h = nullptr;
  // A missing file gives -3002, a missing folder on the way to it -3003.
  EXPECT_EQ(FileOpen(At("missing").c_str(), 0, &h, 0), -3002);
  EXPECT_EQ(FileOpen(At("no/such/file").c_str(), 0, &h, 0), -3003);
  EXPECT_EQ(FileOpen(Work().c_str(), 0, &h, 2), -3005);
  EXPECT_EQ(FileOpen("", 0, &h, 0), -3002);
  EXPECT_EQ(FileOpen(std::string(300, 'a').c_str(), 0, &h, 0), -3206);
  // None of the failed opens above may have stored a handle.
  EXPECT_EQ(h, nullptr);
  Put(At("f"), "x");
  EXPECT_EQ(FileOpen(At("f").c_str(), 0, &h, 3), -3087);
  EXPECT_EQ(FileOpen(At("f").c_str(), 0, nullptr, 0), -3087);
  EXPECT_EQ(FileCreate(At("no/such/file").c_str(), 0, 0, 0), -3003);
  EXPECT_EQ(FileDelete(At("missing").c_str(), 0), -3002);
  EXPECT_EQ(FileDelete(Work().c_str(), 0), -3005);
}

TEST_F(FileHandles, ReadOnlyFileRefusesWritersEvenForRoot) {
  const std::string path = At("ro.dat");
  Put(path, "keep");
  // Root may write to a file in spite of its permission bits, so the refusals below cannot rest on
  // the system's own check alone.
  ASSERT_EQ(FileSetLocked(path.c_str(), 1), 0);
  EXPECT_EQ(FileIsLocked(path.c_str()), 1);
  FILEHANDLE h = nullptr;
  EXPECT_EQ(FileOpen(path.c_str(), 0, &h, 0), -3005);
  EXPECT_EQ(FileOpen(path.c_str(), 0, &h, 1), -3005);
  EXPECT_EQ(FileCreate(path.c_str(), 0, 0, 0), -3005);
  EXPECT_EQ(FileDelete(path.c_str(), 0), -3005);
  // Mode 2 is the one way to open a read-only file.
  h = OpenOk(path, 2);
  char buf[8] = {};
  uint32_t n = 0;
  // Eight bytes asked, four there: the data arrives together with -110, and n tells how much of
  // buf is valid.
  EXPECT_EQ(FileRead(h, buf, 8, &n), -110);
  EXPECT_EQ(std::string(buf, n), "keep");
  EXPECT_EQ(FileWrite(h, "x", 1, &n), -3005);
  EXPECT_EQ(FileSetEOF(h, 0), -3005);
  EXPECT_EQ(FileClose(h), 0);
  // The mark must go first, as deleting was refused while it was set.
  EXPECT_EQ(FileSetLocked(path.c_str(), 0), 0);
  EXPECT_EQ(FileIsLocked(path.c_str()), 0);
  EXPECT_EQ(FileDelete(path.c_str(), 0), 0);
}

TEST_F(FileHandles, ReadsWritesAndPositions) {
  const std::string path = At("data.bin");
  ASSERT_EQ(FileCreate(path.c_str(), 0, 0, 0), 0);
  FILEHANDLE h = OpenOk(path, 1);
  std::string block(130, '\0');
  // Each byte holds its own offset, so the data read back shows where the read began.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
  uint32_t n = 0;
  ASSERT_EQ(FileWrite(h, block.data(), 130, &n), 0);
  EXPECT_EQ(n, 130u);
  uint32_t pos = 0;
  EXPECT_EQ(FileGetPos(h, &pos), 0);
  EXPECT_EQ(pos, 130u);

  // 100 bytes asked 30 before the end: 30 read and -110.
  char buf[100];
  ASSERT_EQ(FileSetPos(h, 2, -30), 0);
  EXPECT_EQ(FileRead(h, buf, 100, &n), -110);
  EXPECT_EQ(n, 30u);
  EXPECT_EQ(std::memcmp(buf, block.data() + 100, 30), 0);
  EXPECT_EQ(FileRead(h, buf, 100, &n), -110);
  EXPECT_EQ(n, 0u);
  // The count pointer may be null; the status is still given.
  EXPECT_EQ(FileRead(h, buf, 100, nullptr), -110);

  ASSERT_EQ(FileSetPos(h, 0, 10), 0);
  // 10 from the start, then 5 onward, gives offset 15. Reading one byte there moves the position
  // to 16.
  ASSERT_EQ(FileSetPos(h, 1, 5), 0);
  EXPECT_EQ(FileRead(h, buf, 1, &n), 0);
  EXPECT_EQ(buf[0], 15);
  EXPECT_EQ(FileSetPos(h, 1, -100), -3131);  // before the start
  // Origins are 0 for the start, 1 for the current position and 2 for the end; another value is a
  // bad parameter.
  EXPECT_EQ(FileSetPos(h, 7, 0), -3087);
  EXPECT_EQ(FileGetPos(h, &pos), 0);
  EXPECT_EQ(pos, 16u);  // a refused move leaves the position

  EXPECT_EQ(FileSetPosEOF(h, &pos), 0);
  EXPECT_EQ(pos, 130u);
  // Past the end: a write there grows the file.
  ASSERT_EQ(FileSetPos(h, 0, 200), 0);
  // One byte at offset 200 makes the file 201 bytes long.
  ASSERT_EQ(FileWrite(h, "z", 1, &n), 0);
  EXPECT_EQ(FileSetPosEOF(h, &pos), 0);
  EXPECT_EQ(pos, 201u);
  EXPECT_EQ(FileFlush(h), 0);
  EXPECT_EQ(FileClose(h), 0);
  uint32_t size = 0;
  // Possible only after the close, since an open file refuses this call.
  EXPECT_EQ(FileGetSize(path.c_str(), 0, &size), 0);
  EXPECT_EQ(size, 201u);
}

TEST_F(FileHandles, SetEOFGrowsReservedAndShrinks) {
  const std::string path = At("grow.bin");
  ASSERT_EQ(FileCreate(path.c_str(), 0, 0, 0), 0);
  FILEHANDLE h = OpenOk(path, 0);
  ASSERT_EQ(FileSetEOF(h, 1 << 20), 0);
  // st_blocks counts units of 512 bytes, so that product is the space really held on disk.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1 << 20);
  // The space is reserved, not a hole that a full disk could refuse later.
  EXPECT_GE(st.st_blocks * 512, 1 << 20);
  uint32_t pos = 0;
  // Setting the end also moves the position there, so no separate move is needed.
  EXPECT_EQ(FileGetPos(h, &pos), 0);
  EXPECT_EQ(pos, 1u << 20);
  ASSERT_EQ(FileSetEOF(h, 10), 0);
  EXPECT_EQ(FileSetPosEOF(h, &pos), 0);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(FileFlush(h), 0);
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileHandles, FullDeviceFailsWithDiskFull) {
  FILEHANDLE h = nullptr;
  if (FileOpen("/dev/full", 0, &h, 0) != 0) GTEST_SKIP() << "no /dev/full";
  // Starts at 7 so that the 0 below proves the failed write stored a count.
  uint32_t n = 7;
  EXPECT_EQ(FileWrite(h, "abc", 3, &n), -3112);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileHandles, BadHandlesGetInvalidHandle) {
  const std::string path = At("h");
  Put(path, "x");
  FILEHANDLE closed = OpenOk(path, 0);
  ASSERT_EQ(FileClose(closed), 0);
  int local = 0;
  // Null, a pointer with all bits set, a handle already closed, and valid memory that never was a
  // handle. All of them must be turned away with a status, not a crash.
  const FILEHANDLE bad[] = {nullptr, reinterpret_cast<FILEHANDLE>(-1), closed, &local};
  for (FILEHANDLE h : bad) {
    char buf[4];
    // Nonzero at first, to show that a refused read clears the count.
    uint32_t n = 9, pos = 0;
    EXPECT_EQ(FileRead(h, buf, 4, &n), -3006);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(FileWrite(h, buf, 4, &n), -3006);
    EXPECT_EQ(FileFlush(h), -3006);
    EXPECT_EQ(FileGetPos(h, &pos), -3006);
    EXPECT_EQ(FileSetPos(h, 0, 0), -3006);
    EXPECT_EQ(FileSetPosEOF(h, &pos), -3006);
    EXPECT_EQ(FileSetEOF(h, 0), -3006);
    EXPECT_EQ(FileLock(h, 0, 1), -3006);
    EXPECT_EQ(FileUnlock(h, 0, 1), -3006);
    EXPECT_EQ(FileClose(h), -3006);
  }
}

}  // namespace
