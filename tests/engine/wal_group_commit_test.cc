// WalStorage under threads: flushes that arrive together share the log's
// flushes.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "tests/engine/wal_fixture.h"

namespace {

using testdb::WalStorageTest;

// Threads that flush together share the log's flushes, and every one's
// bytes are in the log once its flush returns.
TEST_F(WalStorageTest, FlushesOfThreadsShareTheLogFlush) {
  Start(testdb::WalStorage::Limits{}, std::chrono::milliseconds(2));
  const int before = log_io->plan().Count(testdb::StorageOp::kFlush);
  constexpr int kThreads = 8, kCalls = 20;
  std::mutex writes;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int c = 0; c < kCalls; ++c) {
        {
          std::lock_guard lock(writes);
          Write(uint32_t(t * 1000 + c), 1, uint8_t(t + c));
        }
        wal->Flush();
      }
    });
  for (auto& t : threads) t.join();
  const int used = log_io->plan().Count(testdb::StorageOp::kFlush) - before;
  EXPECT_LT(used, kThreads * kCalls);
  EXPECT_EQ(Replayed(Log()), direct.bytes);
}

}  // namespace
