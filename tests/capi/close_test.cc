// ZV_Ferme when a step before the close of the file's handle fails: the
// database stays open under its handle, still counted in and usable, and a
// later ZV_Ferme finishes the close, with the user count on the disk and no
// log left.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "engine/wal_place.h"
#include "library_fixture.h"
#include "tests/engine/crash_workload.h"
#include "tests/engine/disk_database.h"
#include "tests/engine/wal_places.h"
#include "tests/fault_storage.h"

namespace {

using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::StorageOp;
using ZorvikCore::IPositionedStorage;

// The log beside the file, its storage on a fault plan.
class PlannedWalPlace final : public ZorvikCore::IWalPlace {
 public:
  PlannedWalPlace(const std::string& path, std::shared_ptr<FaultPlan> plan) : place_(path), plan_(std::move(plan)) {}
  std::unique_ptr<IPositionedStorage> OpenExisting() override { return place_.OpenExisting(); }
  // Only a log made here goes through the plan. One found by OpenExisting keeps its plain storage,
  // so planned failures reach just the log the engine creates for itself. A null from the real
  // place is passed on unwrapped.
  std::unique_ptr<IPositionedStorage> Create() override {
    std::unique_ptr<IPositionedStorage> log = place_.Create();
    if (!log) return nullptr;
    return std::make_unique<FaultPlanStorage>(std::move(log), plan_);
  }
  void Remove() override { place_.Remove(); }
  void SetAside() override { place_.SetAside(); }

 private:
  ZorvikCore::FileWalPlace place_;
  std::shared_ptr<FaultPlan> plan_;
};

// The library's engine on the file, whose log (or, written directly, the
// file itself) can be made to fail.
class FaultyCloseEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  // Static, because MakeBaseEntry builds the engine from its type alone and leaves no room for
  // further arguments. Both values are set anew for each case, before the engine is made and
  // opened.
  static inline bool direct = false;
  static inline std::shared_ptr<FaultPlan> plan;

 protected:
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    auto file = LibraryEngine::MakeDossierStorage(handle);
    if (!direct) return file;
    return std::make_unique<FaultPlanStorage>(std::move(file), plan);
  }
  // The counterpart of MakeDossierStorage: the plan is on exactly one storage, the file when there
  // is no log, the log otherwise.
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override {
    if (direct) return std::make_unique<testdb::NoWalPlace>();
    return std::make_unique<PlannedWalPlace>(GetBasePath().path, plan);
  }
};

class CloseTest : public testlib::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(ZV_Init(nullptr, 1, 150, "lib", 0x30001), 0);
  }
  void TearDown() override {
    ZV_End();
    LibraryTest::TearDown();
  }
};

TEST_F(CloseTest, AFailedCloseKeepsTheDatabaseOpenUnderItsHandle) {
  struct Case {
    const char* what;
    bool direct;
    StorageOp op;
  };
  for (const Case c : {Case{"the log's flush", false, StorageOp::kFlush},
                       Case{"the log's record", false, StorageOp::kWrite},
                       Case{"the user count written directly", true, StorageOp::kWrite},
                       Case{"the file's flush, written directly", true, StorageOp::kFlush}}) {
    SCOPED_TRACE(c.what);
    testdb::DiskDatabase disk(recordtest::RecordDescription(0x60000));
    FaultyCloseEngine::direct = c.direct;
    FaultyCloseEngine::plan = std::make_shared<FaultPlan>();
    constexpr int16_t kHandle = 5;
    // The entry is placed by hand instead of through ZV_Ouvre so that the table holds this engine
    // class; ZV_Ferme then finds it by its handle like any other.
    GetOpenBaseTable().Place(kHandle, MakeBaseEntry<FaultyCloseEngine>(kHandle, GetInitContext()));
    auto& e = static_cast<FaultyCloseEngine&>(GetBaseObject(kHandle));
    const ZorvikCore::PATHREF ref = disk.Ref();
    ASSERT_EQ(e.OpenBase(&ref, 1), 0);
    e.LeaveCall();
    e.SetCacheMode(1);
    crashtest::Runner run(e);
    for (int n = 0; n < 20; ++n) ASSERT_EQ(run.Run(n), 0);

    // Armed only after the open and the 20 calls, so the first operation of this kind to fail
    // belongs to the close. The failure repeats until Heal, so trying again inside the close
    // cannot hide it.
    FaultyCloseEngine::plan->Fail(c.op, 1, testdb::FaultRepeat::kFromThenOn);
    EXPECT_EQ(ZV_Ferme(kHandle), FaultPlan::kIoError);
    // An assertion that stops the test: the table entry owns the engine, so once it is released
    // the reference e used below would dangle.
    ASSERT_TRUE(GetOpenBaseTable().IsUsed(kHandle));
    EXPECT_TRUE(e.IsOpen());
    EXPECT_EQ(e.Pages()->GetUserCount(), 1);
    EXPECT_TRUE(crashtest::HoldsAcknowledged(e, 20));
    FaultyCloseEngine::plan->Heal();
    // Call number 20 is the 21st, which shows that the database still takes writes after the
    // failed close.
    ASSERT_EQ(run.Run(20), 0);
    EXPECT_EQ(ZV_Ferme(kHandle), 0);
    EXPECT_FALSE(GetOpenBaseTable().IsUsed(kHandle));
    // Read from the disk, since the engine is gone by now; the single user of the open has been
    // taken off again.
    EXPECT_EQ(disk.UserCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(ZorvikCore::FileWalPlace::LogPath(disk.path())));
  }
}

}  // namespace
