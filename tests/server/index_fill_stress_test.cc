// A fill of 100 000 records over one session while another session deletes
// some of them: every record left is offered once, in order, and the new
// index holds exactly the accepted records that are left.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "engine/tree_report.h"
#include "env_scope.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"
#include "index_fill_client.h"
#include "record_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kRecords = 20000;  // the race checks slow every step
#else
constexpr uint32_t kRecords = 100000;
#endif
constexpr uint32_t kNew = 0x30000;

bool Deleted(uint32_t key) { return key % 7 == 0; }
bool Accepted(uint32_t key) { return key % 3 != 0; }

class FillUnderDeletes : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The database in memory where there is such a folder: its records are
    // written one flush each.
    if (std::filesystem::is_directory("/dev/shm")) {
      std::string pattern = "/dev/shm/zvfill.XXXXXX";
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
      memory_ = pattern;
      env_.Set("TMPDIR", memory_);
    }
    RecordService::Options options;
    options.min_size = 32 << 20;
    service_ = std::make_unique<RecordService>(Root(), options);
    env_.Restore();
  }
  void TearDown() override {
    service_.reset();
    if (!memory_.empty()) std::filesystem::remove_all(memory_);
    ScratchDir::TearDown();
  }
  EnvScope env_;
  std::string memory_;
  std::unique_ptr<RecordService> service_;
};

TEST_P(FillUnderDeletes, EveryRecordLeftIsOfferedOnceAndTheAcceptedAreKept) {
  auto& db = service_->db();
  std::vector<uint32_t> records(kRecords + 1);
  for (uint32_t k = 1; k <= kRecords; ++k) {
    const std::string r = Small(k);
    ZorvikCore::RECORDPOS pos;
    const ZorvikCore::GUID site;
    ASSERT_EQ(GuardedStatus([&] { db.WriteRecord(0, const_cast<char*>(r.data()), &pos, &site, 0); }), 0);
    records[k] = pos.record;
  }
  TestClient filler = service_->Open(GetParam(), kNew);
  TestClient deleter = service_->Open(GetParam(), kNew);
  ASSERT_TRUE(filler.Connected() && deleter.Connected());

  std::vector<uint32_t> doomed;
  for (uint32_t k = 1; k <= kRecords; ++k)
    if (Deleted(k)) doomed.push_back(k);
  std::shuffle(doomed.begin(), doomed.end(), std::mt19937(28));
  std::atomic<int> refused{0};
  std::thread deletes([&] {
    // A failure ends the deletes: the next would wait on a stream out of step.
    for (uint32_t k : doomed)
      if (DeleteRecordAt(deleter, 0, 0, records[k]) != 0 && ++refused) break;
  });

  FillClient fill(filler, kNew);
  std::vector<uint32_t> offered;
  std::optional<FillFrame> f = fill.Start(0, 0, 0, 0, true, {{0, 4, 20}});
  while (f && !f->over && offered.size() <= kRecords) {
    ASSERT_EQ(f->record.size(), kSmallLength);
    const uint32_t key = BigU32(f->record.data());
    offered.push_back(key);
    f = fill.Step(Accepted(key));
  }
  deletes.join();
  ASSERT_TRUE(f.has_value()) << "status " << fill.status();
  EXPECT_EQ(refused.load(), 0);

  // In order, each once, every record that was never deleted among them.
  EXPECT_TRUE(std::adjacent_find(offered.begin(), offered.end(), std::greater_equal<>()) == offered.end());
  size_t kept_offered = 0;
  for (uint32_t k : offered) kept_offered += Deleted(k) ? 0 : 1;
  EXPECT_EQ(kept_offered, kRecords - doomed.size());

  // The new index: the accepted records left, in key order; stale entries
  // of records deleted after their entry was made are skipped by reads.
  std::vector<uint32_t> expected;
  for (uint32_t k = 1; k <= kRecords; ++k)
    if (Accepted(k) && !Deleted(k)) expected.push_back(k);
  // Read here under the temporary objects' mutex, which the session's close
  // takes before it disposes of the index.
  db.LockTempObjects();
  const ScopeExit unlock([&db] { db.UnlockTempObjects(); });
  std::vector<uint32_t> found;
  std::vector<uint8_t> record(kSmallLength);
  ZorvikCore::RECORDPOS pos;
  int32_t end = 0;
  ASSERT_EQ(GuardedStatus([&] { db.ReadFirst(fill.index(), record.data(), &pos, &end); }), 0);
  while (end == 0) {
    found.push_back(BigU32(record.data()));
    ASSERT_EQ(GuardedStatus([&] { db.ReadNext(fill.index(), record.data(), &pos, &end); }), 0);
  }
  EXPECT_EQ(found, expected);
  for (int16_t index : {int16_t{0}, int16_t{1}, fill.index()}) {
    ZorvikCore::TreeReport report;
    db.CheckIndexTree(index, report);
    EXPECT_TRUE(report.Clean()) << "index " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, FillUnderDeletes, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
