// Readers share the page cache while a writer changes the storage under it
// and misses push pages out all the time: every read, and every block lent
// in place, sees each write whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/cached_storage.h"
#include "tests/fault_storage.h"

namespace {

using ZorvikCore::CachedStorage;

constexpr uint32_t kPage = CachedStorage::kPageSize;
constexpr uint32_t kPages = 16;
constexpr uint32_t kSlots = 7;
// Each record straddles two pages, one in three of them three.
constexpr uint32_t kLength = 1500;
constexpr uint32_t kRounds = 20000;

uint32_t SlotStart(uint32_t slot) { return slot * 2 * kPage + kPage - (slot % 3 == 0 ? 700 : 300); }
uint32_t SlotLength(uint32_t slot) { return slot % 3 == 0 ? kLength + kPage : kLength; }
// A block of the record inside the second page it covers.
constexpr uint32_t kBlock = 512;
uint32_t BlockInSlot(uint32_t slot) { return (slot * 2 + 1) * kPage; }

TEST(CachedStorageThreads, ReadsOfAPageHeldOrMissedSeeEveryWriteWhole) {
  auto inner = std::make_unique<testdb::FaultPlanStorage>(std::vector<uint8_t>(kPages * kPage, 0));
  testdb::FaultPlanStorage* file = inner.get();
  // Fewer pages than the records cover: reads miss and take pages of others.
  CachedStorage cache(std::move(inner), 12);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0}, lent{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<uint32_t>(t) + 1);
      std::vector<uint8_t> buffer(kLength + kPage);
      while (!done.load(std::memory_order_relaxed)) {
        const uint32_t slot = rng() % kSlots;
        const uint32_t length = SlotLength(slot);
        // Half the time the record's block in its second page, lent in place
        // where that page is here.
        const auto whole = [&](const uint8_t* b) {
          if (!std::all_of(b, b + kBlock, [&](uint8_t x) { return x == b[0]; })) ++torn;
          ++lent;
        };
        if (rng() % 2 && cache.VisitAt(BlockInSlot(slot), kBlock, whole)) {
          ++reads;
          continue;
        }
        if (cache.ReadAt(SlotStart(slot), buffer.data(), length) != length) ++torn;
        if (!std::all_of(buffer.begin(), buffer.begin() + length, [&](uint8_t b) { return b == buffer[0]; })) ++torn;
        ++reads;
      }
    });
  }
  std::vector<uint8_t> record(kLength + kPage);
  for (uint32_t round = 1; round <= kRounds; ++round) {
    const uint32_t slot = round % kSlots;
    std::fill(record.begin(), record.end(), static_cast<uint8_t>(round));
    cache.WriteAt(SlotStart(slot), record.data(), SlotLength(slot));
  }
  // Readers go on until each has had its turn beside the writes.
  while (reads.load() < 20000) std::this_thread::yield();
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(lent.load(), 0) << "no block was lent in place";
  // What went through the cache is in the storage.
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    uint32_t last = kRounds;
    while (last % kSlots != slot) --last;
    EXPECT_EQ(file->bytes[SlotStart(slot)], static_cast<uint8_t>(last)) << slot;
    EXPECT_EQ(file->bytes[SlotStart(slot) + SlotLength(slot) - 1], static_cast<uint8_t>(last)) << slot;
  }
}

}  // namespace
