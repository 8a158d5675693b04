// Opening and closing database files of every version through the local
// engine, damaged files, failures injected at every step of an open, and
// the cache mode.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/file_storage.h"
#include "foundation/guarded.h"
#include "tests/engine/damaged_files.h"
#include "tests/engine/disk_database.h"
#include "tests/fault_storage.h"

namespace {

using namespace ZorvikCore;
using ZorvikFile::CZVLOCAL;
using testdb::DiskDatabase;
using testdb::EngineOn;
using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::SampleDescription;
using testdb::StorageOp;

// Nothing of an open is left on an object whose open failed or was closed.
void ExpectClosed(CZVLOCAL& e) {
  EXPECT_FALSE(e.IsOpen());
  EXPECT_EQ(e.Pages(), nullptr);
  EXPECT_EQ(e.Tree(), nullptr);
  EXPECT_EQ(e.Records(), nullptr);
  EXPECT_EQ(e.Header().file_count, 0);
  EXPECT_EQ(e.GetSaveSize(), 0u);
  EXPECT_FALSE(e.HasSites() || e.HasSubscriptions() || e.HasBaseLinks() || e.HasSyncCounters());
  EXPECT_EQ(e.BusyCount(), 0);
  EXPECT_EQ(e.GetBaseMode(), 0);
}

class EveryVersion : public testing::TestWithParam<uint32_t> {};

TEST_P(EveryVersion, OpensInEachModeAndClosesLeavingTheFileAsItWas) {
  const uint32_t v = GetParam();
  DiskDatabase file(SampleDescription(v));
  const std::vector<uint8_t> before = file.Bytes();
  for (int16_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    auto e = EngineOn(file);
    ASSERT_EQ(e->OpenBase(mode), 0);
    EXPECT_TRUE(e->IsOpen());
    EXPECT_EQ(e->BusyCount(), 1);  // the opener's bracket
    EXPECT_EQ(e->GetBaseMode(), mode == 0 ? 0 : 1);
    EXPECT_EQ(e->IsSharedMode(), mode == 0);
    EXPECT_EQ(e->GetGrowSize(), ZorvikFile::kDefaultGrowStep);
    EXPECT_EQ(file.UserCount(), 1);
    EXPECT_EQ(file.StoredMode(), mode == 0 ? 0 : 1);
    EXPECT_EQ(e->GetStoredOpenMode(), mode == 0 ? 0 : 1);

    const auto& d = file.db().description();
    EXPECT_EQ(e->Header().version, v);
    EXPECT_EQ(e->Header().file_count, d.files.size());
    EXPECT_EQ(e->Header().index_count, d.indexes.size());
    EXPECT_EQ(e->GetRecordLen(1), d.files[1].record_length);
    EXPECT_EQ(e->HasSites(), v >= 0x60000);
    EXPECT_EQ(e->HasSyncCounters(), v >= 0x60000);
    EXPECT_EQ(e->HasBaseLinks(), v >= 0x40000);
    for (int16_t i = 0; i < e->Header().index_count; ++i)
      EXPECT_EQ(e->Tree()->WalkIndexTree(i, e->Tree()->RootPosition(i), e->IndexBlockLimit(i)), 0u);
    e->LeaveCall();
    EXPECT_EQ(e->CloseBase(), 0);
    ExpectClosed(*e);
    EXPECT_EQ(file.Bytes(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryVersion, testing::ValuesIn(testdb::kAllVersions),
                         [](const auto& info) { return "V" + std::to_string(info.param >> 16) + "_" +
                                                       std::to_string(info.param & 0xFFFF); });

TEST(OpenBase, DamagedFilesAreRefusedAndLeftUnchanged) {
  for (const testdb::DamagedFile& c : testdb::kDamagedFiles) {
    SCOPED_TRACE(c.name);
    DiskDatabase file(SampleDescription(c.version));
    c.damage(file.db());
    file.Save();
    const std::vector<uint8_t> before = file.Bytes();
    auto e = EngineOn(file);
    EXPECT_EQ(e->OpenBase(ZorvikCore::kOpenShared), c.code);
    ExpectClosed(*e);
    EXPECT_EQ(file.Bytes(), before);
    // The handle went with the failure: an exclusive open is possible.
    auto other = EngineOn(file);
    EXPECT_EQ(other->OpenBase(ZorvikCore::kOpenExclusive), c.code);
  }
}

// An engine whose implementation manager knows an older interface.
struct OlderManagerEngine : CZVLOCAL {
  using CZVLOCAL::CZVLOCAL;
  uint32_t ManagerInterfaceVersion() const override { return 0x60001; }
};

TEST(OpenBase, TheNewestVersionNeedsAManagerThatKnowsIt) {
  DiskDatabase newest(SampleDescription(0x70000));
  EXPECT_EQ(EngineOn<OlderManagerEngine>(newest)->OpenBase(ZorvikCore::kOpenShared), kErrBadVersion);
  EXPECT_EQ(newest.UserCount(), 0);
  DiskDatabase older(SampleDescription(0x60000));
  auto e = EngineOn<OlderManagerEngine>(older);
  EXPECT_EQ(e->OpenBase(ZorvikCore::kOpenShared), 0);
  e->LeaveCall();
  EXPECT_EQ(e->CloseBase(), 0);
}

TEST(OpenBase, BadCallsChangeNothing) {
  DiskDatabase file(SampleDescription(0x60000));
  auto e = EngineOn(file);
  EXPECT_EQ(e->OpenBase(3), -3087);
  EXPECT_EQ(e->OpenBase(-1), -3087);
  EXPECT_EQ(GuardedStatus([&] { e->GetStoredOpenMode(); }), kErrUnavailable);
  EXPECT_EQ(e->CloseBase(), 0);
  ExpectClosed(*e);

  ASSERT_EQ(e->OpenBase(ZorvikCore::kOpenShared), 0);
  // A second open of the same object keeps the first.
  EXPECT_EQ(e->OpenBase(ZorvikCore::kOpenShared), kErrAlreadyOpen);
  EXPECT_TRUE(e->IsOpen());
  EXPECT_EQ(file.UserCount(), 1);
  e->LeaveCall();
  EXPECT_EQ(e->CloseBase(), 0);
  EXPECT_EQ(file.UserCount(), 0);

  DiskDatabase gone(SampleDescription(0x60000));
  auto missing = EngineOn(gone);
  std::filesystem::remove(gone.path());
  EXPECT_EQ(missing->OpenBase(ZorvikCore::kOpenShared), -3002);
  ExpectClosed(*missing);
}

TEST(OpenBase, TheDestructorClosesAForgottenOpen) {
  DiskDatabase file(SampleDescription(0x60000));
  const std::vector<uint8_t> before = file.Bytes();
  {
    auto e = EngineOn(file);
    ASSERT_EQ(e->OpenBase(ZorvikCore::kOpenExclusive), 0);
  }
  EXPECT_EQ(file.Bytes(), before);
  auto again = EngineOn(file);
  EXPECT_EQ(again->OpenBase(ZorvikCore::kOpenExclusive), 0);
}

// --- Failures injected at each transfer of an open -------------------------

struct FaultyEngine : CZVLOCAL {
  using CZVLOCAL::CZVLOCAL;
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    return std::make_unique<FaultPlanStorage>(CZVLOCAL::MakeDossierStorage(handle), plan);
  }
  std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>();
};

class OpenFaults : public testing::TestWithParam<std::pair<uint32_t, int16_t>> {};

TEST_P(OpenFaults, AFailureAnywhereLeavesTheFileAsItWas) {
  const auto [version, mode] = GetParam();
  DiskDatabase file(SampleDescription(version));
  const std::vector<uint8_t> before = file.Bytes();
  // How many transfers a good open makes.
  int reads = 0, writes = 0;
  {
    auto e = EngineOn<FaultyEngine>(file);
    ASSERT_EQ(e->OpenBase(mode), 0);
    reads = e->plan->Count(StorageOp::kRead);
    writes = e->plan->Count(StorageOp::kWrite);
  }
  ASSERT_GT(writes, 0);
  // The n-th call of a kind fails (1 = the first).
  std::vector<std::pair<StorageOp, int>> faults;
  for (int n = 1; n <= reads; ++n) faults.emplace_back(StorageOp::kRead, n);
  for (int n = 1; n <= writes; ++n) faults.emplace_back(StorageOp::kWrite, n);
  faults.emplace_back(StorageOp::kFlush, 1);
  for (const auto& [op, n] : faults) {
    SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(op) << " number " << n);
    auto e = EngineOn<FaultyEngine>(file);
    e->plan->Fail(op, n);
    EXPECT_EQ(e->OpenBase(mode), FaultPlan::kIoError);
    ExpectClosed(*e);
    EXPECT_EQ(file.Bytes(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OpenFaults,
                         testing::Values(std::pair<uint32_t, int16_t>{0x60000, 0},
                                         std::pair<uint32_t, int16_t>{0x60000, 1},
                                         std::pair<uint32_t, int16_t>{0x30000, 2},
                                         std::pair<uint32_t, int16_t>{0x70000, 1}));

// --- Cache mode ------------------------------------------------------------

// What each change of mode would write back or make is the cache's rule
// (the library's is tested with its cache); the engine hands every change
// over with the mode it holds and keeps the mode the cache leaves.
struct RecordingCache : CountingBlockCache {
  void SetCacheMode(const void* base, int16_t& mode, int16_t to) override {
    calls.push_back(std::to_string(mode) + ">" + std::to_string(to));
    EXPECT_EQ(base, expected_base);
    // A write-back that fails leaves the mode.
    if (fail) Raise(FaultPlan::kIoError);
    mode = to;
  }
  void DropBase(const void* base, DropRule rule) override {
    calls.push_back(rule == DropRule::kFreeAll ? "drop at close" : "drop");
    EXPECT_EQ(base, expected_base);
  }
  std::vector<std::string> calls;
  const void* expected_base = nullptr;
  bool fail = false;
};

TEST(CacheMode, EachChangeGoesToTheCacheWithTheModeHeld) {
  DiskDatabase file(SampleDescription(0x60000));
  RecordingCache cache;
  CZVLOCAL e(3, nullptr, &cache);
  cache.expected_base = &e;
  const PATHREF ref = file.Ref();
  e.SetBasePath(&ref);
  const struct {
    int16_t mode;
    std::vector<std::string> calls;
  } steps[] = {
      {0, {"0>0"}},
      {1, {"0>1"}},
      {1, {"1>1"}},
      {2, {"1>2"}},
      {1, {"2>1"}},
      {0, {"1>0"}},
      {2, {"0>2"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.mode);
    cache.calls.clear();
    e.SetCacheMode(s.mode);
    EXPECT_EQ(cache.calls, s.calls);
    EXPECT_EQ(e.CacheMode(), s.mode);
  }
  // The page layer takes the mode at open and follows it after.
  ASSERT_EQ(e.OpenBase(ZorvikCore::kOpenShared), 0);
  EXPECT_EQ(e.Pages()->CacheMode(), kCacheDeferred);
  e.SetCacheMode(ZorvikCore::kCacheWriteThrough);
  EXPECT_EQ(e.Pages()->CacheMode(), kCacheWriteThrough);
  // A change the cache fails is kept by neither.
  cache.fail = true;
  EXPECT_EQ(GuardedStatus([&] { e.SetCacheMode(ZorvikCore::kCacheDeferred); }), FaultPlan::kIoError);
  EXPECT_EQ(e.CacheMode(), 1);
  EXPECT_EQ(e.Pages()->CacheMode(), kCacheWriteThrough);
  cache.fail = false;
  // A mode outside 0 to 2 is refused before the cache hears of it.
  cache.calls.clear();
  EXPECT_EQ(GuardedStatus([&] { e.SetCacheMode(3); }), -3087);
  EXPECT_EQ(GuardedStatus([&] { e.SetCacheMode(-1); }), -3087);
  EXPECT_TRUE(cache.calls.empty());
  e.LeaveCall();
  cache.calls.clear();
  EXPECT_EQ(e.CloseBase(), 0);
  // Written back, refused blocks kept; then, the close going on, forgotten.
  EXPECT_EQ(cache.calls, (std::vector<std::string>{"drop", "drop at close"}));
}

}  // namespace
