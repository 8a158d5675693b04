// The library's engine object on a real file: the exclusive open, the growth
// step by interface version, its own cache through the cache modes and the
// close, and the growth before operations that may need space.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "capi/auto_grow.h"
#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "engine/change_scope.h"
#include "engine/engine_errors.h"
#include "engine/file_storage.h"
#include "engine/record_access.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "library_fixture.h"
#include "tests/engine/disk_database.h"
#include "tests/engine/wal_places.h"
#include "tests/fault_storage.h"

namespace {

using testdb::DiskDatabase;
using testdb::SampleDescription;
using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;
using ZorvikCore::IPositionedStorage;

class FaultyLibraryEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  // The database file's storage, whose calls can be made to fail.
  FaultPlanStorage* storage = nullptr;
  // Where each write that reached the file began.
  std::vector<uint32_t> written;
  void SetBaseModeOf(int16_t mode) { SetBaseModeValue(mode); }
  // The free space the operations are told of, when set.
  std::optional<uint32_t> reported_free;
  uint32_t GetBaseFree() override { return reported_free ? *reported_free : LibraryEngine::GetBaseFree(); }

 protected:
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    auto s = std::make_unique<FaultPlanStorage>(LibraryEngine::MakeDossierStorage(handle));
    s->plan().on_write = [this](uint32_t position, uint32_t) { written.push_back(position); };
    storage = s.get();
    return s;
  }
  // The faults are those of writes straight to the file.
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override { return std::make_unique<testdb::NoWalPlace>(); }
};

class LibraryEngineTest : public testlib::StartedLibraryTest {
 protected:
  // An engine object of entry `handle`, opened on the file; it leaves the
  // open's bracket as ZV_Ouvre does.
  template <class Engine = LibraryEngine>
  Engine& Open(int16_t handle, DiskDatabase& file, int16_t mode = 1) {
    GetOpenBaseTable().Place(handle, MakeBaseEntry<Engine>(handle, GetInitContext()));
    auto& e = static_cast<Engine&>(GetBaseObject(handle));
    const ZorvikCore::PATHREF ref = file.Ref();
    status = e.OpenBase(&ref, mode);
    if (status == 0) e.LeaveCall();
    return e;
  }

  // The first index block of the index area: one whose bytes the tests
  // change.
  static uint32_t SomeIndexBlock(const DiskDatabase& file) {
    return static_cast<uint32_t>(file.Bytes().size()) - 512;
  }

  int16_t status = 0;
};

TEST_F(LibraryEngineTest, OpensExclusivelyWhateverTheMode) {
  struct Case {
    int16_t mode;
    uint16_t users_before;
    int16_t status;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {2, 3, 0}, {0, 3, -2501}, {1, 3, -2501}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DiskDatabase file(SampleDescription(0x60000));
    file.SetState(c.users_before, 0);
    LibraryEngine& e = Open(0, file, c.mode);
    ASSERT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(e.GetBaseMode(), 1);
      EXPECT_EQ(e.BusyCount(), 0);
      EXPECT_EQ(file.UserCount(), 1);
      EXPECT_EQ(file.StoredMode(), 1);
      // No other object opens the file while this one holds it, not even
      // in shared mode.
      LibraryEngine& other = Open(1, file, 2);
      EXPECT_EQ(status, ZorvikCore::kErrAlreadyOpen);
      EXPECT_FALSE(other.IsOpen());
      GetOpenBaseTable().Take(1);
      EXPECT_EQ(CloseAndRelease(0), 0);
      EXPECT_EQ(file.UserCount(), 0);
      EXPECT_EQ(file.StoredMode(), 0);
    } else {
      EXPECT_FALSE(e.IsOpen());
      EXPECT_EQ(file.UserCount(), c.users_before);
      GetOpenBaseTable().Take(0);
    }
  }
}

TEST_F(LibraryEngineTest, GrowthStepByInterfaceVersion) {
  struct Case {
    uint32_t version;
    uint32_t step;
  };
  const Case cases[] = {{0x10000, 0}, {0x10002, 0}, {0x10003, 102400}, {0x30001, 102400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    GetInitContext().interfaceVersion = c.version;
    DiskDatabase file(SampleDescription(0x50000));
    LibraryEngine& e = Open(2, file);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(e.GetGrowSize(), c.step);
    EXPECT_EQ(CloseAndRelease(2), 0);
  }
}

TEST_F(LibraryEngineTest, NewestFileVersionIsRefused) {
  DiskDatabase newest(SampleDescription(0x70000));
  LibraryEngine& e = Open(0, newest);
  EXPECT_EQ(status, ZorvikCore::kErrBadVersion);
  EXPECT_FALSE(e.IsOpen());
  EXPECT_EQ(newest.UserCount(), 0);
}

TEST_F(LibraryEngineTest, CacheModesThroughTheLibraryCache) {
  DiskDatabase file(SampleDescription(0x60000));
  // Written directly, so that the file shows what leaves the cache.
  LibraryEngine& e = Open<FaultyLibraryEngine>(3, file);
  ASSERT_EQ(status, 0);
  PAGECACHE& cache = GetInitContext().cache;
  const uint32_t block = SomeIndexBlock(file);
  const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};

  // Switching caching on makes the cache with the context's capacity.
  e.SetCacheMode(ZorvikCore::kCacheDeferred);
  EXPECT_EQ(cache.Capacity(), 150);
  e.Pages()->WriteStorage(0, block, bytes, sizeof bytes);
  EXPECT_TRUE(cache.IsDirty(3, 0, block));
  EXPECT_NE(file.Bytes()[block], 0xDE);
  // 2 -> 1 writes the block and keeps it.
  e.SetCacheMode(ZorvikCore::kCacheWriteThrough);
  EXPECT_TRUE(cache.IsCached(3, 0, block));
  EXPECT_FALSE(cache.IsDirty(3, 0, block));
  EXPECT_EQ(file.Bytes()[block], 0xDE);
  // Mode 1 writes through.
  const uint8_t more[1] = {0x11};
  e.Pages()->WriteStorage(0, block, more, 1);
  EXPECT_EQ(file.Bytes()[block], 0x11);
  // 0 drops it; the cache itself stays for the other databases.
  e.SetCacheMode(ZorvikCore::kCacheOff);
  EXPECT_FALSE(cache.IsCached(3, 0, block));
  EXPECT_EQ(cache.Capacity(), 150);
  EXPECT_EQ(CloseAndRelease(3), 0);
}

TEST_F(LibraryEngineTest, FailedWriteBackKeepsTheDatabaseOpen) {
  DiskDatabase file(SampleDescription(0x60000));
  auto& e = Open<FaultyLibraryEngine>(4, file);
  ASSERT_EQ(status, 0);
  PAGECACHE& cache = GetInitContext().cache;
  const uint32_t block = SomeIndexBlock(file);
  const uint8_t bytes[2] = {0x5A, 0xA5};
  e.SetCacheMode(ZorvikCore::kCacheDeferred);
  e.Pages()->WriteStorage(0, block, bytes, sizeof bytes);

  e.storage->plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  // Neither a mode change nor a close drops the block it cannot write.
  EXPECT_EQ(GuardedStatus([&] { e.SetCacheMode(ZorvikCore::kCacheOff); }), FaultPlan::kIoError);
  EXPECT_EQ(e.CacheMode(), 2);
  EXPECT_EQ(GuardedStatus([] { return CloseAndRelease(4); }), FaultPlan::kIoError);
  EXPECT_TRUE(GetOpenBaseTable().IsUsed(4));
  EXPECT_TRUE(e.IsOpen());
  EXPECT_TRUE(cache.IsDirty(4, 0, block));
  ZV_End();
  EXPECT_EQ(EndStatus(), FaultPlan::kIoError);
  EXPECT_TRUE(e.IsOpen());

  // Once the file takes writes again, the last ZV_End writes and closes.
  e.storage->plan().Heal();
  ZV_End();
  EXPECT_EQ(EndStatus(), 0);
  EXPECT_EQ(GetOpenBaseTable().Count(), 0);
  EXPECT_EQ(cache.Capacity(), 0);
  EXPECT_EQ(file.Bytes()[block], 0x5A);
  EXPECT_EQ(file.UserCount(), 0);
  ASSERT_EQ(ZV_Init(nullptr, 1, 150, "lib", 0x30001), 0);  // for TearDown
}

// ZV_Ferme whose write-back of deferred index blocks fails answers the
// failure and keeps the database open under its handle, the blocks still
// dirty; called again once the file takes writes, it writes them and closes.
TEST_F(LibraryEngineTest, AFailedCloseLeavesTheHandleForASecondClose) {
  DiskDatabase file(SampleDescription(0x60000));
  auto& e = Open<FaultyLibraryEngine>(4, file);
  ASSERT_EQ(status, 0);
  PAGECACHE& cache = GetInitContext().cache;
  const uint32_t block = SomeIndexBlock(file);
  const uint8_t stored = file.Bytes()[block];
  const uint8_t bytes[2] = {static_cast<uint8_t>(stored ^ 0x5A), 0xA5};
  e.SetCacheMode(ZorvikCore::kCacheDeferred);
  e.Pages()->WriteStorage(0, block, bytes, sizeof bytes);

  e.storage->plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kFromThenOn);
  EXPECT_EQ(ZV_Ferme(4), FaultPlan::kIoError);
  EXPECT_TRUE(GetOpenBaseTable().IsUsed(4));
  EXPECT_TRUE(e.IsOpen());
  EXPECT_EQ(e.BusyCount(), 0) << "the failed close left its bracket";
  EXPECT_TRUE(cache.IsDirty(4, 0, block));
  EXPECT_EQ(file.Bytes()[block], stored);

  e.storage->plan().Heal();
  EXPECT_EQ(ZV_Ferme(4), 0);
  EXPECT_FALSE(GetOpenBaseTable().IsUsed(4));
  EXPECT_EQ(file.Bytes()[block], bytes[0]);
  EXPECT_EQ(file.UserCount(), 0);
  EXPECT_EQ(ZV_Ferme(4), -2013);
}

// A record of the sample's file 0 in stored form, unique by its first field.
std::vector<uint8_t> SampleRecord(LibraryEngine& e, uint8_t code) {
  std::vector<uint8_t> record(e.GetRecordLen(0), 0);
  record[3] = code;
  return record;
}

// Writes the record to file 0; the status of the write.
int16_t WriteToFile0(LibraryEngine& e, std::vector<uint8_t> record) {
  return GuardedStatus([&] {
    ZorvikCore::RECORDPOS pos;
    return e.WriteRecord(0, record.data(), &pos, nullptr, 0);
  });
}

int16_t Write(LibraryEngine& e, uint8_t code) { return WriteToFile0(e, SampleRecord(e, code)); }

// Record 1 written in cache `mode` without growing, the growth step back
// afterwards; in mode 2 its index blocks stay in the cache.
int16_t HoldOneRecord(LibraryEngine& e, int16_t mode) {
  e.SetCacheMode(mode);
  e.SetGrowSize(0);
  const int16_t s = Write(e, 1);
  e.SetGrowSize(ZorvikCore::ZorvikFile::kDefaultGrowStep);
  return s;
}

TEST_F(LibraryEngineTest, GrowthThatStopsHalfWayLeavesTheFileAsItWas) {
  DiskDatabase file(SampleDescription(0x60000));
  auto& e = Open<FaultyLibraryEngine>(4, file);
  ASSERT_EQ(status, 0);
  ASSERT_LT(e.GetBaseFree(), kGrowthThreshold);
  const std::vector<uint8_t> bytes = file.Bytes();
  const uint32_t free = e.GetBaseFree();
  // The first writes move index blocks, the last one the header.
  for (int failing : {0, 1, 2, 5}) {
    SCOPED_TRACE(failing);
    e.storage->plan().Fail(StorageOp::kWrite, failing + 1);
    EXPECT_EQ(Write(e, 1), FaultPlan::kIoError);
    EXPECT_EQ(file.Bytes(), bytes);
    EXPECT_EQ(e.GetBaseFree(), free);
  }
  e.storage->plan().Heal();
  ASSERT_EQ(Write(e, 1), 0);
  EXPECT_GT(file.Bytes().size(), bytes.size());
  EXPECT_GE(e.GetBaseFree(), kGrowthThreshold);
  EXPECT_EQ(CloseAndRelease(4), 0);
  // The grown file opens again.
  Open(4, file);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CloseAndRelease(4), 0);
}

// Index blocks that deferred writes keep in the cache survive a growth that
// fails after their write-back.
TEST_F(LibraryEngineTest, FailedGrowthKeepsDeferredIndexBlocks) {
  for (int failing = 0; failing < 8; ++failing) {
    SCOPED_TRACE(failing);
    DiskDatabase file(SampleDescription(0x60000));
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(HoldOneRecord(e, 2), 0);
    e.storage->plan().Fail(StorageOp::kWrite, failing + 1);
    EXPECT_EQ(Write(e, 2), FaultPlan::kIoError);
    e.storage->plan().Heal();
    EXPECT_EQ(CloseAndRelease(4), 0);

    auto& again = Open(4, file);
    ASSERT_EQ(status, 0);
    uint32_t count = 0;
    again.GetNbElem(0, 0, &count);
    EXPECT_EQ(count, 1u);
    std::vector<uint8_t> record = SampleRecord(again, 1);
    EXPECT_EQ(GuardedStatus([&] { return again.ExistKey(0, record.data(), nullptr); }), 0);
    EXPECT_EQ(CloseAndRelease(4), 0);
  }
}

// The codes of the records of file 0, in the order of its first index.
std::vector<uint8_t> Codes(LibraryEngine& e) {
  std::vector<uint8_t> codes;
  std::vector<uint8_t> record(e.GetRecordLen(0));
  ZorvikCore::RECORDPOS pos;
  int32_t end = 0;
  const int16_t s = GuardedStatus([&] {
    for (e.ReadFirst(0, record.data(), &pos, &end); end == 0; e.ReadNext(0, record.data(), &pos, &end))
      codes.push_back(record[3]);
    return 0;
  });
  EXPECT_EQ(s, 0);
  return codes;
}

// Every operation that may need new space grows the file first, exactly when
// it finds less than the threshold free, unless growth is off.
TEST_F(LibraryEngineTest, OperationsThatMayNeedSpaceGrowTheFileFirst) {
  using Op = int16_t (*)(LibraryEngine&, ZorvikCore::RECORDPOS&);
  struct Operation {
    const char* name;
    Op run;
    std::vector<uint8_t> codes;  // the records left
  };
  const Operation write{"write", [](LibraryEngine& e, ZorvikCore::RECORDPOS&) { return Write(e, 2); }, {1, 2}};
  const Operation update{"update",
                         [](LibraryEngine& e, ZorvikCore::RECORDPOS& pos) {
                           return GuardedStatus([&] {
                             std::vector<uint8_t> record = SampleRecord(e, 1);
                             record.back() = 0x5A;
                             uint8_t changed[32];
                             return e.UpdateRecord(0, record.data(), &pos, 0, changed);
                           });
                         },
                         {1}};
  const Operation remove{"delete",
                         [](LibraryEngine& e, ZorvikCore::RECORDPOS& pos) {
                           return GuardedStatus([&] { return e.DeleteRecord(0, &pos, 0); });
                         },
                         {}};
  struct Case {
    const Operation& op;
    uint32_t free, minimum;
    int16_t base_mode;
    bool grows;
  };
  constexpr uint32_t kStep = ZorvikCore::ZorvikFile::kDefaultGrowStep;
  // 5120 free: little, but enough for any of them without growing. A
  // delete of a record without auxiliary data frees space and never grows.
  const Case cases[] = {
      {write, kGrowthThreshold - 1, kStep, 1, true},   {write, kGrowthThreshold, kStep, 1, false},
      {write, 5120, 0, 1, false},                      {write, 5120, kStep, 0, false},
      {update, kGrowthThreshold - 1, kStep, 1, true},  {update, kGrowthThreshold, kStep, 1, false},
      {update, 5120, 0, 1, false},                     {update, 5120, kStep, 0, false},
      {remove, kGrowthThreshold - 1, kStep, 1, false}, {remove, kGrowthThreshold, kStep, 1, false},
      {remove, 5120, 0, 1, false},                     {remove, 5120, kStep, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op.name << " free " << c.free << " minimum " << c.minimum
                                    << " base mode " << c.base_mode);
    DiskDatabase file(SampleDescription(0x60000));
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    ZorvikCore::RECORDPOS pos;
    e.reported_free = 1u << 20;
    ASSERT_EQ(GuardedStatus([&] {
                std::vector<uint8_t> record = SampleRecord(e, 1);
                return e.WriteRecord(0, record.data(), &pos, nullptr, 0);
              }),
              0);
    e.reported_free = c.free;
    e.SetGrowSize(c.minimum);
    e.SetBaseModeOf(c.base_mode);
    const size_t before = file.Bytes().size();
    EXPECT_EQ(c.op.run(e, pos), 0);
    const size_t after = file.Bytes().size();
    if (c.grows) {
      // 5 % of the length or the minimum, up to the next block boundary.
      const uint32_t amount = GrowthAmount(static_cast<uint32_t>(before), c.minimum);
      EXPECT_GT(after, before + amount);
      EXPECT_LE(after, before + amount + 512);
      EXPECT_EQ(after % 512, 0u);
    } else {
      EXPECT_EQ(after, before);
    }
    e.SetBaseModeOf(1);
    EXPECT_EQ(CloseAndRelease(4), 0);
    auto& again = Open(4, file);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Codes(again), c.op.codes);
    EXPECT_EQ(CloseAndRelease(4), 0);
  }
}

// A delete grows the file first only when it removes auxiliary data: on a
// disk that can take no more, a plain record can still be deleted, and one
// with auxiliary data fails with the growth's error and stays.
TEST_F(LibraryEngineTest, ADeleteGrowsOnlyWhenItRemovesAuxiliaryData) {
  struct Case {
    int16_t file;
    bool aux;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{1, true}}) {
    SCOPED_TRACE(testing::Message() << "file " << c.file << (c.aux ? " with auxiliary data" : ""));
    DiskDatabase file(SampleDescription(0x60000));
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    e.reported_free = 1u << 20;
    ZorvikCore::RECORDPOS pos;
    std::vector<uint8_t> record(e.GetRecordLen(c.file), 0);
    record[3] = 1;
    ASSERT_EQ(GuardedStatus([&] { return e.WriteRecord(c.file, record.data(), &pos, nullptr, 0); }), 0);
    if (c.aux) {
      const std::vector<uint8_t> aux(e.GetAuxDataLen(c.file), 0x5A);
      ASSERT_EQ(GuardedStatus([&] {
                  ZorvikCore::ZorvikFile::AuxOf(e).WriteAuxData(c.file, pos.record, aux.data(), true, 0);
                }),
                0);
    }
    // Free space below the threshold, and no 32-bit file can grow by that.
    e.reported_free = kGrowthThreshold - 1;
    e.SetGrowSize(0xFFFFF000);
    const size_t size = file.Bytes().size();
    const int16_t deleted = GuardedStatus([&] { return e.DeleteRecord(c.file, &pos, 0); });
    EXPECT_EQ(file.Bytes().size(), size);
    uint32_t left = 0;
    e.GetNbElem(c.file, c.file == 0 ? 0 : 2, &left);
    if (!c.aux) {
      EXPECT_EQ(deleted, 0);
      EXPECT_EQ(left, 0u);
    } else {
      EXPECT_NE(deleted, 0);
      EXPECT_EQ(left, 1u);
      // With room to grow the same delete grows first and goes through.
      e.SetGrowSize(ZorvikCore::ZorvikFile::kDefaultGrowStep);
      EXPECT_EQ(GuardedStatus([&] { return e.DeleteRecord(c.file, &pos, 0); }), 0);
      EXPECT_GT(file.Bytes().size(), size);
    }
    EXPECT_EQ(CloseAndRelease(4), 0);
  }
}

// A write that fails after the growth it asked for keeps the growth, the
// records already there and the index blocks that deferred writes hold.
TEST_F(LibraryEngineTest, WriteFailingAfterGrowthKeepsDeferredIndexBlocks) {
  int after_growth = 0;
  for (int failing = 0;; ++failing) {
    SCOPED_TRACE(failing);
    ASSERT_LT(failing, 200) << "the write never succeeded";
    DiskDatabase file(SampleDescription(0x60000));
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(HoldOneRecord(e, 2), 0);
    const size_t size = file.Bytes().size();
    e.storage->plan().Fail(StorageOp::kWrite, failing + 1);
    const int16_t s = Write(e, 2);
    e.storage->plan().Heal();
    ASSERT_TRUE(s == 0 || s == FaultPlan::kIoError) << s;
    if (s != 0 && file.Bytes().size() > size) ++after_growth;
    const std::vector<uint8_t> codes = s == 0 ? std::vector<uint8_t>{1, 2} : std::vector<uint8_t>{1};
    EXPECT_EQ(Codes(e), codes);
    // The object goes on as the file is.
    ASSERT_EQ(Write(e, 3), 0);
    EXPECT_EQ(CloseAndRelease(4), 0);

    auto& again = Open(4, file);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> stored = codes;
    stored.push_back(3);
    EXPECT_EQ(Codes(again), stored);
    uint32_t count = 0;
    again.GetNbElem(0, 0, &count);
    EXPECT_EQ(count, stored.size());
    EXPECT_EQ(CloseAndRelease(4), 0);
    if (s == 0) break;
  }
  EXPECT_GT(after_growth, 0) << "no write failed after its growth";
}

// A growth inside a change that is then given back goes with it: the file
// and the engine object are as they were before the change.
// The object's file size goes back with the file's: index blocks are found
// from it, and blocks the change left at the grown positions are forgotten.
TEST_F(LibraryEngineTest, GrowthInsideAChangeThatIsGivenBack) {
  for (int16_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    DiskDatabase file(SampleDescription(0x60000));
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(HoldOneRecord(e, mode), 0);
    const uint32_t free = e.GetBaseFree();
    const size_t size = file.Bytes().size();
    {
      ZorvikCore::ZorvikFile::ChangeScope change(e, true);
      ASSERT_EQ(Write(e, 2), 0);
      ASSERT_GT(file.Bytes().size(), size) << "the write did not grow the file";
    }
    EXPECT_EQ(file.Bytes().size(), size);
    EXPECT_EQ(e.GetBaseFree(), free);
    EXPECT_EQ(Codes(e), std::vector<uint8_t>{1});
    // Nothing of the change is left to be written at the close either.
    e.SetGrowSize(0);
    EXPECT_EQ(Write(e, 3), 0);
    EXPECT_EQ(CloseAndRelease(4), 0);
    EXPECT_EQ(file.Bytes().size(), size);

    auto& again = Open(4, file);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Codes(again), std::vector<uint8_t>({1, 3}));
    EXPECT_EQ(CloseAndRelease(4), 0);
  }
}

TEST_F(LibraryEngineTest, BaseModeZeroNeverGrows) {
  DiskDatabase file(SampleDescription(0x60000));
  auto& e = Open<FaultyLibraryEngine>(4, file);
  ASSERT_EQ(status, 0);
  ASSERT_LT(e.GetBaseFree(), kGrowthThreshold);
  const size_t size = file.Bytes().size();
  e.SetBaseModeOf(0);
  EXPECT_EQ(Write(e, 1), 0);
  EXPECT_EQ(file.Bytes().size(), size);
  e.SetBaseModeOf(1);
  EXPECT_EQ(Write(e, 2), 0);
  EXPECT_GT(file.Bytes().size(), size);
  EXPECT_EQ(CloseAndRelease(4), 0);
}

// --- Deferred index blocks across changes --------------------------------------

// The sample database with room for a few thousand records of file 0, so
// that no write grows it.
testdb::Description RoomySample() {
  testdb::Description d = SampleDescription(0x60000);
  d.min_size = 1u << 20;
  return d;
}

// Record `n` of file 0: unique by its number, with a key of index 1 that
// repeats every 250 records.
std::vector<uint8_t> NumberedRecord(LibraryEngine& e, uint32_t n) {
  std::vector<uint8_t> record(e.GetRecordLen(0), 0);
  StoreU32BE(record.data(), n + 1);
  record[4 + n % 10] = static_cast<uint8_t>(n % 250);
  return record;
}

int16_t WriteNumbered(LibraryEngine& e, uint32_t n) { return WriteToFile0(e, NumberedRecord(e, n)); }

// Every record of file 0 in the order of `index`, as reads return them.
std::vector<std::vector<uint8_t>> ReadAll(LibraryEngine& e, int16_t index) {
  std::vector<std::vector<uint8_t>> all;
  std::vector<uint8_t> record(e.GetRecordLen(0));
  ZorvikCore::RECORDPOS pos;
  int32_t end = 0;
  for (int16_t s = e.ReadFirst(index, record.data(), &pos, &end); s == 0;
       s = e.ReadNext(index, record.data(), &pos, &end))
    all.push_back(record);
  return all;
}

// The index blocks the cache holds dirty, by index and position.
std::set<std::pair<int16_t, uint32_t>> DirtyBlocks(LibraryEngine& e, PAGECACHE& cache) {
  std::set<std::pair<int16_t, uint32_t>> dirty;
  const uint32_t size = e.Header().file_size;
  for (uint32_t back = 512; back <= e.Pages()->Cached().index_area_size; back += 512)
    for (int16_t index = 0; index < 3; ++index)
      if (cache.IsDirty(e.Handle(), index, size - back)) dirty.emplace(index, size - back);
  return dirty;
}

// The file as it is once the cache wrote its dirty blocks: what it holds
// for the database. Reading a cached block only reorders the cache.
std::vector<uint8_t> FileOnceFlushed(LibraryEngine& e, PAGECACHE& cache,
                                     const DiskDatabase& file, IPositionedStorage& storage) {
  std::vector<uint8_t> bytes = file.Bytes();
  for (const auto& [index, position] : DirtyBlocks(e, cache))
    cache.ReadCached(e.Handle(), index, storage, position, bytes.data() + position, 512);
  return bytes;
}

class DeferredBlocksTest : public LibraryEngineTest {
 protected:
  // Reopened without a cache: every index tree passes the walk and holds
  // the records of `numbers`, which read back in key order.
  void ExpectRecordsOnFile(DiskDatabase& file, const std::vector<uint32_t>& numbers);
  // Reads by either index give the records of `numbers` (in any order) and
  // nothing else.
  void ExpectReads(LibraryEngine& e, std::vector<uint32_t> numbers);
};

TEST_F(DeferredBlocksTest, IndexBlocksReachTheFileOnlyWhenFlushed) {
  DiskDatabase file(RoomySample());
  auto& e = Open<FaultyLibraryEngine>(4, file);
  ASSERT_EQ(status, 0);
  e.SetCacheMode(ZorvikCore::kCacheDeferred);
  const uint32_t size = e.Header().file_size;
  constexpr uint32_t kRecords = 300;
  for (uint32_t n = 0; n < kRecords; ++n) ASSERT_EQ(WriteNumbered(e, n), 0) << n;

  const uint32_t area = e.Pages()->Cached().index_area_size;
  ASSERT_GT(area, 4u * 512) << "the writes split blocks";
  const auto index_writes = [&] {
    return std::count_if(e.written.begin(), e.written.end(),
                         [&](uint32_t position) { return position >= size - area; });
  };
  const size_t dirty = DirtyBlocks(e, GetInitContext().cache).size();
  EXPECT_EQ(index_writes(), 0) << "every index block stayed in the cache";
  EXPECT_GT(dirty, 4u);
  // Going to write-through writes each dirty block once.
  e.SetCacheMode(ZorvikCore::kCacheWriteThrough);
  EXPECT_EQ(index_writes(), static_cast<ptrdiff_t>(dirty));
  EXPECT_TRUE(DirtyBlocks(e, GetInitContext().cache).empty());
  EXPECT_EQ(CloseAndRelease(4), 0);
  std::vector<uint32_t> numbers(kRecords);
  std::iota(numbers.begin(), numbers.end(), 0u);
  ExpectRecordsOnFile(file, numbers);
}

// A record write that fails at each of its storage writes in turn, after
// records whose index blocks the cache still defers: the file, the dirty
// blocks and every read stay as they were. In a cache of four entries the
// write evicts, so writes, deferred blocks of earlier writes, and what the
// database holds is compared instead: the file with the dirty blocks laid
// over it.
TEST_F(DeferredBlocksTest, AWriteThatFailsHalfWayChangesNothingReadsOrTheFileShow) {
  struct Case {
    int16_t capacity;
    bool evicts;
  };
  for (const Case c : {Case{150, false}, Case{4, true}}) {
    SCOPED_TRACE(c.capacity);
    PAGECACHE& cache = GetInitContext().cache;
    GetInitContext().cacheBuffers = c.capacity;
    DiskDatabase file(RoomySample());
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    e.SetCacheMode(ZorvikCore::kCacheDeferred);
    ASSERT_EQ(cache.Capacity(), c.capacity);
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n < 200; ++n) {
      ASSERT_EQ(WriteNumbered(e, 2 * n), 0) << n;
      numbers.push_back(2 * n);
    }
    ASSERT_FALSE(DirtyBlocks(e, cache).empty());

    const auto reads_before = std::make_pair(ReadAll(e, 0), ReadAll(e, 1));
    const uint32_t added = 201;
    int failing = 0;
    for (;; ++failing) {
      ASSERT_LT(failing, 100);
      SCOPED_TRACE(failing);
      // The reads left the few entries clean: a write makes some dirty.
      if (c.evicts) {
        numbers.push_back(1001 + 2 * uint32_t(failing));
        ASSERT_EQ(WriteNumbered(e, numbers.back()), 0);
      }
      const std::vector<uint8_t> bytes = file.Bytes();
      const auto dirty = DirtyBlocks(e, cache);
      const std::vector<uint8_t> flushed = FileOnceFlushed(e, cache, file, *e.storage);
      e.storage->plan().Fail(StorageOp::kWrite, failing + 1);
      const int16_t written = WriteNumbered(e, added);
      e.storage->plan().Heal();
      if (written == 0) break;
      ASSERT_EQ(written, FaultPlan::kIoError);
      EXPECT_EQ(FileOnceFlushed(e, cache, file, *e.storage), flushed);
      ExpectReads(e, numbers);
      // Reads before the change may write deferred blocks; without them
      // the file and the cache are as they were to the byte.
      if (c.evicts) continue;
      EXPECT_EQ(file.Bytes(), bytes);
      EXPECT_EQ(DirtyBlocks(e, cache), dirty);
      EXPECT_EQ(ReadAll(e, 0), reads_before.first);
      EXPECT_EQ(ReadAll(e, 1), reads_before.second);
    }
    EXPECT_GE(failing, 3) << "the write had steps to fail at";
    numbers.push_back(added);
    ExpectReads(e, numbers);
    EXPECT_EQ(CloseAndRelease(4), 0);
    ExpectRecordsOnFile(file, numbers);
    // The next case makes the cache again, of its own size.
    EXPECT_EQ(cache.FreePageCache(), 0);
  }
}

// An update that changes both keys and fails at each of its storage writes
// in turn: the file, the blocks the cache defers and every read stay as
// they were, until the write that does not fail.
TEST_F(DeferredBlocksTest, AnUpdateThatFailsHalfWayChangesNothing) {
  for (const int16_t mode : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "cache mode " << mode);
    PAGECACHE& cache = GetInitContext().cache;
    DiskDatabase file(RoomySample());
    auto& e = Open<FaultyLibraryEngine>(4, file);
    ASSERT_EQ(status, 0);
    e.SetCacheMode(mode);
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n < 200; ++n) {
      ASSERT_EQ(WriteNumbered(e, 2 * n), 0) << n;
      numbers.push_back(2 * n);
    }
    // The first record by index 0 moves to the end of both indexes.
    std::vector<uint8_t> record(e.GetRecordLen(0));
    ZorvikCore::RECORDPOS first;
    int32_t end = 0;
    ASSERT_EQ(e.ReadFirst(0, record.data(), &first, &end), 0);
    ASSERT_EQ(record, NumberedRecord(e, 0));
    const std::vector<uint8_t> moved = NumberedRecord(e, 1001);

    int failing = 0;
    for (;; ++failing) {
      ASSERT_LT(failing, 100);
      SCOPED_TRACE(failing);
      const std::vector<uint8_t> bytes = file.Bytes();
      const auto dirty = DirtyBlocks(e, cache);
      e.storage->plan().Fail(StorageOp::kWrite, failing + 1);
      ZorvikCore::RECORDPOS pos = first;
      std::vector<uint8_t> update = moved;
      uint8_t changed[32] = {};
      const int16_t s = GuardedStatus([&] { return e.UpdateRecord(0, update.data(), &pos, 0, changed); });
      e.storage->plan().Heal();
      if (s == 0) break;
      ASSERT_EQ(s, FaultPlan::kIoError);
      EXPECT_EQ(file.Bytes(), bytes);
      EXPECT_EQ(DirtyBlocks(e, cache), dirty);
      ExpectReads(e, numbers);
    }
    EXPECT_GE(failing, mode == 0 ? 3 : 1) << "the update had steps to fail at";
    numbers.front() = 1001;
    ExpectReads(e, numbers);
    EXPECT_EQ(CloseAndRelease(4), 0);
    ExpectRecordsOnFile(file, numbers);
  }
}

void DeferredBlocksTest::ExpectReads(LibraryEngine& e, std::vector<uint32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::vector<uint8_t>> records;
  for (const uint32_t n : numbers) records.push_back(NumberedRecord(e, n));
  EXPECT_EQ(ReadAll(e, 0), records);
  // The second index orders equal keys its own way.
  auto by_second = ReadAll(e, 1);
  std::sort(by_second.begin(), by_second.end());
  std::sort(records.begin(), records.end());
  EXPECT_EQ(by_second, records);
}

void DeferredBlocksTest::ExpectRecordsOnFile(DiskDatabase& file, const std::vector<uint32_t>& numbers) {
  const auto count = static_cast<uint32_t>(numbers.size());
  auto& e = Open(4, file);
  ASSERT_EQ(status, 0);
  using ZorvikCore::ZorvikFile::TreeOf;
  for (int16_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    uint32_t walked = 0;
    EXPECT_EQ(GuardedStatus([&] {
                walked = TreeOf(e).WalkIndexTree(index, TreeOf(e).RootPosition(index),
                                                 e.Pages()->Cached().index_area_size);
              }),
              0);
    EXPECT_EQ(walked, index < 2 ? count : 0u);
  }
  ExpectReads(e, numbers);
  EXPECT_EQ(CloseAndRelease(4), 0);
}

}  // namespace
