/*
 * Exercises buffered reading and writing through a FILEBUFFER opened on a 6000-byte file. The
 * fixture opens the buffer before each test and closes it afterwards, so a test that closes it
 * must either set b_ to null or open it again. The logical position seen by the caller is kept
 * apart from bufferStart, which tells whether the current bytes are still in use.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

class FileBuffered : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The letters repeat every 26 bytes, so a read from a wrong offset shows up unless it is off
    // by a multiple of 26.
    for (int i = 0; i < 6000; ++i) content_ += static_cast<char>('a' + i % 26);
    Put(At("buf.dat"), content_);
    ASSERT_EQ(FileBufOpen(At("buf.dat").c_str(), 0, &b_, 0), 0);
  }
  void TearDown() override {
    // Closing null would return -3006 and fail the test, hence the check.
    if (b_) {
      EXPECT_EQ(FileBufClose(b_), 0);
    }
    ScratchDir::TearDown();
  }
  std::string content_;
  FILEBUFFER* b_ = nullptr;
};

TEST_F(FileBuffered, ReadsAcrossFillsAndReportsTheEnd) {
  std::string out(5000, '\0');
  uint32_t n = 0;
  EXPECT_EQ(FileBufRead(b_, out.data(), 5000, &n), 0);
  EXPECT_EQ(n, 5000u);
  EXPECT_EQ(out, content_.substr(0, 5000));
  out.assign(2000, '\0');
  // Only 1000 of the 6000 bytes remain. They are delivered together with -110, so n counts even on
  // that status.
  EXPECT_EQ(FileBufRead(b_, out.data(), 2000, &n), -110);
  EXPECT_EQ(n, 1000u);
  EXPECT_EQ(out.substr(0, 1000), content_.substr(5000));
  EXPECT_EQ(FileBufRead(b_, out.data(), 10, &n), -110);
  EXPECT_EQ(n, 0u);
}

TEST_F(FileBuffered, MovesInsideTheBuffer) {
  char buf[10];
  uint32_t n = 0, pos = 0;
  ASSERT_EQ(FileBufRead(b_, buf, 10, &n), 0);
  EXPECT_EQ(FileBufGetPos(b_, &pos), 0);
  EXPECT_EQ(pos, 10u);
  // Origin 1 is the current logical position: 10 - 5 = 5.
  ASSERT_EQ(FileBufSetPos(b_, 1, -5), 0);
  EXPECT_EQ(b_->bufferStart, 0);  // still the same buffer
  ASSERT_EQ(FileBufRead(b_, buf, 5, &n), 0);
  EXPECT_EQ(std::string(buf, 5), content_.substr(5, 5));
  // Outside the buffer the handle moves.
  ASSERT_EQ(FileBufSetPos(b_, 0, 4000), 0);
  EXPECT_EQ(b_->bufferStart, -1);
  ASSERT_EQ(FileBufRead(b_, buf, 3, &n), 0);
  EXPECT_EQ(std::string(buf, 3), content_.substr(4000, 3));
  // Origin 2 is the end: 6000 - 1 = 5999, the last byte.
  ASSERT_EQ(FileBufSetPos(b_, 2, -1), 0);
  ASSERT_EQ(FileBufRead(b_, buf, 1, &n), 0);
  EXPECT_EQ(buf[0], content_.back());
  EXPECT_EQ(FileBufSetPos(b_, 0, -1), -3131);
}

TEST_F(FileBuffered, WriteGoesToTheLogicalPosition) {
  char buf[10];
  uint32_t n = 0;
  ASSERT_EQ(FileBufRead(b_, buf, 10, &n), 0);
  ASSERT_EQ(FileBufWrite(b_, "XYZ", 3, &n), 0);
  EXPECT_EQ(n, 3u);
  // The write covered offsets 10 to 12, so reading goes on at 13.
  ASSERT_EQ(FileBufRead(b_, buf, 2, &n), 0);
  EXPECT_EQ(std::string(buf, 2), content_.substr(13, 2));
  ASSERT_EQ(FileBufSetEOF(b_, 20), 0);
  uint32_t end = 0;
  ASSERT_EQ(FileBufSetPosEOF(b_, &end), 0);
  EXPECT_EQ(end, 20u);
  ASSERT_EQ(FileBufClose(b_), 0);
  b_ = nullptr;
  // 10 + 3 + 7 bytes make up the 20 set as the end.
  EXPECT_EQ(Get(At("buf.dat")), content_.substr(0, 10) + "XYZ" + content_.substr(13, 7));
}

TEST_F(FileBuffered, BadRecordsAndFailedOpens) {
  FILEBUFFER* other = nullptr;
  EXPECT_EQ(FileBufOpen(At("missing").c_str(), 0, &other, 0), -3002);
  EXPECT_EQ(other, nullptr);
  // The file is open exclusively through the buffer's handle already.
  ASSERT_EQ(FileBufClose(b_), 0);
  ASSERT_EQ(FileBufOpen(At("buf.dat").c_str(), 0, &b_, 1), 0);
  EXPECT_EQ(FileBufOpen(At("buf.dat").c_str(), 0, &other, 0), -3032);
  // A zeroed record must be refused just like a null pointer.
  FILEBUFFER fake {};
  char buf[4];
  uint32_t n = 0;
  for (FILEBUFFER* bad : {static_cast<FILEBUFFER*>(nullptr), &fake}) {
    EXPECT_EQ(FileBufRead(bad, buf, 4, &n), -3006);
    EXPECT_EQ(FileBufWrite(bad, buf, 4, &n), -3006);
    EXPECT_EQ(FileBufGetPos(bad, &n), -3006);
    EXPECT_EQ(FileBufSetPos(bad, 0, 0), -3006);
    EXPECT_EQ(FileBufClose(bad), -3006);
  }
}

}  // namespace
