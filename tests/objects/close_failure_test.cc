// A close whose storage fails: the database object stays open under its
// handle without its child objects, and a later Close, or the destructor,
// finishes it.
#include <gtest/gtest.h>

#include <memory>

#include "capi/library_engine.h"
#include "capi/library_entry.h"
#include "capi/zv_acces.h"
#include "objects_fixture.h"
#include "tests/engine/wal_places.h"
#include "tests/fault_storage.h"

namespace {

using namespace objtest;
using testdb::FaultPlan;
using testdb::StorageOp;

// The library's engine writing its file directly through a fault plan.
class FailingFileEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  static inline std::shared_ptr<FaultPlan> plan;

 protected:
  std::unique_ptr<ZorvikCore::IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    return std::make_unique<testdb::FaultPlanStorage>(LibraryEngine::MakeDossierStorage(handle), plan);
  }
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override {
    return std::make_unique<testdb::NoWalPlace>();
  }
};

BaseEntry MakeFailingEntry(int16_t handle) {
  return MakeBaseEntry<FailingFileEngine>(handle, GetInitContext());
}

class CloseFailureTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    FailingFileEngine::plan = std::make_shared<FaultPlan>();
    SetLibraryEntryMaker(MakeFailingEntry);
  }
  void TearDown() override {
    SetLibraryEntryMaker(nullptr);
    ObjectsTest::TearDown();
  }
  void WriteSome(CZVDATABASE& db) {
    for (int32_t code = 1; code <= 10; ++code) {
      std::array<uint8_t, 16> r{};
      std::memcpy(r.data(), &code, 4);
      ASSERT_EQ(ZV_Acces(db.GetRef(), 2, 0, r.data()), 0);
    }
  }
};

TEST_F(CloseFailureTest, AFailedCloseLeavesTheDatabaseOpenForALaterOne) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  WriteSome(db);
  const int16_t handle = db.GetRef();
  Recorder recorder;
  db.Attach(&recorder);
  FailingFileEngine::plan->Fail(StorageOp::kFlush, 1, testdb::FaultRepeat::kFromThenOn);
  db.Close();  // never raises
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.GetRef(), handle);
  EXPECT_EQ(OpenCount(), 1);
  EXPECT_THROW(db.GetVrac(0), std::out_of_range) << "the child objects went before the close";
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].code, 11);
  // Still the sink of its engine: what the engine reports reaches it.
  SendLibraryNotification(GetBaseObject(handle), false, 40, 0, 0, 0, 0, 0);
  ASSERT_EQ(recorder.heard.size(), 2u);
  EXPECT_EQ(recorder.heard[1].code, 40);

  FailingFileEngine::plan->Heal();
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(OpenCount(), 0);
  EXPECT_EQ(recorder.heard.size(), 3u);
}

TEST_F(CloseFailureTest, TheDestructorTriesAgain) {
  {
    CZVDATABASE db(&factory);
    OpenShop(db);
    WriteSome(db);
    FailingFileEngine::plan->Fail(StorageOp::kFlush, 1, testdb::FaultRepeat::kFromThenOn);
    db.Close();
    ASSERT_TRUE(db.IsOpen());
    FailingFileEngine::plan->Heal();
  }
  EXPECT_EQ(OpenCount(), 0);
  // The file is whole: it opens again with every record.
  CZVDATABASE again(&factory);
  OpenShop(again);
  int32_t records = 0;
  ASSERT_EQ(ZV_GetNbElem(again.GetRef(), 0, 0, &records), 0);
  EXPECT_EQ(records, 10);
}

// A destructor whose close fails too leaves the database to ZV_End, and the
// engine no longer reports to the object that is gone.
TEST_F(CloseFailureTest, ADestructorWhoseCloseFailsLeavesNoDanglingSink) {
  int16_t handle = -1;
  {
    CZVDATABASE db(&factory);
    OpenShop(db);
    WriteSome(db);
    handle = db.GetRef();
    FailingFileEngine::plan->Fail(StorageOp::kFlush, 1, testdb::FaultRepeat::kFromThenOn);
  }
  ASSERT_EQ(OpenCount(), 1);
  SendLibraryNotification(GetBaseObject(handle), false, 40, 0, 0, 0, 0, 0);
  FailingFileEngine::plan->Heal();
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

}  // namespace
