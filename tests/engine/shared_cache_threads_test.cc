// Two engine objects on two database files share one index-block cache in
// cache mode 2, each written by a thread of its own: their blocks push each
// other out of the cache all the time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "engine/index_cache.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using ZorvikCore::ZorvikFile::CINDEXCACHE;

constexpr int kRecords = 1500;

// The same records in the same order for a file, whatever runs it.
void WriteRecords(CZVLOCAL& engine, int file) {
  for (int i = 0; i < kRecords; ++i) {
    const uint32_t unique = static_cast<uint32_t>((i * 7919 + file * 13) % 100003);
    Record r = MakeRecord(unique, static_cast<uint16_t>(i % 17), 0, "k" + std::to_string(i), 0x5A);
    RECORDPOS pos;
    ASSERT_EQ(GuardedStatus([&] { return engine.WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0)
        << file << "/" << i;
  }
}

TEST(SharedIndexCache, TwoThreadsEvictingAcrossBasesLeaveBothFilesAsWithoutCaching) {
  const testdb::Description d = RecordDescription(0x60000, 4 << 20);
  testdb::DiskDatabase one(d), two(d);
  // The same files written without any cache, one after the other.
  const std::string plain[2] = {one.path() + ".plain", two.path() + ".plain"};
  std::filesystem::copy_file(one.path(), plain[0]);
  std::filesystem::copy_file(two.path(), plain[1]);
  for (int f = 0; f < 2; ++f) {
    auto engine = testdb::OpenEngineAt(plain[f], nullptr, 0);
    WriteRecords(*engine, f);
    EXPECT_EQ(engine->CloseBase(), 0);
  }

  CINDEXCACHE cache;
  cache.SetCapacity(100);
  auto run = std::async(std::launch::async, [&] {
    auto first = testdb::OpenEngineAt(one.path(), &cache, 2);
    auto second = testdb::OpenEngineAt(two.path(), &cache, 2);
    {
      std::jthread a([&] { WriteRecords(*first, 0); });
      std::jthread b([&] { WriteRecords(*second, 1); });
    }
    EXPECT_EQ(first->CloseBase(), 0);
    EXPECT_EQ(second->CloseBase(), 0);
  });
  // A deadlock between the two would never end: the watchdog ends the test.
  if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the two threads did not finish";
    std::abort();
  }
  run.get();
  EXPECT_GT(cache.Writes(), 0u);
  EXPECT_EQ(cache.FreeCount(), 100);  // both closed: nothing of them is left
  for (int f = 0; f < 2; ++f) {
    const auto cached = (f == 0 ? one : two).Bytes();
    std::ifstream in(plain[f], std::ios::binary);
    const std::vector<uint8_t> expected{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
    EXPECT_TRUE(cached == expected) << "file " << f << " differs";
    std::filesystem::remove(plain[f]);
  }
}

}  // namespace
