// The server engine object's mutexes between session threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "engine/index_cache.h"
#include "foundation/guarded.h"
#include "server/czvserver.h"
#include "tests/engine/record_fixture.h"
#include "tests/fault_storage.h"

namespace {

using namespace ZorvikCore;
using ZorvikServer::CZVSERVER;
using namespace std::chrono_literals;

// Each hook pair is a mutex of its own: held by one thread, it keeps out
// another thread until released, and leaves every other pair free.
using Hook = void (CZVSERVER::*)();
struct HookPair {
  const char* name;
  Hook lock, unlock;
};
const HookPair kHooks[] = {
    {"vrac io", &CZVSERVER::LockVracIO, &CZVSERVER::UnlockVracIO},
    {"allocation", &CZVSERVER::LockAllocation, &CZVSERVER::UnlockAllocation},
    {"file io", &CZVSERVER::LockFileIo, &CZVSERVER::UnlockFileIo},
    {"log", &CZVSERVER::LockLog, &CZVSERVER::UnlockLog},
    {"call state", &CZVSERVER::LockCallState, &CZVSERVER::UnlockCallState},
    {"message queue", &CZVSERVER::LockMessageQueue, &CZVSERVER::UnlockMessageQueue},
    {"record locks", &CZVSERVER::LockRecordLockTable, &CZVSERVER::UnlockRecordLockTable},
    {"temp objects", &CZVSERVER::LockTempObjects, &CZVSERVER::UnlockTempObjects},
    {"vrac locks", &CZVSERVER::LockVracLockTable, &CZVSERVER::UnlockVracLockTable},
    {"file locks", &CZVSERVER::LockFileLockTable, &CZVSERVER::UnlockFileLockTable},
    {"base lock", &CZVSERVER::LockBaseLockTable, &CZVSERVER::UnlockBaseLockTable},
};

TEST(ServerEngineMutexes, EveryHookPairIsAMutexOfItsOwn) {
  ZorvikFile::CINDEXCACHE cache;
  CZVSERVER engine(3, nullptr, &cache);
  for (const HookPair& held : kHooks) {
    SCOPED_TRACE(held.name);
    (engine.*held.lock)();
    (engine.*held.lock)();  // recursive for its holder
    auto other = std::async(std::launch::async, [&] {
      for (const HookPair& free : kHooks) {
        if (&free == &held) continue;
        (engine.*free.lock)();
        (engine.*free.unlock)();
      }
      (engine.*held.lock)();
      (engine.*held.unlock)();
    });
    EXPECT_EQ(other.wait_for(30ms), std::future_status::timeout);
    (engine.*held.unlock)();
    EXPECT_EQ(other.wait_for(30ms), std::future_status::timeout);  // still held once
    (engine.*held.unlock)();
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
  }
}

// Two sessions write records of two files of one database at once; one of
// their changes fails on a write fault. Each change gives back its own
// bytes only: every record acknowledged is there, and every index is whole.
struct FaultyServerEngine : CZVSERVER {
  using CZVSERVER::CZVSERVER;
  // Written straight to the file, so that the fault meets a change's own
  // writes rather than a checkpoint's.
  bool WritesSharedOpenAlone() const override { return false; }
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    return std::make_unique<testdb::FaultPlanStorage>(CZVSERVER::MakeDossierStorage(handle), plan);
  }
  std::shared_ptr<testdb::FaultPlan> plan = std::make_shared<testdb::FaultPlan>();
};

testdb::Description TwoFiles() {
  testdb::Description d = recordtest::RecordDescription(0x60000, 4 << 20);
  d.files.push_back(d.files[0]);
  d.aux.resize(2);
  const size_t per_file = d.indexes.size();
  for (size_t i = 0; i < per_file; ++i) {
    testdb::Index again = d.indexes[i];
    again.file = 1;
    d.indexes.push_back(again);
  }
  return d;
}

TEST(ServerEngineChanges, AFailedChangeOfOneSessionLeavesTheOthersWhole) {
  constexpr int kRecords = 400;
  constexpr int16_t kIndexesPerFile = recordtest::kIndexes;
  testdb::DiskDatabase file(TwoFiles());
  ZorvikFile::CINDEXCACHE cache;
  cache.SetCapacity(100);
  FaultyServerEngine shared(3, nullptr, &cache);
  const PATHREF ref = file.Ref();
  shared.SetBasePath(&ref);
  ASSERT_EQ(shared.OpenBase(0), 0);  // shared: the sessions' mode
  shared.LeaveCall();
  shared.SetCacheMode(1);
  shared.plan->Fail(testdb::StorageOp::kWrite, 300);

  std::vector<recordtest::Record> written[2];
  std::atomic<int> failures{0};
  auto session = [&](int16_t f) {
    for (int i = 0; i < kRecords; ++i) {
      recordtest::Record r = recordtest::MakeRecord(static_cast<uint32_t>(i * 2 + f + 1),
                                                    static_cast<uint16_t>(i % 7), 0, "r", 0x30);
      RECORDPOS pos;
      const short status = GuardedStatus([&] { return shared.WriteRecord(f, r.data(), &pos, nullptr, 7); });
      if (status == 0)
        written[f].push_back(r);
      else
        ++failures;
    }
  };
  {
    std::jthread a(session, int16_t{0});
    std::jthread b(session, int16_t{1});
  }
  EXPECT_EQ(failures.load(), 1);
  for (int16_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    for (int16_t k = 0; k < kIndexesPerFile; ++k) {
      const int16_t index = static_cast<int16_t>(f * kIndexesPerFile + k);
      TreeReport report;
      shared.CheckIndexTree(index, report);
      EXPECT_TRUE(report.Clean()) << "index " << index;
      EXPECT_EQ(report.entries, written[f].size()) << "index " << index;
    }
    for (const recordtest::Record& r : written[f]) {
      const std::vector<uint8_t> key = recordtest::KeyOf(r, recordtest::kUnique);
      recordtest::Record found(recordtest::kRecordLength);
      RECORDPOS pos;
      int32_t end = -1;
      const int16_t index = static_cast<int16_t>(f * kIndexesPerFile + recordtest::kUnique);
      ASSERT_EQ(GuardedStatus([&] { return shared.ReadByKey(index, 17, found.data(), key.data(), &pos, &end); }), 0);
      EXPECT_EQ(found, r);
    }
  }
  TreeReport blocks;
  shared.CheckIndexBlocks(blocks);
  EXPECT_TRUE(blocks.Clean());
  EXPECT_EQ(shared.CloseBase(), 0);
}

}  // namespace
