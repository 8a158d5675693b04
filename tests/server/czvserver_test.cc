// The server's engine object: its tables after an open, its close, and the
// mutexes behind its lock hooks.
#include "server/czvserver.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/index_cache.h"
#include "tests/engine/record_fixture.h"
#include "tests/fault_storage.h"

namespace {

using namespace ZorvikCore;
using ZorvikServer::CZVSERVER;

// The record fixture's file `files` times (the engine refuses a database of
// no file at its open).
testdb::Description FilesDescription(size_t files) {
  testdb::Description d = recordtest::RecordDescription(0x60000, 1 << 20);
  d.files.resize(files, d.files[0]);
  d.aux.resize(files);
  return d;
}

struct ServerEngineTest : ::testing::Test {
  ZorvikFile::CINDEXCACHE cache;
  void SetUp() override { cache.SetCapacity(100); }
};

class ServerEngineOnFiles : public ServerEngineTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ServerEngineOnFiles, AnOpenSizesTheTablesToTheDatabase) {
  testdb::DiskDatabase file(FilesDescription(GetParam()));
  auto engine = testdb::OpenEngineAt<CZVSERVER>(file.path(), &cache, 0);
  ASSERT_TRUE(engine->IsOpen());
  EXPECT_EQ(engine->SessionCount(), 1);
  ASSERT_EQ(engine->FileLocks().size(), GetParam());
  for (const ZorvikServer::FILELOCKSTATE& f : engine->FileLocks()) {
    EXPECT_EQ(f.sh_count + f.ex_count + f.mo_count + f.dl_count, 0);
    for (int16_t link : {f.sh_holders, f.sh_waiters, f.ex_holders, f.ex_waiters, f.mo_holders, f.dl_holders})
      EXPECT_EQ(link, -1);
  }
  ASSERT_EQ(engine->VracLocks().size(), 255u);
  for (const ZorvikServer::VRACLOCK& v : engine->VracLocks()) {
    EXPECT_EQ(v.holder, 0xFFFF);
    EXPECT_EQ(v.count, 0);
  }
  const ZorvikServer::BASELOCKSTATE& b = engine->BaseLock();
  EXPECT_EQ(b.sh_count + b.ex_count, 0);
  for (int16_t link : {b.sh_holders, b.sh_waiters, b.ex_holders, b.ex_waiters}) EXPECT_EQ(link, -1);
  EXPECT_TRUE(engine->RecordLocks().empty());
  EXPECT_TRUE(engine->MessageQueue().empty());
  EXPECT_GE(engine->MessageQueue().capacity(), 100u);
  EXPECT_EQ(engine->MessageSequence(), 0u);
  EXPECT_EQ(engine->GetBaseMode(), 1);
  EXPECT_EQ(engine->CloseBase(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ServerEngineOnFiles, ::testing::Values(1, 3));

struct FailingServerEngine : CZVSERVER {
  using CZVSERVER::CZVSERVER;
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    return std::make_unique<testdb::FaultPlanStorage>(CZVSERVER::MakeDossierStorage(handle), plan);
  }
  std::shared_ptr<testdb::FaultPlan> plan = std::make_shared<testdb::FaultPlan>();
};

TEST_F(ServerEngineTest, AFailingCloseIsReturnedAsItsCode) {
  testdb::DiskDatabase file(FilesDescription(1));
  auto engine = testdb::OpenEngineAt<FailingServerEngine>(file.path(), &cache, 2);
  for (uint32_t i = 0; i < 200; ++i) {
    recordtest::Record r = recordtest::MakeRecord(i * 31 + 1, static_cast<uint16_t>(i % 5), 0, "x", 1);
    RECORDPOS pos;
    ASSERT_EQ(GuardedStatus([&] { return engine->WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
  }
  engine->plan->Fail(testdb::StorageOp::kWrite, 1, testdb::FaultRepeat::kFromThenOn);
  EXPECT_EQ(engine->CloseBase(), testdb::FaultPlan::kIoError);
  // Refused before the file's close: the database stays open, for a later
  // close to finish.
  EXPECT_TRUE(engine->IsOpen());
  engine->plan->Heal();
  EXPECT_EQ(engine->CloseBase(), 0);
  EXPECT_FALSE(engine->IsOpen());
}

TEST_F(ServerEngineTest, AFailedOpenLeavesTheTablesEmpty) {
  testdb::DiskDatabase file(FilesDescription(1));
  auto engine = testdb::EngineOn<CZVSERVER>(file);
  EXPECT_EQ(engine->OpenBase(7), -3087);  // no such mode
  EXPECT_FALSE(engine->IsOpen());
  EXPECT_TRUE(engine->VracLocks().empty());
  EXPECT_EQ(engine->SessionCount(), 0);
}

}  // namespace
