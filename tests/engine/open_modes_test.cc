// Who may open a database file in which mode while another engine object
// holds it, in this process or in another one, with the users and the open
// mode that the file records after every step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "tests/engine/disk_database.h"

namespace {

using namespace ZorvikCore;
using ZorvikFile::CZVLOCAL;
using testdb::DiskDatabase;
using testdb::EngineOn;

// What the other opener saw: its status and, when it got the file, the
// users and stored mode while it held it and its mode in use.
struct OtherOpen {
  int16_t status = 0;
  uint16_t users = 0, stored = 0;
  int16_t mode_in_use = 0;
};

OtherOpen OpenAndClose(const DiskDatabase& file, int16_t mode) {
  OtherOpen r;
  auto e = EngineOn(file);
  r.status = e->OpenBase(mode);
  if (r.status != 0) return r;
  r.users = file.UserCount();
  r.stored = file.StoredMode();
  r.mode_in_use = e->GetBaseMode();
  e->LeaveCall();
  e->CloseBase();
  return r;
}

// The same in a child process, which reports through a pipe.
OtherOpen OpenAndCloseInChild(const DiskDatabase& file, int16_t mode) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const OtherOpen r = OpenAndClose(file, mode);
    const ssize_t n = ::write(fds[1], &r, sizeof r);
    ::_exit(n == sizeof r ? 0 : 1);
  }
  ::close(fds[1]);
  OtherOpen r{-2};
  const ssize_t n = ::read(fds[0], &r, sizeof r);
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (n != sizeof r || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return {-3};
  return r;
}

class OpenModes : public testing::TestWithParam<bool> {
 protected:
  OpenModes() : file(testdb::SampleDescription(0x60000)) {}

  OtherOpen Other(int16_t mode) {
    return GetParam() ? OpenAndCloseInChild(file, mode) : OpenAndClose(file, mode);
  }
  // The holder lets go; the file then records `users` and `stored`.
  void CloseHolder(CZVLOCAL& holder, uint16_t users, uint16_t stored) {
    holder.LeaveCall();
    EXPECT_EQ(holder.CloseBase(), 0);
    ExpectFile(users, stored);
  }
  void ExpectFile(uint16_t users, uint16_t stored) {
    EXPECT_EQ(file.UserCount(), users);
    EXPECT_EQ(file.StoredMode(), stored);
  }
  // While `holder` has the file, every mode is refused to the other opener
  // and the file's record stays as it is.
  void ExpectOthersRefused(uint16_t users, uint16_t stored) {
    for (int16_t mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "other opens in mode " << mode);
      EXPECT_EQ(Other(mode).status, kErrAlreadyOpen);
      ExpectFile(users, stored);
    }
  }

  DiskDatabase file;
};

TEST_P(OpenModes, SharedHolder) {
  auto holder = EngineOn(file);
  ASSERT_EQ(holder->OpenBase(ZorvikCore::kOpenShared), 0);
  ExpectFile(1, 0);
  ExpectOthersRefused(1, 0);
  CloseHolder(*holder, 0, 0);
  // Once it is gone, the other opener gets the file in each mode.
  for (int16_t mode : {0, 1, 2}) {
    const OtherOpen r = Other(mode);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.users, 1);
    EXPECT_EQ(r.stored, mode == 0 ? 0 : 1);
    EXPECT_EQ(r.mode_in_use, mode == 0 ? 0 : 1);
    ExpectFile(0, 0);
  }
}

TEST_P(OpenModes, ExclusiveHolder) {
  auto holder = EngineOn(file);
  ASSERT_EQ(holder->OpenBase(ZorvikCore::kOpenExclusive), 0);
  ExpectFile(1, 1);
  ExpectOthersRefused(1, 1);
  CloseHolder(*holder, 0, 0);
}

TEST_P(OpenModes, UsersLeftByACrashAreResetOnlyByMode2) {
  file.SetState(3, 0);
  auto holder = EngineOn(file);
  EXPECT_EQ(holder->OpenBase(ZorvikCore::kOpenShared), kErrAlreadyOpen);
  ExpectFile(3, 0);
  EXPECT_EQ(holder->OpenBase(ZorvikCore::kOpenExclusive), kErrAlreadyOpen);
  ExpectFile(3, 0);
  ASSERT_EQ(holder->OpenBase(ZorvikCore::kOpenResetUsers), 0);
  EXPECT_EQ(holder->GetBaseMode(), 1);
  ExpectFile(1, 1);
  // Mode 2 does not let a second opener reset the users of a live holder.
  ExpectOthersRefused(1, 1);
  CloseHolder(*holder, 0, 0);
}

TEST_P(OpenModes, AStoredExclusiveModeMakesEveryOpenExclusive) {
  file.SetState(0, 1);
  auto holder = EngineOn(file);
  ASSERT_EQ(holder->OpenBase(ZorvikCore::kOpenShared), 0);
  EXPECT_EQ(holder->GetBaseMode(), 1);
  EXPECT_FALSE(holder->IsSharedMode());
  EXPECT_EQ(holder->StoredModeAtOpen(), 1);
  ExpectFile(1, 1);
  EXPECT_EQ(Other(0).status, kErrAlreadyOpen);
  ExpectFile(1, 1);
  // The mode in use was the stored one: nothing to give back.
  CloseHolder(*holder, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(Openers, OpenModes, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OtherProcess" : "SameProcess"; });

}  // namespace
