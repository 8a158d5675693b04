#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using namespace platform;

struct ErrnoCase {
  int err;
  uint32_t win;
};

TEST(LastError, ErrnoTable) {
  const ErrnoCase cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},      {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},
      {EISDIR, 5},  {EBADF, 6},    {ENOMEM, 8},      {EXDEV, 17},   {EROFS, 19},   {EEXIST, 80},
      {EINVAL, 87}, {EPIPE, 109},  {ENOSPC, 112},    {EDQUOT, 112}, {ENOTEMPTY, 145},
      {ENAMETOOLONG, 206}, {ENOTCONN, 233}, {EIO, 31}, {ELOOP, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.win) << "errno " << c.err;
  EXPECT_EQ(WinErrorFromErrno(ENOENT, /*folder_missing=*/true), 3u);
  EXPECT_EQ(WinErrorFromErrno(EEXIST, false, /*for_folder=*/true), 183u);
}

TEST(LastError, WindowsNumbersReadBackAsAnErrnoOfTheirOwn) {
  // Every errno of the table reads back as one that maps to the same number.
  for (int err : {ENOENT, ENOTDIR, EMFILE, EACCES, EPERM, EISDIR, EBADF, ENOMEM, EXDEV, EROFS,
                  EEXIST, EINVAL, EPIPE, ENOSPC, EDQUOT, ENOTEMPTY, ENAMETOOLONG, ENOTCONN}) {
    const uint32_t win = WinErrorFromErrno(err);
    EXPECT_EQ(WinErrorFromErrno(ErrnoFromWinError(win)), win) << "errno " << err;
  }
  EXPECT_EQ(ErrnoFromWinError(5), EACCES);
  EXPECT_EQ(ErrnoFromWinError(183), EEXIST);
  // "Anything else" and numbers no errno gives have none.
  EXPECT_EQ(ErrnoFromWinError(31), 0);
  EXPECT_EQ(ErrnoFromWinError(1155), 0);
  EXPECT_EQ(ErrnoFromWinError(0), 0);
}

TEST(LastError, SocketNumbers) {
  EXPECT_EQ(WsaErrorFromErrno(ECONNABORTED), 10053u);
  EXPECT_EQ(WsaErrorFromErrno(ECONNRESET), 10054u);
  EXPECT_EQ(WsaErrorFromErrno(EPIPE), 10054u);
  EXPECT_EQ(WsaErrorFromErrno(ENOTCONN), 10057u);
  EXPECT_EQ(WsaErrorFromErrno(EADDRINUSE), 10048u);
  EXPECT_EQ(WsaErrorFromErrno(ECONNREFUSED), 10061u);
  EXPECT_EQ(WsaErrorFromErrno(EAFNOSUPPORT), 10047u);
  EXPECT_EQ(WsaErrorFromErrno(EINVAL), 10022u);
  // A local socket standing in for a pipe reports a peer gone as a broken
  // pipe, and a socket never connected as a pipe not connected.
  EXPECT_EQ(PipeErrorFromErrno(ECONNRESET), 109u);
  EXPECT_EQ(PipeErrorFromErrno(EPIPE), 109u);
  EXPECT_EQ(PipeErrorFromErrno(ENOTCONN), 233u);
}

TEST(LastError, IsPerThread) {
  SetLastErrorFromErrno(ENOSPC);
  uint32_t other = 0;
  std::thread t([&] {
    SetLastSystemError(5);
    other = GetLastSystemError();
  });
  t.join();
  EXPECT_EQ(other, 5u);
  EXPECT_EQ(GetLastSystemError(), 112u);
}

}  // namespace
