// The one standard-path registry of the process, made and read by many
// session threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/singleton.h"
#include "standard_path_fixture.h"

namespace {

using namespace testdb;

TEST_F(StandardPathTest, ConcurrentFirstUseMakesOneManager) {
  for (int round = 0; round < 20; ++round) {
    platform::Singleton<CSTANDARDPATHMANAGER>::Destroy();
    std::vector<CSTANDARDPATHMANAGER*> seen(8, nullptr);
    {
      std::vector<std::jthread> threads;
      for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = ZorvikObjet::CreatePathManager(); });
    }
    ASSERT_NE(seen[0], nullptr);
    for (CSTANDARDPATHMANAGER* m : seen) EXPECT_EQ(m, seen[0]);
    for (uint16_t id = 1; id <= 6; ++id) EXPECT_NE(seen[0]->FindById(id), nullptr) << id;
  }
  // The next test's folders are its own.
  platform::Singleton<CSTANDARDPATHMANAGER>::Destroy();
}

// Lookups take no reference: many threads expand and write paths at once
// and each gets its own answer.
TEST_F(StandardPathTest, SessionThreadsLookUpAtTheSameTime) {
  CSTANDARDPATHMANAGER manager;
  std::atomic<int> wrong{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        const int id = 1 + t % 6;
        for (int i = 0; i < 200; ++i) {
          const std::string path = Folder(id) + "/t" + std::to_string(t) + "/" + std::to_string(i) + ".zv";
          const std::string text = Make(manager, path);
          if (Expand(manager, text.c_str()) != path) wrong.fetch_add(1);
          if (manager.FindById(static_cast<uint16_t>(id)) == nullptr) wrong.fetch_add(1);
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
