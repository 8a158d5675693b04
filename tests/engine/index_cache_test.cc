#include "engine/index_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "foundation/guarded.h"
#include "tests/engine/crash_workload.h"
#include "tests/engine/disk_database.h"
#include "tests/engine/record_fixture.h"
#include "tests/engine/wal_places.h"
#include "tests/fault_storage.h"

namespace {

using namespace ZorvikCore;
using ZorvikFile::CINDEXCACHE;
using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;

constexpr uint32_t kBlock = 512;
using Block = std::array<uint8_t, kBlock>;

Block Filled(uint8_t v) {
  Block b;
  b.fill(v);
  return b;
}

template <class Body>
short StatusOf(Body&& body) {
  return GuardedStatus(std::forward<Body>(body));
}

// What a page layer lends the cache with a transfer: the base's cache mode,
// and one storage for the database file and its temporary indexes alike.
class Source final : public IBlockSource {
 public:
  Source(FaultPlanStorage& storage, int16_t mode) : storage_(storage), mode_(mode) {}
  int16_t GetCacheMode() override { return mode_; }
  IPositionedStorage& GetIndexStorage(int16_t) override { return storage_; }
  void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) override {
    if (storage_.ReadAt(position, buffer, length) != length) Raise(kErrShortRead);
  }
  void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) override {
    storage_.WriteAt(position, data, length);
  }

 private:
  FaultPlanStorage& storage_;
  int16_t mode_;
};

// Mode 1 writes through, mode 2 defers.
void PutBlock(CINDEXCACHE& cache, bool through, const void* base, int16_t number, FaultPlanStorage& s,
              uint32_t position, const void* data, uint16_t length) {
  Source source(s, through ? 1 : 2);
  cache.WriteBlock(source, base, number, position, data, length);
}

// Two bases, each with a database file of `blocks` blocks whose block i is
// filled with i + 1 (and 101 + i for the second).
class IndexCacheTest : public ::testing::Test {
 protected:
  static constexpr int kBlocks = 200;
  void SetUp() override {
    for (int i = 0; i < kBlocks; ++i) {
      Put(a_, i, Filled(static_cast<uint8_t>(i + 1)));
      Put(b_, i, Filled(static_cast<uint8_t>(101 + i)));
    }
    cache_.SetCapacity(100);
    cache_.InitCache();
  }
  static void Put(FaultPlanStorage& s, int i, const Block& b) {
    s.WriteAt(static_cast<uint32_t>(i) * kBlock, b.data(), kBlock);
  }
  static Block On(FaultPlanStorage& s, int i) {
    Block b{};
    s.ReadAt(static_cast<uint32_t>(i) * kBlock, b.data(), kBlock);
    return b;
  }
  Block Read(const void* base, FaultPlanStorage& s, int i, int16_t number = 0) {
    Block b{};
    Source source(s, 2);
    cache_.ReadBlock(source, base, number, static_cast<uint32_t>(i) * kBlock, b.data(), kBlock);
    return b;
  }
  void Write(const void* base, FaultPlanStorage& s, int i, const Block& b, bool through = false,
             int16_t number = 0) {
    PutBlock(cache_, through, base, number, s, static_cast<uint32_t>(i) * kBlock, b.data(),
                    kBlock);
  }
  bool Cached(const void* base, int i, int16_t number = 0) {
    return cache_.IsCached(base, number, static_cast<uint32_t>(i) * kBlock);
  }
  bool Dirty(const void* base, int i, int16_t number = 0) {
    return cache_.IsDirty(base, number, static_cast<uint32_t>(i) * kBlock);
  }

  // The engine objects the blocks belong to: only their addresses count.
  int base_a_ = 0, base_b_ = 0;
  const void* a() const { return &base_a_; }
  const void* b() const { return &base_b_; }
  FaultPlanStorage a_, b_;
  CINDEXCACHE cache_;
};

TEST(IndexCacheCapacity, IsClampedAndStaysOnceTheEntriesExist) {
  struct Case {
    int16_t asked, capacity;
  };
  for (const Case c : {Case{0, 100}, Case{-5, 100}, Case{50, 100}, Case{100, 100},
                       Case{500, 500}, Case{1950, 1950}, Case{5000, 1950}}) {
    CINDEXCACHE cache;
    EXPECT_EQ(cache.Capacity(), 0);
    cache.SetCapacity(c.asked);
    EXPECT_EQ(cache.Capacity(), c.capacity) << c.asked;
    cache.InitCache();
    EXPECT_EQ(cache.FreeCount(), c.capacity);
    cache.SetCapacity(c.capacity == 100 ? 1000 : 100);  // too late: nothing changes
    EXPECT_EQ(cache.Capacity(), c.capacity) << c.asked;
    cache.InitCache();  // made once
    EXPECT_EQ(cache.FreeCount(), c.capacity);
  }
  CINDEXCACHE unset;
  unset.InitCache();
  EXPECT_EQ(unset.Capacity(), 100);
}

TEST_F(IndexCacheTest, The101stBlockWritesBackTheLeastRecentlyUsedDirtyOne) {
  for (int i = 0; i < 100; ++i) Write(a(), a_, i, Filled(0xD0));  // mode 2: deferred
  EXPECT_EQ(cache_.FreeCount(), 0);
  EXPECT_EQ(cache_.Writes(), 0u);
  EXPECT_EQ(On(a_, 0), Filled(1));
  EXPECT_EQ(Read(a(), a_, 100), Filled(101));  // a miss that needs room
  EXPECT_EQ(cache_.Writes(), 1u);
  EXPECT_EQ(On(a_, 0), Filled(0xD0));  // block 0 reached its file first
  EXPECT_FALSE(Cached(a(), 0));
  for (int i = 1; i < 100; ++i) EXPECT_TRUE(Dirty(a(), i)) << i;
  EXPECT_EQ(On(a_, 1), Filled(2));
  EXPECT_EQ(cache_.Misses(), 101u);
  // A hit moves the block to the front: block 1 stays, block 2 goes.
  EXPECT_EQ(Read(a(), a_, 1), Filled(0xD0));
  Read(a(), a_, 101);
  EXPECT_TRUE(Cached(a(), 1));
  EXPECT_FALSE(Cached(a(), 2));
  EXPECT_EQ(cache_.Hits(), 1u);
}

TEST_F(IndexCacheTest, AWriteThroughOfAMissingBlockReadsItKeepsItCleanAndWritesOnlyItsBytes) {
  const uint8_t head[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const int writes = a_.plan().Count(StorageOp::kWrite);
  PutBlock(cache_, true, a(), 0, a_, 5 * kBlock, head, sizeof head);
  EXPECT_EQ(cache_.Misses(), 1u);
  EXPECT_EQ(cache_.Writes(), 1u);
  EXPECT_TRUE(Cached(a(), 5));
  EXPECT_FALSE(Dirty(a(), 5));
  Block expected = Filled(6);
  std::memcpy(expected.data(), head, sizeof head);
  EXPECT_EQ(On(a_, 5), expected);
  EXPECT_EQ(Read(a(), a_, 5), expected);
  ASSERT_EQ(a_.plan().Count(StorageOp::kWrite), writes + 1);
  // A write that hits counts a write hit.
  Write(a(), a_, 5, Filled(3), true);
  EXPECT_EQ(cache_.WriteHits(), 1u);
  EXPECT_EQ(On(a_, 5), Filled(3));
}

TEST_F(IndexCacheTest, DropBaseOfNullWritesEveryDirtyBlockAndEmptiesTheCache) {
  for (int i = 0; i < 30; ++i) Write(a(), a_, i, Filled(0xA0));
  for (int i = 0; i < 30; ++i) Write(b(), b_, i, Filled(0xB0));
  Read(a(), a_, 40);
  cache_.DropBase(nullptr, DropRule::kKeepFailed);
  EXPECT_EQ(cache_.FreeCount(), 100);
  EXPECT_EQ(cache_.Writes(), 60u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(On(a_, i), Filled(0xA0));
    EXPECT_EQ(On(b_, i), Filled(0xB0));
  }
}

TEST_F(IndexCacheTest, DiscardFileFreesWithoutWritingTheNumberOrTheWholeBase) {
  struct Case {
    const char* what;
    bool base_given;
    int16_t flag;
    bool a0_left, a_minus3_left, b_left;
  };
  for (const Case c : {Case{"number only", true, 0, true, false, true},
                       Case{"whole base", true, 1, false, false, true},
                       Case{"every base", false, 0, false, false, false}}) {
    CINDEXCACHE cache;
    cache.InitCache();
    FaultPlanStorage temp(std::vector<uint8_t>(4 * kBlock));
    PutBlock(cache, false, a(), 0, a_, 0, Filled(0x11).data(), kBlock);
    PutBlock(cache, false, a(), -3, temp, 0, Filled(0x33).data(), kBlock);
    PutBlock(cache, false, b(), 0, b_, 0, Filled(0x22).data(), kBlock);
    const int writes = a_.plan().Count(StorageOp::kWrite) + temp.plan().Count(StorageOp::kWrite) +
                       b_.plan().Count(StorageOp::kWrite);
    cache.DiscardFile(c.base_given ? a() : nullptr, -3, c.flag);
    EXPECT_EQ(cache.IsCached(a(), 0, 0), c.a0_left) << c.what;
    EXPECT_EQ(cache.IsCached(a(), -3, 0), c.a_minus3_left) << c.what;
    EXPECT_EQ(cache.IsCached(b(), 0, 0), c.b_left) << c.what;
    EXPECT_EQ(a_.plan().Count(StorageOp::kWrite) + temp.plan().Count(StorageOp::kWrite) +
                  b_.plan().Count(StorageOp::kWrite),
              writes)
        << c.what;
  }
}

TEST_F(IndexCacheTest, FlushFileWritesAndKeepsTheSelectedBlocks) {
  FaultPlanStorage temp(std::vector<uint8_t>(4 * kBlock));
  Write(a(), a_, 0, Filled(0x11));
  Write(a(), temp, 0, Filled(0x33), false, -3);
  cache_.FlushFile(a(), -3, 0);
  EXPECT_EQ(On(temp, 0), Filled(0x33));
  EXPECT_EQ(On(a_, 0), Filled(1));
  EXPECT_TRUE(Dirty(a(), 0));
  EXPECT_FALSE(Dirty(a(), 0, -3));
  EXPECT_TRUE(Cached(a(), 0, -3));
  cache_.FlushFile(nullptr, 0, 0);
  EXPECT_EQ(On(a_, 0), Filled(0x11));
}

TEST_F(IndexCacheTest, InvalidateBlockForgetsWithoutWriting) {
  Write(a(), a_, 3, Filled(0x44));
  cache_.InvalidateBlock(a(), a_, 3 * kBlock);
  EXPECT_FALSE(Cached(a(), 3));
  EXPECT_EQ(On(a_, 3), Filled(4));
  cache_.InvalidateBlock(b(), b_, 3 * kBlock);  // a base with nothing cached
}

TEST_F(IndexCacheTest, ABasesModeDecidesWhatIsKeptAndItsChangesWriteBack) {
  CINDEXCACHE cache;
  Block b{};
  Source off(a_, 0);
  cache.ReadBlock(off, a(), 0, 3 * kBlock, b.data(), kBlock);  // mode 0: counted, not kept
  EXPECT_EQ(b, Filled(4));
  EXPECT_EQ(cache.Misses(), 1u);
  EXPECT_EQ(cache.FreeCount(), 0);  // no entries yet
  int16_t mode = 0;
  cache.SetCacheMode(a(), mode, 2);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(cache.FreeCount(), 100);
  PutBlock(cache, false, a(), 0, a_, 3 * kBlock, Filled(0x33).data(), kBlock);
  cache.SetCacheMode(a(), mode, 1);  // deferred blocks written back, kept
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(On(a_, 3), Filled(0x33));
  EXPECT_TRUE(cache.IsCached(a(), 0, 3 * kBlock));
  EXPECT_FALSE(cache.IsDirty(a(), 0, 3 * kBlock));
  cache.SetCacheMode(a(), mode, 2);
  PutBlock(cache, false, a(), 0, a_, 5 * kBlock, Filled(0x55).data(), kBlock);
  a_.plan().Fail(StorageOp::kWrite);
  EXPECT_EQ(StatusOf([&] { cache.SetCacheMode(a(), mode, 0); }), FaultPlan::kIoError);
  EXPECT_EQ(mode, 2);  // the mode stays with the block
  EXPECT_TRUE(cache.IsDirty(a(), 0, 5 * kBlock));
  cache.SetCacheMode(a(), mode, 0);
  EXPECT_EQ(mode, 0);
  EXPECT_FALSE(cache.IsCached(a(), 0, 3 * kBlock));
  EXPECT_EQ(On(a_, 5), Filled(0x55));
}

// --- Failures

TEST_F(IndexCacheTest, AFailedReadRaisesLeavesNoEntryAndReleasesTheMutex) {
  a_.plan().Fail(StorageOp::kRead);
  EXPECT_EQ(StatusOf([&] { Read(a(), a_, 7); }), FaultPlan::kIoError);
  EXPECT_FALSE(Cached(a(), 7));
  EXPECT_EQ(cache_.FreeCount(), 100);
  // Another thread gets the cache at once.
  auto other = std::async(std::launch::async, [&] { return Read(b(), b_, 1); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(other.get(), Filled(102));
  EXPECT_EQ(Read(a(), a_, 7), Filled(8));
}

TEST_F(IndexCacheTest, AFailedWriteThroughForgetsTheBlock) {
  Read(a(), a_, 2);
  a_.plan().Fail(StorageOp::kWrite);
  EXPECT_EQ(StatusOf([&] { Write(a(), a_, 2, Filled(0x55), true); }), FaultPlan::kIoError);
  EXPECT_FALSE(Cached(a(), 2));
  EXPECT_EQ(Read(a(), a_, 2), Filled(3));  // what the file holds, never the refused bytes
  // A block that was never cached either.
  a_.plan().Fail(StorageOp::kWrite);
  EXPECT_EQ(StatusOf([&] { Write(a(), a_, 9, Filled(0x55), true); }), FaultPlan::kIoError);
  EXPECT_FALSE(Cached(a(), 9));
}

TEST_F(IndexCacheTest, AFailedEvictionRaisesAndEvictsNothing) {
  for (int i = 0; i < 100; ++i) Write(a(), a_, i, Filled(0xD0));
  a_.plan().Fail(StorageOp::kWrite);
  EXPECT_EQ(StatusOf([&] { Read(b(), b_, 0); }), FaultPlan::kIoError);
  EXPECT_FALSE(Cached(b(), 0));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(Dirty(a(), i)) << i;
  EXPECT_EQ(Read(b(), b_, 0), Filled(101));
  EXPECT_EQ(On(a_, 0), Filled(0xD0));
}

TEST_F(IndexCacheTest, ADropThatKeepsFailedBlocksMovesNothingOnFailure) {
  for (int i = 0; i < 5; ++i) Write(a(), a_, i, Filled(0xE0));
  a_.plan().Fail(StorageOp::kWrite, 3);
  EXPECT_EQ(StatusOf([&] { cache_.DropBase(a(), DropRule::kKeepFailed); }), FaultPlan::kIoError);
  EXPECT_EQ(cache_.FreeCount(), 95);  // every block still there
  int dirty = 0;
  for (int i = 0; i < 5; ++i) dirty += Dirty(a(), i) ? 1 : 0;
  EXPECT_EQ(dirty, 1);
  cache_.DropBase(a(), DropRule::kKeepFailed);
  EXPECT_EQ(cache_.FreeCount(), 100);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(On(a_, i), Filled(0xE0));
}

TEST_F(IndexCacheTest, ADropAtACloseFreesEveryBlockOfTheBaseAndRaisesTheFirstFailure) {
  for (int i = 0; i < 5; ++i) Write(a(), a_, i, Filled(0xE0));
  Write(b(), b_, 0, Filled(0xF0));
  a_.plan().Fail(StorageOp::kWrite, 2, FaultRepeat::kOnce, -3112);
  a_.plan().Fail(StorageOp::kWrite, 4);
  EXPECT_EQ(StatusOf([&] { cache_.DropBase(a(), DropRule::kFreeAll); }), -3112);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Cached(a(), i));
  EXPECT_EQ(cache_.FreeCount(), 99);
  EXPECT_TRUE(Dirty(b(), 0));  // another base keeps its blocks
  // What could be written was.
  int written = 0;
  for (int i = 0; i < 5; ++i) written += On(a_, i) == Filled(0xE0) ? 1 : 0;
  EXPECT_EQ(written, 3);
  // A new object at the closed one's address finds nothing of it.
  EXPECT_EQ(Read(a(), a_, 0), On(a_, 0));
}

// --- Changes

// Another base makes room while this one is in the middle of a change: the
// block it writes out is not in the change's undo, so the change keeps what
// the file held before and a rollback makes that the block again.
TEST_F(IndexCacheTest, ABlockWrittenOutByAnotherBaseDuringAChangeRollsBack) {
  Read(a(), a_, 0);
  cache_.BeginChange(a(), a_);
  Write(a(), a_, 0, Filled(0xC0));  // deferred, in the change
  for (int i = 0; i < 100; ++i) Read(b(), b_, i);  // pushes block 0 out
  EXPECT_FALSE(Cached(a(), 0));
  EXPECT_EQ(On(a_, 0), Filled(0xC0));
  cache_.RollbackChange(a());  // the storage had nothing of it to undo
  EXPECT_EQ(Read(a(), a_, 0), Filled(1));
  cache_.DropBase(a(), DropRule::kKeepFailed);
  EXPECT_EQ(On(a_, 0), Filled(1));
}

TEST_F(IndexCacheTest, ACommittedChangeKeepsItsBlocks) {
  cache_.BeginChange(a(), a_);
  Write(a(), a_, 4, Filled(0xC4));
  cache_.CommitChange(a());
  cache_.RollbackChange(a());  // none in progress: nothing
  EXPECT_EQ(Read(a(), a_, 4), Filled(0xC4));
  EXPECT_TRUE(Dirty(a(), 4));
}

// --- An engine object on the cache

// Written directly, so that the cache's write-back meets the file's refusal.
struct FailingEngine : ZorvikFile::CZVLOCAL {
  using CZVLOCAL::CZVLOCAL;
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    return std::make_unique<FaultPlanStorage>(CZVLOCAL::MakeDossierStorage(handle), plan);
  }
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override { return std::make_unique<testdb::NoWalPlace>(); }
  std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>();
};

TEST(IndexCacheClose, AFailingStorageInACloseIsReportedAndLeavesNoEntryOfTheBase) {
  testdb::DiskDatabase file(recordtest::RecordDescription(0x60000, 1 << 20));
  CINDEXCACHE cache;
  cache.SetCapacity(100);
  auto engine = testdb::OpenEngineAt<FailingEngine>(file.path(), &cache, 2);
  FailingEngine& e = *engine;
  for (uint32_t i = 0; i < 300; ++i) {
    recordtest::Record r = recordtest::MakeRecord(i * 31 + 1, static_cast<uint16_t>(i % 5), 0, "x", 1);
    RECORDPOS pos;
    ASSERT_EQ(StatusOf([&] { return e.WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0) << i;
  }
  const int held = cache.FreeCount();
  ASSERT_LT(held, 100);  // deferred blocks of the base
  // The close stops before the file's close: the database stays open and its
  // refused blocks stay in the cache, still dirty, so nothing is lost.
  e.plan->Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  EXPECT_EQ(e.CloseBase(), FaultPlan::kIoError);
  EXPECT_TRUE(e.IsOpen());
  EXPECT_EQ(cache.FreeCount(), held);
  // Once the close really completes, no entry of the base is left.
  e.plan->Heal();
  EXPECT_EQ(e.CloseBase(), 0);
  EXPECT_FALSE(e.IsOpen());
  EXPECT_EQ(cache.FreeCount(), 100);
}

// A failed close loses nothing: what the refused blocks held reaches the
// file at the close that completes.
TEST(IndexCacheClose, TheCloseAfterAFailedOneWritesTheBlocksItKept) {
  testdb::DiskDatabase file(recordtest::RecordDescription(0x60000));
  CINDEXCACHE cache;
  cache.SetCapacity(100);
  auto engine = testdb::OpenEngineAt<FailingEngine>(file.path(), &cache, 2);
  crashtest::Runner run(*engine);
  for (int n = 0; n < 60; ++n) ASSERT_EQ(run.Run(n), 0) << n;
  engine->plan->Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  EXPECT_EQ(engine->CloseBase(), FaultPlan::kIoError);
  engine->plan->Heal();
  EXPECT_EQ(engine->CloseBase(), 0);
  auto reopened = testdb::OpenEngineAt(file.path(), &cache, 1);
  EXPECT_TRUE(crashtest::HoldsAcknowledged(*reopened, 60));
}

TEST(IndexCacheClose, AnEngineDestroyedAfterAFailedCloseLeavesNoEntryOfTheBase) {
  testdb::DiskDatabase file(recordtest::RecordDescription(0x60000, 1 << 20));
  CINDEXCACHE cache;
  cache.SetCapacity(100);
  {
    auto engine = testdb::OpenEngineAt<FailingEngine>(file.path(), &cache, 2);
    for (uint32_t i = 0; i < 50; ++i) {
      recordtest::Record r = recordtest::MakeRecord(i * 31 + 1, 0, 0, "x", 1);
      RECORDPOS pos;
      ASSERT_EQ(StatusOf([&] { return engine->WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
    }
    engine->plan->Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
    EXPECT_EQ(engine->CloseBase(), FaultPlan::kIoError);
    EXPECT_LT(cache.FreeCount(), 100);
  }
  EXPECT_EQ(cache.FreeCount(), 100);
}

}  // namespace
