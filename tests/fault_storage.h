// The one test storage of the engine's positioned storage: bytes in memory
// or a real storage (a database file's FileStorage) wrapped, driven by a
// fault plan. The plan makes the n-th read, write, size query, size change
// or flush fail, once or from then on, with a chosen error; and it can make
// the system crash at a write or a flush, after which the test builds the
// file a disk could hold: the synced bytes and any subset of the writes made
// since the last flush.
//
// Use:
//   testdb::FaultPlanStorage s(bytes);                   // in memory, own plan
//   s.plan().Fail(testdb::StorageOp::kWrite, 3);         // the 3rd write from now fails once
//   s.plan().Fail(testdb::StorageOp::kRead, 1, testdb::FaultRepeat::kFromThenOn);
//   s.plan().Heal();                                     // no more planned faults
//   s.plan().Count(testdb::StorageOp::kWrite);           // writes made so far
//
//   auto plan = std::make_shared<testdb::FaultPlan>();   // one plan, many storages
//   FaultPlanStorage file(std::make_unique<ZorvikCore::FileStorage>(h), plan);
//   plan->CrashAt(testdb::StorageOp::kFlush, 2);         // the 2nd flush from now never happens
//   ... run the engine until a call fails with FaultPlan::kCrashed ...
//   for (const UnsyncedChange& c : file.Unsynced()) ...  // what the disk may or may not hold
//   FaultPlanStorage after(file.ImageKeeping({0, 2}));   // open this one
//
// Calls are numbered per plan: storages sharing a plan share its counts, so
// "the 5th write" is the 5th write through any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage.h"

namespace testdb {

// The calls of a positioned storage that a plan counts and can make fail.
enum class StorageOp { kRead, kWrite, kSize, kSizeChange, kFlush };

// How long a planned fault lasts.
enum class FaultRepeat { kOnce, kFromThenOn };

// What a failing write or size change has done to the storage before it
// fails: nothing, the first half of its bytes (or half the way to the new
// size), or all of it.
enum class FaultLeaves { kNothing, kHalf, kAll };

class FaultPlan {
 public:
  // Windows error 29 (write fault) as the engine carries it.
  static constexpr short kIoError = -3029;
  // What every call raises once the system has crashed: Windows error 21
  // (device not ready).
  static constexpr short kCrashed = -3021;

  // The `nth` call of `op` from now (1 = the next one) raises `code`; with
  // kFromThenOn every later call of `op` raises it too. Faults add up: each
  // stays planned until it has happened or Heal() is called.
  FaultPlan& Fail(StorageOp op, int nth = 1, FaultRepeat repeat = FaultRepeat::kOnce,
                  short code = kIoError, FaultLeaves leaves = FaultLeaves::kNothing);
  // Takes back every planned fault; counts, tracking and a crash stay.
  void Heal();

  // At the `nth` write or flush from now the system stops: a crashing write
  // is issued (it is among the unsynced changes, and the storage holds it),
  // a crashing flush syncs nothing; that call and every later call of every
  // storage on the plan raise kCrashed and change nothing. Turns tracking on.
  FaultPlan& CrashAt(StorageOp op, int nth = 1);
  bool Crashed() const { return crashed_; }

  // Makes every storage on the plan keep, from its next call on, the changes
  // it is given until they are flushed. What a storage held before counts as
  // synced.
  void TrackUnsynced() { tracking_ = true; }
  bool Tracking() const { return tracking_; }

  // Told of every write that reaches a storage on the plan: where it began
  // and how much of it reached the storage.
  std::function<void(uint32_t position, uint32_t length)> on_write;

  // Calls of `op` made so far through the storages on this plan, failed ones
  // included.
  int Count(StorageOp op) const { return counts_[static_cast<size_t>(op)]; }

  // Counts the call; returns the fault it meets, or null. Raises kCrashed
  // after a crash. For the storages.
  struct Fault {
    StorageOp op;
    int at;  // the call number of `op` that fails first
    FaultRepeat repeat;
    short code;
    FaultLeaves leaves;
  };
  const Fault* Enter(StorageOp op);
  // True when this call is the crash; the storage crashes the plan after
  // doing what the crash lets through.
  bool CrashesNow(StorageOp op) const;
  [[noreturn]] void Crash();

 private:
  std::vector<Fault> faults_;
  int counts_[5] = {};
  StorageOp crash_op_ = StorageOp::kFlush;
  int crash_at_ = 0;  // 0: none planned
  bool crashed_ = false;
  bool tracking_ = false;
};

// A change made since the last flush: a write of `bytes` at `position`, or a
// size change to `size`.
struct UnsyncedChange {
  StorageOp op;  // kWrite or kSizeChange
  uint32_t position = 0;
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
};

class FaultPlanStorage : public ZorvikCore::IPositionedStorage {
 public:
  // Bytes in memory, on a plan of their own or a shared one.
  explicit FaultPlanStorage(std::vector<uint8_t> bytes = {},
                            std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>());
  explicit FaultPlanStorage(std::shared_ptr<FaultPlan> plan)
      : FaultPlanStorage(std::vector<uint8_t>{}, std::move(plan)) {}
  // A real storage wrapped: every call that passes the plan goes to it.
  FaultPlanStorage(std::unique_ptr<ZorvikCore::IPositionedStorage> inner,
                   std::shared_ptr<FaultPlan> plan = std::make_shared<FaultPlan>());
  FaultPlanStorage(FaultPlanStorage&&) = default;
  FaultPlanStorage& operator=(FaultPlanStorage&&) = default;

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override;
  void WriteAt(uint32_t position, const void* data, uint32_t length) override;
  uint32_t Size() override;
  void Grow(uint32_t size) override;
  void Flush() override;

  FaultPlan& plan() { return *plan_; }
  const std::shared_ptr<FaultPlan>& shared_plan() const { return plan_; }

  // What the storage holds now (a wrapped one is read whole, past the plan).
  std::vector<uint8_t> Contents();

  // Crash images, while the plan tracks: the changes since the last flush in
  // the order they were made, the bytes as of that flush, and those bytes
  // with the changes `keep` names (indexes into Unsynced()) made over them,
  // in their order.
  const std::vector<UnsyncedChange>& Unsynced() const { return unsynced_; }
  std::vector<uint8_t> SyncedImage() const { return synced_; }
  std::vector<uint8_t> ImageKeeping(const std::vector<size_t>& keep) const;
  // The first `n` unsynced changes kept.
  std::vector<uint8_t> ImageWithPrefix(size_t n) const;

  // The bytes of a storage in memory; unused when a real one is wrapped.
  std::vector<uint8_t> bytes;

 private:
  void RawWrite(uint32_t position, const void* data, uint32_t length);
  void RawResize(uint32_t size);
  void StartTracking();

  std::unique_ptr<ZorvikCore::IPositionedStorage> inner_;
  std::shared_ptr<FaultPlan> plan_;
  bool tracking_ = false;
  std::vector<uint8_t> synced_;
  std::vector<UnsyncedChange> unsynced_;
};

// A change made over an image, as the disk would hold it.
void ApplyChange(std::vector<uint8_t>& image, const UnsyncedChange& change);

}  // namespace testdb
