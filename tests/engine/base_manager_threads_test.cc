// The base manager used by many session threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base_manager_fixture.h"

namespace {

using namespace ZorvikCore;
using testdb::BaseManagerTest;

TEST(BaseManagerThreads, ConcurrentFirstUseMakesOneManager) {
  for (int round = 0; round < 20; ++round) {
    std::vector<ZORVIKMANAGER*> seen(8, nullptr);
    {
      std::vector<std::jthread> threads;
      for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = CreateBaseManager(); });
    }
    for (ZORVIKMANAGER* m : seen) EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(GetBaseManager(), seen[0]);
    DestroyBaseManager();
    EXPECT_EQ(GetBaseManager(), nullptr);
  }
}

std::atomic<int> begins{0}, ends{0};
int16_t Count(uint16_t, int16_t phase, int16_t, int16_t, int32_t, int16_t, int32_t) {
  (phase == kPhaseBegin ? begins : ends).fetch_add(1);
  return 0;
}

// Every session thread opens and closes brackets on the one view: the depth
// never loses a change, so it ends closed with as many ends as begins.
TEST_F(BaseManagerTest, NotificationBracketsFromManyThreadsBalance) {
  begins = 0;
  ends = 0;
  manager->Init(kMaxInterfaceVersion, "tests", 100, &Count);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([this, t] {
        for (int i = 0; i < 2000; ++i) {
          manager->BeginNotify(static_cast<uint16_t>(t), 13, 0, 0);
          if (i % 3 == 0) manager->SetNotifyFlag();
          manager->EndNotify(static_cast<uint16_t>(t), 13, 0, 0);
          if (i % 5 == 0) manager->ClearNotifyFlag();
        }
      });
    }
  }
  EXPECT_EQ(manager->IsNotifyOpen(), 0);
  EXPECT_GE(begins.load(), 1);
  EXPECT_EQ(begins.load(), ends.load());
}

}  // namespace
