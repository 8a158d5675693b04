// Reads by key of one file run without the database's file-I/O mutex; other
// sessions meanwhile write the two other files of the database, whose log
// grows and is put in place under the readers. Every read must answer its
// record whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "record_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

constexpr uint32_t kReadKeys = 400;

std::string Medium(uint32_t key) { return RecordOf(kMediumLength, key); }

// Frames with status -2703 or -2712 come ahead of the real answer to the same request, so they are
// read past. The result is the final reply, or empty when no further frame arrives.
std::optional<WireReply> Ask(TestClient& c, int16_t code, const std::vector<WireField>& payload) {
  std::optional<WireReply> r = c.Call(code, payload);
  while (r && (r->status == -2703 || r->status == -2712)) r = c.Read();
  return r;
}

class ReadsBesideWrites : public ScratchDir {};

TEST_F(ReadsBesideWrites, EveryReadOfOneFileIsWholeWhileOthersWriteTheOtherFiles) {
  RecordService service(Root(), RecordService::Options{8u << 20, 0});
  {
    TestClient loader = service.Open(Transport::kLocal, 0x30000);
    ASSERT_TRUE(loader.Connected());
    // Keys 0 to 399 all exist before a thread starts, because a reader counts any status but 0 as
    // a failure.
    for (uint32_t k = 0; k < kReadKeys; ++k) {
      std::optional<WireReply> r = Ask(loader, 13, {U16(1), Raw(Medium(k))});
      ASSERT_TRUE(r && r->status == 0) << k;
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0}, writes{0};
  // fetch_add gives the count before the increment, so only the first ten messages are printed
  // while the total stays exact.
  const auto fail = [&](const std::string& what) {
    if (failures.fetch_add(1) < 10) std::cerr << what << "\n";
  };
  std::vector<std::thread> threads;
  // The writers take files 0 and 2, leaving file 1 to the readers. The index is captured by value
  // because the loop goes on changing it while the threads run.
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      TestClient c = service.Open(Transport::kLocal, 0x30000);
      if (!c.Connected()) return fail("a writer cannot open");
      const uint16_t file = w == 0 ? 0 : 2;
      const uint16_t length = w == 0 ? kSmallLength : kLargeLength;
      for (uint32_t k = 0; !stop; ++k) {
        std::optional<WireReply> r = Ask(c, 13, {U16(file), Raw(RecordOf(length, k))});
        if (!r || r->status != 0) return fail("write: " + std::to_string(r ? r->status : 0));
        writes.fetch_add(1);
      }
    });
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      TestClient c = service.Open(t % 2 ? Transport::kTcp : Transport::kLocal, 0x30000);
      if (!c.Connected()) return fail("a reader cannot open");
      for (uint32_t n = 0; !stop; ++n) {
        // 7919 shares no factor with 400, so 400 steps in a row visit every key once, and t shifts
        // the start. Reader 1 begins at 131, then 8050 % 400 = 50.
        const uint32_t key = (n * 7919u + static_cast<uint32_t>(t) * 131u) % kReadKeys;
        std::optional<WireReply> r = Ask(c, 7, {U16(17), U16(2), Raw(Medium(key).substr(0, 16))});
        if (!r || r->status != 0) return fail("read " + std::to_string(key) + ": " + std::to_string(r ? r->status : 0));
        // Status 0 alone would not reveal a mixed-up record, so the bytes are compared with the
        // ones loaded for this key.
        if (BytesFrom(*r, 18) != Bytes(Medium(key))) return fail("read another or a torn record " + std::to_string(key));
        reads.fetch_add(1);
      }
    });
  // Long enough for the writers to pass the log's checkpoint size.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // A first failure ends the wait early.
  while (std::chrono::steady_clock::now() < until && failures == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Threads that have not failed loop until this is set, so it must come before the joins.
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Without these two checks, threads that did no work would pass as well.
  EXPECT_GT(reads.load(), 0);
  EXPECT_GT(writes.load(), 0);
}

}  // namespace
