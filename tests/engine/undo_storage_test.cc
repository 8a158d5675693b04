// UndoStorage: a change given back leaves the storage byte for byte as it
// was, whatever the change wrote, grew or shrank, change after change; over
// the page cache too, which gives the bytes a write replaces from its pages.
#include "engine/undo_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cached_storage.h"
#include "foundation/guarded.h"
#include "tests/fault_storage.h"

namespace {

using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;

enum class Below { kFile, kCache, kLockedCache };

struct UndoStorageTest : ::testing::TestWithParam<Below> {
  void SetUp() override {
    auto owned = std::make_unique<FaultPlanStorage>(std::vector<uint8_t>(4096, 0x5A));
    file = owned.get();
    std::unique_ptr<ZorvikCore::IPositionedStorage> inner = std::move(owned);
    if (GetParam() != Below::kFile)
      inner = std::make_unique<ZorvikCore::CachedStorage>(std::move(inner), 4, GetParam() == Below::kLockedCache);
    undo = std::make_unique<ZorvikCore::UndoStorage>(std::move(inner));
  }
  // Bytes that differ from write to write, also put into `model`.
  void Write(uint32_t position, uint32_t length, uint8_t seed) {
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(seed + i * 7);
    if (model.size() < position + length) model.resize(position + length, 0);
    std::copy(data.begin(), data.end(), model.begin() + position);
    undo->WriteAt(position, data.data(), length);
  }
  void Grow(uint32_t size) {
    model.resize(size, 0);
    undo->Grow(size);
  }
  // Reads the storage, so that the cache holds its pages.
  void ReadAll() {
    std::vector<uint8_t> all(undo->Size());
    undo->ReadAt(0, all.data(), uint32_t(all.size()));
  }

  FaultPlanStorage* file = nullptr;
  std::unique_ptr<ZorvikCore::UndoStorage> undo;
  std::vector<uint8_t> model;
};

// Overlapping writes, writes across and past the old end, growths and
// shrinks: a rolled-back change restores the bytes and the size, a committed
// one keeps them, and what one change kept never leaks into the next.
TEST_P(UndoStorageTest, ARolledBackChangeRestoresEveryByteAndTheSize) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::vector<uint8_t> before = file->bytes;
    model = before;
    if (round % 2 == 0) ReadAll();
    undo->Begin();
    for (int step = 0; step < 12; ++step) {
      const unsigned op = rng() % 10;
      const uint32_t size = undo->Size();
      if (op < 8) {
        Write(uint32_t(rng() % (size + 64)), 1 + uint32_t(rng() % 300), uint8_t(round + step));
      } else {
        Grow(uint32_t(2048 + rng() % 4096));
      }
    }
    if (rng() % 3 == 0) {
      ASSERT_EQ(file->bytes, model);
      undo->Commit();
      ASSERT_EQ(file->bytes, model);
      continue;
    }
    undo->Rollback();
    ASSERT_EQ(file->bytes, before);
  }
}

// A write whose old bytes cannot be read is refused whole; what the change
// kept before it still comes back.
TEST_P(UndoStorageTest, AWriteWhoseOldBytesCannotBeReadChangesNothing) {
  if (GetParam() != Below::kFile) GTEST_SKIP() << "the cache's pages hold the old bytes";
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

// A write that fails after its old bytes were kept, from the cache's pages
// or the file, may have written part of itself: the rollback gives every
// byte back.
TEST_P(UndoStorageTest, AWriteThatFailsIsGivenBackWithTheChange) {
  ReadAll();
  const std::vector<uint8_t> before = file->bytes;
  undo->Begin();
  Write(100, 50, 1);
  file->plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kOnce, FaultPlan::kIoError, testdb::FaultLeaves::kHalf);
  EXPECT_EQ(GuardedStatus([&] { Write(120, 300, 2); }), FaultPlan::kIoError);
  file->plan().Heal();
  EXPECT_NE(file->bytes, before);
  undo->Rollback();
  EXPECT_EQ(file->bytes, before);
}

std::string NameOf(const testing::TestParamInfo<Below>& info) {
  switch (info.param) {
    case Below::kFile:
      return "File";
    case Below::kCache:
      return "Cache";
    case Below::kLockedCache:
      break;
  }
  return "LockedCache";
}

INSTANTIATE_TEST_SUITE_P(Below, UndoStorageTest,
                         testing::Values(Below::kFile, Below::kCache, Below::kLockedCache), NameOf);

}  // namespace
