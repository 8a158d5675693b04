// Many sessions lock, unlock, cancel and drop everything at random for a
// bounded time; after every step the lock rules hold, every refusal of a
// wait answers a real cycle of waits, and in the end every request ends.
// ZV_LOCK_STRESS_SEED, ZV_LOCK_STRESS_SESSIONS and ZV_LOCK_STRESS_MS repeat
// or widen a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "lock_fixture.h"

namespace {

using namespace zvtest;

// An unset variable gives the fallback, but text that is not a number gives 0 from atoi: a session
// count of "abc" becomes 0 and is then raised to 2 by the clamp.
int EnvOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

std::atomic<int> g_refusals{0};
std::atomic<int> g_wrong_answers{0};
// Set before the session threads start and cleared after they are joined, so the threads can read
// it without a lock. While it is null the server skips the comparison.
std::vector<CSESSION*>* g_sessions = nullptr;

// Checks each answer of the cycle test against the fixture's own search.
class CycleCheckingServer : public LockServer {
 public:
  using LockServer::LockServer;
  // Passes the server's own answer on unchanged and only counts disagreements, so the run behaves
  // as it would without the check. An answer of 1 means that the wait would close a cycle and is
  // refused.
  int16_t CheckFileLockDeadlock(CSESSION& session, int16_t file, int16_t mode) override {
    const int16_t answer = LockServer::CheckFileLockDeadlock(session, file, mode);
    if (g_sessions) {
      const bool cycle = WaitWouldCloseCycle(*this, *g_sessions, static_cast<int16_t>(session.slot), file, mode);
      if (cycle != (answer == 1)) ++g_wrong_answers;
      if (answer == 1) ++g_refusals;
    }
    return answer;
  }
};

// One entry per granted file lock. The same file and mode may appear several times, because locks
// are counted and each needs its own unlock.
struct Held {
  int16_t file, mode;
};

TEST(LockStress, RandomSessionsKeepTheRulesAndEveryRequestEnds) {
  // The seed fixes the random choices of each session, not how the threads interleave, so a
  // repeated run is similar rather than identical.
  const unsigned seed = static_cast<unsigned>(EnvOr("ZV_LOCK_STRESS_SEED", static_cast<int>(std::random_device{}())));
  const int count = std::clamp(EnvOr("ZV_LOCK_STRESS_SESSIONS", 64), 2, 250);
  const int ms = EnvOr("ZV_LOCK_STRESS_MS", 1500);
  std::cout << "lock stress: seed " << seed << ", " << count << " sessions, " << ms << " ms\n";
  RecordProperty("seed", static_cast<int>(seed));
  constexpr int16_t kFiles = 4;
  LockFixture f(kFiles, static_cast<size_t>(count),
                [] { return std::make_unique<CycleCheckingServer>(3, nullptr, nullptr); });
  CZVSERVER& server = f.server();
  std::vector<CSESSION*> all;
  for (int i = 0; i < count; ++i) all.push_back(&f.s(static_cast<size_t>(i)));
  g_sessions = &all;

  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  std::mutex failure_mutex;
  std::string failure;
  std::atomic<long> steps{0};

  auto session_loop = [&](int who) {
    // Each session draws from its own generator, so no lock is shared for it and the sequences
    // differ by session number.
    std::mt19937 rng(seed * 7919u + static_cast<unsigned>(who));
    CSESSION& s = f.s(static_cast<size_t>(who));
    std::vector<Held> files;
    std::vector<std::pair<uint32_t, int16_t>> records;  // position, type
    std::vector<int16_t> vracs;
    // Gives 0 to n - 1. n must not be 0, which is why the lists are tested for being empty before
    // an entry is picked.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    while (!stop.load()) {
      // Out of 100 steps about 30 lock a file, 25 unlock one, 15 lock a record, 10 unlock one, 8
      // concern vracs, 8 the database level, and 4 replace the session.
      const int op = pick(100);
      const auto file = static_cast<int16_t>(pick(kFiles));
      if (op < 30) {
        const int m = pick(100);
        const int16_t mode = m < 40 ? 0 : m < 70 ? 1 : m < 85 ? 2 : 3;
        // Only a granted lock is noted. A wait that was cancelled or refused leaves nothing to
        // give back, so every unlock below must return 0.
        if (GuardedStatus([&] { server.SrvLockFile(s, file, mode); }) == 0) files.push_back({file, mode});
      } else if (op < 55) {
        if (!files.empty()) {
          const size_t k = static_cast<size_t>(pick(static_cast<int>(files.size())));
          EXPECT_EQ(GuardedStatus([&] { server.SrvUnlockFile(s, files[k].file, files[k].mode); }), 0);
          files.erase(files.begin() + static_cast<long>(k));
        }
      } else if (op < 70) {
        const uint32_t pos = 0x1000u * static_cast<uint32_t>(1 + pick(16));
        const auto type = static_cast<int16_t>(3 + pick(2));
        // The position belongs to one file.
        const auto rfile = static_cast<int16_t>(pos / 0x1000u % kFiles);
        if (GuardedStatus([&] { server.SrvLockRecord(s, pos, rfile, type); }) == 0)
          records.push_back({pos, type});
      } else if (op < 80) {
        if (!records.empty()) {
          const size_t k = static_cast<size_t>(pick(static_cast<int>(records.size())));
          // Must be the same formula as at the lock: position 0x5000 gives 5 % 4, file 1, both
          // times.
          const auto rfile = static_cast<int16_t>(records[k].first / 0x1000u % kFiles);
          EXPECT_EQ(GuardedStatus([&] { server.SrvUnlockRecord(s, records[k].first, rfile, records[k].second); }), 0);
          records.erase(records.begin() + static_cast<long>(k));
        }
      } else if (op < 88) {
        const auto vrac = static_cast<int16_t>(pick(4));
        if (pick(2) == 0 || vracs.empty()) {
          if (GuardedStatus([&] { server.SrvLockVrac(s, vrac); }) == 0) vracs.push_back(vrac);
        } else {
          EXPECT_EQ(GuardedStatus([&] { server.SrvUnlockVrac(s, vracs.back()); }), 0);
          vracs.pop_back();
        }
      } else if (op < 96) {
        // A database-level bracket: nothing waits while it is held.
        const auto mode = static_cast<int16_t>(pick(10) < 7 ? 0 : 1);
        // Given back at once because the cycle test does not see the database level; a session
        // that kept it while waiting for a file could be part of a wait without end.
        if (GuardedStatus([&] { server.SrvLockBase(s, mode); }) == 0) {
          EXPECT_EQ(GuardedStatus([&] { server.SrvUnlockBase(s, mode); }), 0);
        }
      } else {
        // The session ends and another takes its slot.
        server.ReleaseRecordLocks(s);
        server.ReleaseFileLocks(s);
        server.ReleaseVracLocks(s);
        server.ReleaseBaseLocks(s);
        // The locks go back before the session's lock state is freed, and the state is set up
        // again before the next step uses it.
        server.FreeSessionFileLocks(s);
        s.client_data.Reset();
        server.AllocSessionFileLocks(s);
        server.ResetSessionBaseLocks(s);
        // The new session holds nothing; an entry left over here would lead to an unlock that
        // fails.
        files.clear();
        records.clear();
        vracs.clear();
      }
      ++steps;
      const std::string broken = CheckLockRules(server, all);
      if (!broken.empty()) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        // Keeps the first broken rule, since later reports may only follow from it, and stops all
        // sessions.
        if (failure.empty()) failure = broken;
        stop = true;
      }
    }
    // Also what lets the others finish: a session still waiting when stop is set is granted its
    // lock once the holders reach this point.
    server.ReleaseRecordLocks(s);
    server.ReleaseFileLocks(s);
    server.ReleaseVracLocks(s);
    server.ReleaseBaseLocks(s);
    ++ended;
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(session_loop, i);
  std::thread canceller([&] {
    std::mt19937 rng(seed);
    while (!stop.load()) {
      // Hits sessions at random, whether or not they wait at that moment.
      LockFixture::Cancel(f.s(rng() % static_cast<unsigned>(count)));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  stop = true;
  // Joined before the wait for the end, so that no stray cancel can hide a lost wake-up.
  canceller.join();
  // Every request ends by itself once the others give their locks back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ended.load() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Counted before the cancels below, which only free the stuck threads so that join returns and
  // the test can report.
  const int stuck = count - ended.load();
  for (int round = 0; ended.load() < count && round < 1000; ++round) {
    for (int i = 0; i < count; ++i) LockFixture::Cancel(f.s(static_cast<size_t>(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& t : threads) t.join();
  g_sessions = nullptr;
  EXPECT_EQ(failure, "");
  EXPECT_EQ(stuck, 0) << "requests that never ended";
  EXPECT_EQ(g_wrong_answers.load(), 0) << "cycle answers that the independent search denies";
  EXPECT_EQ(CheckLockRules(server, all), "");
  // With every session done, a count left above 0 would be a lock that nobody holds any more.
  for (const auto& fl : server.FileLocks()) EXPECT_EQ(fl.sh_count + fl.ex_count + fl.dl_count + fl.mo_count, 0);
  EXPECT_EQ(server.RecordLocks().Size(), 0u);
  std::cout << "lock stress: " << steps.load() << " steps, " << g_refusals.load()
            << " waits refused\n";
}

}  // namespace
