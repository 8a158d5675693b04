// Writes of sessions at once over real sockets, the database's log on the
// fault-plan storage with flushes that take their time: the writes share
// the log's flushes, each reply comes once its own write is on the disk,
// and a failed flush fails every write it carried.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/wal_place.h"
#include "record_service.h"
#include "scratch_dir.h"
#include "tests/fault_storage.h"

namespace {

using namespace zvtest;
using testdb::FaultPlan;
using testdb::StorageOp;

constexpr uint16_t kFile = 1, kIndex = 2;  // 116-byte records, unique by their first 16 bytes

// The plan of the database's log, and the mutex every call of the log and
// the test's look at the plan take.
struct LogPlan {
  FaultPlan plan;
  std::mutex mutex;
  int Flushes() {
    std::lock_guard lock(mutex);
    return plan.Count(StorageOp::kFlush);
  }
};

// The log on the plan, each flush 2 ms long; like a file it takes writes
// while a flush is under way.
class PlannedLog final : public ZorvikCore::IPositionedStorage {
 public:
  PlannedLog(std::unique_ptr<ZorvikCore::IPositionedStorage> log, std::shared_ptr<LogPlan> plan)
      : plan_(std::move(plan)),
        inner_(std::move(log), std::shared_ptr<FaultPlan>(plan_, &plan_->plan)) {}
  uint32_t ReadAt(uint32_t p, void* b, uint32_t n) override {
    std::lock_guard lock(plan_->mutex);
    return inner_.ReadAt(p, b, n);
  }
  void WriteAt(uint32_t p, const void* d, uint32_t n) override {
    std::lock_guard lock(plan_->mutex);
    inner_.WriteAt(p, d, n);
  }
  uint32_t Size() override {
    std::lock_guard lock(plan_->mutex);
    return inner_.Size();
  }
  void Grow(uint32_t size) override {
    std::lock_guard lock(plan_->mutex);
    inner_.Grow(size);
  }
  void Flush() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(plan_->mutex);
    inner_.Flush();
  }

 private:
  std::shared_ptr<LogPlan> plan_;
  testdb::FaultPlanStorage inner_;
};

class PlannedLogPlace final : public ZorvikCore::IWalPlace {
 public:
  PlannedLogPlace(std::unique_ptr<ZorvikCore::IWalPlace> inner, std::shared_ptr<LogPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}
  std::unique_ptr<ZorvikCore::IPositionedStorage> OpenExisting() override { return inner_->OpenExisting(); }
  std::unique_ptr<ZorvikCore::IPositionedStorage> Create() override {
    std::unique_ptr<ZorvikCore::IPositionedStorage> log = inner_->Create();
    if (!log) return log;
    return std::make_unique<PlannedLog>(std::move(log), plan_);
  }
  void Remove() override { inner_->Remove(); }
  void SetAside() override { inner_->SetAside(); }

 private:
  std::unique_ptr<ZorvikCore::IWalPlace> inner_;
  std::shared_ptr<LogPlan> plan_;
};

class PlannedLogServer final : public LockServer {
 public:
  explicit PlannedLogServer(std::shared_ptr<LogPlan> plan) : LockServer(3, nullptr), plan_(std::move(plan)) {}

 protected:
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override {
    return std::make_unique<PlannedLogPlace>(LockServer::MakeWalPlace(), plan_);
  }

 private:
  std::shared_ptr<LogPlan> plan_;
};

class GroupCommit : public ScratchDir {
 protected:
  static constexpr int kSessions = 16;

  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<RecordService>(Root(), RecordService::Options{},
                                               [this] { return std::make_unique<PlannedLogServer>(plan_); });
    for (int s = 0; s < kSessions; ++s) {
      clients_.push_back(service_->Open(s % 2 ? Transport::kTcp : Transport::kLocal, 0x30000));
      ASSERT_TRUE(clients_.back().Connected());
    }
  }
  void TearDown() override {
    clients_.clear();
    service_.reset();
    ScratchDir::TearDown();
  }
  // Each session writes `writes` new records at once with the others; the
  // status of each reply, by session and write.
  std::vector<std::vector<int16_t>> WriteAtOnce(int writes, uint32_t first_key) {
    std::vector<std::vector<int16_t>> statuses(kSessions, std::vector<int16_t>(size_t(writes), 1));
    std::latch start(kSessions);
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s)
      threads.emplace_back([&, s] {
        start.arrive_and_wait();
        for (int w = 0; w < writes; ++w) {
          const uint32_t key = first_key + uint32_t(s * writes + w);
          std::optional<WireReply> r =
              CallThroughWaits(clients_[size_t(s)], 13, {U16(kFile), Raw(RecordOf(kMediumLength, key))});
          statuses[size_t(s)][size_t(w)] = r ? r->status : int16_t(1);
        }
      });
    for (auto& t : threads) t.join();
    return statuses;
  }
  // What a read by key finds of `key`: the record as it was written (1),
  // nothing (0), or something else (-1).
  int Found(uint32_t key) {
    const std::string record = RecordOf(kMediumLength, key);
    std::optional<WireReply> r = clients_[0].Call(7, {U16(17), U16(kIndex), Raw(record.substr(0, 16))});
    if (!r) return -1;
    if (r->status != 0) return 0;
    return BytesFrom(*r, 18) == Bytes(record) ? 1 : -1;
  }
  void PlanFlushes(bool fail) {
    std::lock_guard lock(plan_->mutex);
    if (fail)
      plan_->plan.Fail(StorageOp::kFlush, 1, testdb::FaultRepeat::kFromThenOn);
    else
      plan_->plan.Heal();
  }

  std::shared_ptr<LogPlan> plan_ = std::make_shared<LogPlan>();
  std::unique_ptr<RecordService> service_;
  std::vector<TestClient> clients_;
};

// Every write is answered 0 and reads back, and the writes took far fewer
// flushes of the log than there were writes.
TEST_F(GroupCommit, WritesOfSessionsAtOnceShareTheLogFlushes) {
  constexpr int kWrites = 10;
  const int before = plan_->Flushes();
  const auto statuses = WriteAtOnce(kWrites, 1000);
  const int flushes = plan_->Flushes() - before;
  for (int s = 0; s < kSessions; ++s)
    for (int w = 0; w < kWrites; ++w) {
      ASSERT_EQ(statuses[size_t(s)][size_t(w)], 0) << "session " << s << " write " << w;
      ASSERT_EQ(Found(1000 + uint32_t(s * kWrites + w)), 1);
    }
  EXPECT_GT(flushes, 0);
  EXPECT_LT(flushes, kSessions * kWrites / 2);
}

// While every flush of the log fails, no write is answered 0: each gets the
// flush's error. Once the disk is back, the writes that follow are answered
// 0 and read back; those that failed are whole or absent.
TEST_F(GroupCommit, AFailedFlushFailsEveryWriteItCarried) {
  PlanFlushes(true);
  const auto failed = WriteAtOnce(3, 2000);
  for (const auto& session : failed)
    for (size_t w = 0; w < session.size(); ++w) ASSERT_EQ(session[w], FaultPlan::kIoError) << "write " << w << " of session " << (&session - &failed[0]);
  PlanFlushes(false);
  const auto later = WriteAtOnce(2, 3000);
  for (int s = 0; s < kSessions; ++s)
    for (int w = 0; w < 2; ++w) {
      ASSERT_EQ(later[size_t(s)][size_t(w)], 0);
      ASSERT_EQ(Found(3000 + uint32_t(s * 2 + w)), 1);
    }
  for (uint32_t key = 2000; key < 2000 + kSessions * 3; ++key) ASSERT_GE(Found(key), 0) << key;
}

}  // namespace
