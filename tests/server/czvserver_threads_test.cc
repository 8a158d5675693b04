// The server engine object's mutexes between session threads.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/index_cache.h"
#include "server/czvserver.h"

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

}  // namespace
