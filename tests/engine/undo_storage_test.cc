// UndoStorage: a change given back leaves the storage byte for byte as it
// was, whatever the change wrote, grew or shrank, change after change.
#include "engine/undo_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "foundation/guarded.h"
#include "tests/fault_storage.h"

namespace {

using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;

struct UndoStorageTest : ::testing::Test {
  void SetUp() override {
    auto owned = std::make_unique<FaultPlanStorage>(std::vector<uint8_t>(4096, 0x5A));
    file = owned.get();
    undo = std::make_unique<ZorvikCore::UndoStorage>(std::move(owned));
  }
  // Bytes that differ from write to write.
  void Write(uint32_t position, uint32_t length, uint8_t seed) {
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(seed + i * 7);
    undo->WriteAt(position, data.data(), length);
  }

  FaultPlanStorage* file = nullptr;
  std::unique_ptr<ZorvikCore::UndoStorage> undo;
};

// Overlapping writes, writes across and past the old end, growths and
// shrinks: a rolled-back change restores the bytes and the size, a committed
// one keeps them, and what one change kept never leaks into the next.
TEST_F(UndoStorageTest, ARolledBackChangeRestoresEveryByteAndTheSize) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::vector<uint8_t> before = file->bytes;
    undo->Begin();
    for (int step = 0; step < 12; ++step) {
      const unsigned op = rng() % 10;
      const uint32_t size = undo->Size();
      if (op < 8) {
        Write(uint32_t(rng() % (size + 64)), 1 + uint32_t(rng() % 300), uint8_t(round + step));
      } else {
        undo->Grow(uint32_t(2048 + rng() % 4096));
      }
    }
    if (rng() % 3 == 0) {
      const std::vector<uint8_t> written = file->bytes;
      undo->Commit();
      ASSERT_EQ(file->bytes, written);
      continue;
    }
    undo->Rollback();
    ASSERT_EQ(file->bytes, before);
  }
}

// A write whose old bytes cannot be read is refused whole; what the change
// kept before it still comes back.
TEST_F(UndoStorageTest, AWriteWhoseOldBytesCannotBeReadChangesNothing) {
  const std::vector<uint8_t> before = file->bytes;
  undo->Begin();
  Write(100, 50, 1);
  file->plan().Fail(StorageOp::kRead, 1, FaultRepeat::kFromThenOn);
  EXPECT_EQ(GuardedStatus([&] { Write(120, 50, 2); }), FaultPlan::kIoError);
  file->plan().Heal();
  EXPECT_EQ(file->bytes[149], uint8_t(1 + 49 * 7)) << "the refused write left the first one";
  undo->Rollback();
  EXPECT_EQ(file->bytes, before);
}

}  // namespace
