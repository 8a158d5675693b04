// The lock tables of a server engine object, driven directly by sessions
// without clients: the conflict rules, counting, chains, release, waits and
// their wake-ups, and the refusal of waits that could never end.
#include <gtest/gtest.h>

#include <chrono>

#include "lock_fixture.h"
#include "lock_script.h"

namespace {

using namespace zvtest;

constexpr int kRefused = -2500, kFull = -2503, kNotHeld = -2504, kBadMode = -2430;
constexpr int16_t SH = 0, EX = 1, DL = 2, MO = 3, RD = 4;
constexpr uint32_t P1 = 0x1000, P2 = 0x2000;

class LockRules : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(LockRules, EachStepAsTheRulesSay) {
  LockFixture f(3, 4);
  {
    LockScript script(f);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
      EXPECT_EQ(script.Run(GetParam().steps[i]), "") << "step " << i;
      std::vector<CSESSION*> all;
      for (size_t k = 0; k < f.SessionCount(); ++k) all.push_back(&f.s(k));
      EXPECT_EQ(CheckLockRules(f.server(), all), "") << "after step " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LockRules, ::testing::ValuesIn(LockRuleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LockRulesOutOfForce, FileRecordAndVracCallsDoNothingAndTestsAnswerZero) {
  LockFixture f(3, 2);
  f.server().SetLocksInForce(false);
  LockScript script(f);
  for (const LockStep& st : std::vector<LockStep>{
           {0, kLockRecord, 0, MO, P1}, {1, kLockRecord, 0, MO, P1}, {1, kIsRecord, 0, 0, P1, 0},
           {0, kUnlockRecord, 0, MO, P1}, {0, kUnlockRecord, 0, MO, P1}, {0, kLockFile, 0, EX},
           {1, kLockFile, 0, EX}, {1, kIsFile, 0, EX, 0, 0}, {0, kLockFile, 0, 7}, {0, kLockVrac, 1},
           {1, kLockVrac, 1}, {1, kIsVrac, 1, 0, 0, 0}, {0, kUnlockVrac, 1}})
    EXPECT_EQ(script.Run(st), "");
  EXPECT_EQ(f.server().RecordLocks().Size(), 0u);
  // The database level is in force whatever the mode.
  EXPECT_EQ(script.Run({0, kLockBase, 0, EX}), "");
  EXPECT_EQ(script.Run({1, kIsBase, 0, EX, 0, 1}), "");
}

TEST(LockRulesOutOfForce, ReleasingEverythingClearsTheTablesWhateverTheFlag) {
  LockFixture f(3, 2);
  LockScript script(f);
  for (const LockStep& st : std::vector<LockStep>{{0, kLockFile, 0, EX}, {0, kLockFile, 1, MO},
                                                   {0, kLockRecord, 2, MO, P1}, {0, kLockVrac, 4},
                                                   {0, kLockBase, 0, SH}})
    ASSERT_EQ(script.Run(st), "");
  // The switch to mode 1 releases everything after the flag went to 0.
  f.server().SetLocksInForce(false);
  EXPECT_EQ(script.Run({0, kReleaseAll}), "");
  f.server().SetLocksInForce(true);
  for (const LockStep& st : std::vector<LockStep>{
           {1, kIsFile, 0, EX, 0, 0}, {1, kIsFile, 1, MO, 0, 0}, {1, kIsRecord, 2, 0, P1, 0},
           {1, kIsVrac, 4, 0, 0, 0}, {1, kIsBase, 0, SH, 0, 0}, {1, kLockFile, 0, EX}, {1, kLockFile, 2, MO}})
    EXPECT_EQ(script.Run(st), "");
}

// --- Counts that would wrap -----------------------------------------------

TEST(LockCounts, An65535thTakeIsRefusedAndChangesNothing) {
  LockFixture f(2, 2);
  CZVSERVER& s = f.server();
  LockScript script(f);
  for (int i = 0; i < 65534; ++i) {
    s.SrvLockFile(f.s(0), 0, SH);
    s.SrvLockFile(f.s(0), 1, DL);
    s.SrvLockBase(f.s(0), EX);
  }
  for (const LockStep& st : std::vector<LockStep>{{0, kLockFile, 0, SH, 0, kFull},
                                                   {0, kLockFile, 1, DL, 0, kFull},
                                                   {0, kLockBase, 0, EX, 0, kFull}})
    EXPECT_EQ(script.Run(st), "");
  EXPECT_EQ(f.s(0).file_lock_states[0].sh_count, 65534);
  // The total may reach 65535, not pass it.
  EXPECT_EQ(script.Run({1, kLockFile, 0, SH}), "");
  EXPECT_EQ(script.Run({1, kLockFile, 0, SH, 0, kFull}), "");
  EXPECT_EQ(s.FileLocks()[0].sh_count, 65535);
  EXPECT_EQ(script.Run({1, kLockFile, 1, DL}), "");
  EXPECT_EQ(script.Run({1, kLockFile, 1, DL, 0, kFull}), "");
  // Every take given back leaves nothing.
  EXPECT_EQ(script.Run({0, kReleaseAll}), "");
  EXPECT_EQ(script.Run({1, kReleaseAll}), "");
  EXPECT_EQ(s.FileLocks()[0].sh_count, 0);
  EXPECT_EQ(s.FileLocks()[0].sh_holders, -1);
}

TEST(LockCounts, RecordAndVracCountsStopAt65535) {
  LockFixture f(1, 1);
  CZVSERVER& s = f.server();
  LockScript script(f);
  for (int i = 0; i < 65535; ++i) {
    s.SrvLockRecord(f.s(0), P1, 0, MO);
    s.SrvLockRecord(f.s(0), P1, 0, RD);
    s.SrvLockVrac(f.s(0), 9);
  }
  EXPECT_EQ(script.Run({0, kLockRecord, 0, MO, P1, kFull}), "");
  EXPECT_EQ(script.Run({0, kLockRecord, 0, RD, P1, kFull}), "");
  EXPECT_EQ(script.Run({0, kLockVrac, 9, 0, 0, kFull}), "");
  EXPECT_EQ(s.VracLocks()[9].count, 65535);
}

// --- The cycle test -------------------------------------------------------

// Layers of two sessions, each holding its layer's file in SH and waiting
// for EX on the next: every path through the layers is a different path
// of waits, 2^100 of them.
TEST(LockDeadlock, HundredLayersOfTwoSessionsAreAnsweredAtOnce) {
  constexpr int kLayers = 100;
  LockFixture f(kLayers + 1, 2 * kLayers + 2);
  CZVSERVER& s = f.server();
  for (int i = 0; i <= kLayers; ++i) {
    s.SrvLockFile(f.s(2 * i), static_cast<int16_t>(i), SH);
    if (i < kLayers) s.SrvLockFile(f.s(2 * i + 1), static_cast<int16_t>(i), SH);
  }
  std::vector<std::unique_ptr<Background>> waits;
  for (int i = kLayers - 1; i >= 0; --i)
    for (int k : {2 * i, 2 * i + 1}) {
      CSESSION& w = f.s(static_cast<size_t>(k));
      waits.push_back(std::make_unique<Background>(
          [&s, &w, i] { s.SrvLockFile(w, static_cast<int16_t>(i + 1), EX); }));
      ASSERT_TRUE(f.WaitQueued(w)) << k;
    }
  CSESSION& last = f.s(2 * kLayers);      // holds the last file, waits for nothing
  CSESSION& outsider = f.s(2 * kLayers + 1);  // holds nothing
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.CheckFileLockDeadlock(outsider, 0, EX), 0);
  EXPECT_EQ(s.CheckFileLockDeadlock(last, 0, EX), 1);
  EXPECT_EQ(s.FindDeadlock(0, static_cast<int16_t>(last.slot)), 1);
  EXPECT_EQ(s.FindDeadlock(static_cast<int16_t>(last.slot), 0), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // A walk of every path would not end; seconds leave room for a loaded
  // machine that stalls this thread.
  EXPECT_LT(took, std::chrono::seconds(2));
  // The last holder asking for the first file closes the cycle: refused.
  EXPECT_EQ(GuardedStatus([&] { s.SrvLockFile(last, 0, EX); }), kRefused);
  for (int k = 0; k < 2 * kLayers; ++k) LockFixture::Cancel(f.s(static_cast<size_t>(k)));
  for (auto& w : waits) EXPECT_NE(w->Result(5000), 1000);
}

TEST(LockDeadlock, APendingWaitIsReportedOnlyWhileQueuedForAFile) {
  LockFixture f(2, 2);
  CZVSERVER& s = f.server();
  int16_t file = -1, mode = -1;
  EXPECT_EQ(s.GetPendingFileWait(0, &file, &mode), 0);
  s.SrvLockFile(f.s(0), 1, EX);
  s.SrvLockBase(f.s(0), EX);
  Background wait([&] { s.SrvLockFile(f.s(1), 1, SH); });
  ASSERT_TRUE(f.WaitQueued(f.s(1)));
  EXPECT_EQ(s.GetPendingFileWait(1, &file, &mode), 1);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(mode, SH);
  s.SrvUnlockFile(f.s(0), 1, EX);
  EXPECT_EQ(wait.Result(), 0);
  EXPECT_EQ(s.GetPendingFileWait(1, &file, &mode), 0);
  Background base([&] { s.SrvLockBase(f.s(1), SH); });
  ASSERT_TRUE(f.WaitQueued(f.s(1)));
  EXPECT_EQ(s.GetPendingFileWait(1, &file, &mode), 0);
  LockFixture::Cancel(f.s(1));
  EXPECT_EQ(base.Result(), kRefused);
  EXPECT_EQ(s.GetPendingFileWait(300, &file, &mode), 0);
}

TEST(LockWaits, AWaitThatConflictsAgainAfterItsWakeUpQueuesAgain) {
  LockFixture f(1, 3);
  CZVSERVER& s = f.server();
  s.SrvLockFile(f.s(0), 0, EX);
  Background w([&] { s.SrvLockFile(f.s(1), 0, EX); });
  ASSERT_TRUE(f.WaitQueued(f.s(1)));
  // Session 2 takes the file between the wake-up and the test again.
  s.LockFileLockTable();
  s.SrvUnlockFile(f.s(0), 0, EX);
  s.SrvLockFile(f.s(2), 0, SH);
  s.UnlockFileLockTable();
  ASSERT_TRUE(f.WaitQueued(f.s(1)));
  EXPECT_FALSE(w.Ended());
  s.SrvUnlockFile(f.s(2), 0, SH);
  EXPECT_EQ(w.Result(), 0);
  EXPECT_EQ(f.s(1).file_lock_states[0].ex_count, 1);
}

// The woken waiter that finds the lock taken again waits on where it stood,
// ahead of a waiter that came after it: a file's EX queue and the database
// level's.
TEST(LockWaits, AWaitThatConflictsAgainKeepsItsPlaceInTheQueue) {
  for (bool base : {false, true}) {
    SCOPED_TRACE(base ? "database level" : "file");
    LockFixture f(1, 4);
    CZVSERVER& s = f.server();
    auto lock = [&](size_t who, int16_t mode) { base ? s.SrvLockBase(f.s(who), mode) : s.SrvLockFile(f.s(who), 0, mode); };
    auto unlock = [&](size_t who, int16_t mode) {
      base ? s.SrvUnlockBase(f.s(who), mode) : s.SrvUnlockFile(f.s(who), 0, mode);
    };
    auto table = [&](bool take) {
      if (base)
        take ? s.LockBaseLockTable() : s.UnlockBaseLockTable();
      else
        take ? s.LockFileLockTable() : s.UnlockFileLockTable();
    };
    lock(0, EX);
    Background first([&] { lock(1, EX); });
    ASSERT_TRUE(f.WaitQueued(f.s(1)));
    Background later([&] { lock(3, EX); });
    ASSERT_TRUE(f.WaitQueued(f.s(3)));
    // Session 2 takes the lock between the wake-up and the test again.
    table(true);
    unlock(0, EX);
    lock(2, SH);
    table(false);
    ASSERT_TRUE(f.WaitQueued(f.s(1)));
    unlock(2, SH);
    EXPECT_EQ(first.Result(10000), 0);
    EXPECT_FALSE(later.Ended());
    unlock(1, EX);
    EXPECT_EQ(later.Result(10000), 0);
    unlock(3, EX);
  }
}

TEST(LockWaits, AWakeUpWinsOverACancelThatCameWithIt) {
  LockFixture f(1, 3);
  CZVSERVER& s = f.server();
  s.SrvLockFile(f.s(0), 0, EX);
  Background first([&] { s.SrvLockFile(f.s(1), 0, EX); });
  ASSERT_TRUE(f.WaitQueued(f.s(1)));
  Background second([&] { s.SrvLockFile(f.s(2), 0, EX); });
  ASSERT_TRUE(f.WaitQueued(f.s(2)));
  s.LockFileLockTable();
  s.SrvUnlockFile(f.s(0), 0, EX);
  LockFixture::Cancel(f.s(1));
  s.UnlockFileLockTable();
  EXPECT_EQ(first.Result(), 0);
  f.s(1).client_data.Reset();
  s.SrvUnlockFile(f.s(1), 0, EX);
  EXPECT_EQ(second.Result(), 0);
}

// A write's file lock is refused by another session's mode 3 or record lock
// once it is its turn, and given back in the same step: the session queued
// behind it goes on, and nothing is left held.
TEST(LockWaits, AWriteRefusedAfterItsWaitLetsTheNextGo) {
  struct Case {
    const char* name;
    bool record_lock;
    int refusal;
  };
  for (const Case& c : {Case{"mode 3", false, -2513}, Case{"record lock", true, -2512}}) {
    SCOPED_TRACE(c.name);
    LockFixture f(1, 4);
    CZVSERVER& s = f.server();
    s.SrvLockFile(f.s(0), 0, EX);
    uint32_t record = P1;
    Background write([&] { s.SrvLockFileToWrite(f.s(1), 0, &record); });
    ASSERT_TRUE(f.WaitQueued(f.s(1)));
    Background reader([&] { s.SrvLockFile(f.s(3), 0, SH); });
    ASSERT_TRUE(f.WaitQueued(f.s(3)));
    if (c.record_lock)
      s.SrvLockRecord(f.s(2), P1, 0, MO);
    else
      s.SrvLockFile(f.s(2), 0, MO);
    s.SrvUnlockFile(f.s(0), 0, EX);
    EXPECT_EQ(write.Result(), c.refusal);
    EXPECT_EQ(reader.Result(), 0);
    EXPECT_EQ(f.s(1).file_lock_states[0].ex_count, 0);
    EXPECT_EQ(s.FileLocks()[0].ex_count, 0);
    EXPECT_EQ(CheckLockRules(s, {&f.s(0), &f.s(1), &f.s(2), &f.s(3)}), "");
    // Its own locks do not refuse a write, nor another's lock of another
    // record.
    s.SrvUnlockFile(f.s(3), 0, SH);
    uint32_t own = P1;
    EXPECT_EQ(GuardedStatus([&] { s.SrvLockFileToWrite(f.s(2), 0, &own); }), 0);
    EXPECT_EQ(GuardedStatus([&] { s.SrvUnlockFile(f.s(2), 0, EX); }), 0);
    record = P2;
    if (c.record_lock) {
      EXPECT_EQ(GuardedStatus([&] { s.SrvLockFileToWrite(f.s(1), 0, &record); }), 0);
      EXPECT_EQ(GuardedStatus([&] { s.SrvUnlockFile(f.s(1), 0, EX); }), 0);
    }
  }
}

}  // namespace
