/*
 * Puts planned failures and simulated crashes into storage calls, over a byte vector or another
 * storage. A read, write, size query, resize or flush first enters the plan, which counts it and
 * may pick a fault, and then does all, part or none of its work before raising. Storages sharing a
 * plan share its counts and its crash. Once a crash is planned, changes queue in order beside the
 * bytes of the last flush, and the image functions combine both into what a disk might hold.
 */
#include "tests/fault_storage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/failinfo.h"

namespace testdb {

// `nth` counts from now: after three writes, nth 1 is stored as 4 and hits the fourth.
FaultPlan& FaultPlan::Fail(StorageOp op, int nth, FaultRepeat repeat, short code, FaultLeaves leaves) {
  faults_.push_back({op, Count(op) + nth, repeat, code, leaves});
  return *this;
}

void FaultPlan::Heal() { faults_.clear(); }

FaultPlan& FaultPlan::CrashAt(StorageOp op, int nth) {
  crash_op_ = op;
  crash_at_ = Count(op) + nth;
  tracking_ = true;
  return *this;
}

const FaultPlan::Fault* FaultPlan::Enter(StorageOp op) {
  // A call after the crash raises before it is counted, so the counts stay at the crash point.
  if (crashed_) Crash();
  const int n = ++counts_[static_cast<size_t>(op)];
  // The first match in order of adding wins; the pointer returned is good only until the list of
  // faults changes.
  for (const Fault& f : faults_) {
    if (f.op != op) continue;
    if (n == f.at || (f.repeat == FaultRepeat::kFromThenOn && n > f.at)) return &f;
  }
  return nullptr;
}

bool FaultPlan::CrashesNow(StorageOp op) const {
  // Zero means no crash is planned. The call must already be counted by Enter, or the match comes
  // one call late.
  return crash_at_ != 0 && op == crash_op_ && Count(op) == crash_at_;
}

void FaultPlan::Crash() {
  crashed_ = true;
  ::Raise(kCrashed);
}

FaultPlanStorage::FaultPlanStorage(std::vector<uint8_t> bytes, std::shared_ptr<FaultPlan> plan)
    : bytes(std::move(bytes)), plan_(std::move(plan)) {}

FaultPlanStorage::FaultPlanStorage(std::unique_ptr<ZorvikCore::IPositionedStorage> inner,
                                   std::shared_ptr<FaultPlan> plan)
    : inner_(std::move(inner)), plan_(std::move(plan)) {}

uint32_t FaultPlanStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  StartTracking();
  if (const FaultPlan::Fault* f = plan_->Enter(StorageOp::kRead)) Raise(f->code);
  if (inner_) return inner_->ReadAt(position, buffer, length);
  if (position >= bytes.size()) return 0;
  const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size() - position));
  std::memcpy(buffer, bytes.data() + position, n);
  return n;
}

void FaultPlanStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  StartTracking();
  const FaultPlan::Fault* f = plan_->Enter(StorageOp::kWrite);
  uint32_t done = length;
  if (f && f->leaves == FaultLeaves::kNothing) done = 0;
  // Half of 5 bytes is 2; half of 1 is 0, which writes nothing.
  if (f && f->leaves == FaultLeaves::kHalf) done = length / 2;
  if (done != 0) RawWrite(position, data, done);
  // The crashing write is already queued, so an image may hold it or lack it.
  if (plan_->CrashesNow(StorageOp::kWrite)) plan_->Crash();
  if (f) Raise(f->code);
}

uint32_t FaultPlanStorage::Size() {
  StartTracking();
  if (const FaultPlan::Fault* f = plan_->Enter(StorageOp::kSize)) Raise(f->code);
  return inner_ ? inner_->Size() : static_cast<uint32_t>(bytes.size());
}

void FaultPlanStorage::Grow(uint32_t size) {
  StartTracking();
  const FaultPlan::Fault* f = plan_->Enter(StorageOp::kSizeChange);
  if (!f || f->leaves == FaultLeaves::kAll) {
    RawResize(size);
  } else if (f->leaves == FaultLeaves::kHalf) {
    // Growing from 100 to 200 stops at 150, as does shrinking from 200 to 100; 64 bits keep the
    // sum from wrapping.
    const uint64_t now = inner_ ? inner_->Size() : bytes.size();
    RawResize(static_cast<uint32_t>((now + size) / 2));
  }
  if (f) Raise(f->code);
}

void FaultPlanStorage::Flush() {
  StartTracking();
  const FaultPlan::Fault* f = plan_->Enter(StorageOp::kFlush);
  // Raised before the queue is applied, so a flush that crashes or fails leaves its changes
  // unsynced.
  if (plan_->CrashesNow(StorageOp::kFlush)) plan_->Crash();
  if (f) Raise(f->code);
  if (inner_) inner_->Flush();
  for (const UnsyncedChange& c : unsynced_) ApplyChange(synced_, c);
  unsynced_.clear();
}

std::vector<uint8_t> FaultPlanStorage::Contents() {
  if (!inner_) return bytes;
  std::vector<uint8_t> all(inner_->Size());
  all.resize(inner_->ReadAt(0, all.data(), static_cast<uint32_t>(all.size())));
  return all;
}

std::vector<uint8_t> FaultPlanStorage::ImageKeeping(const std::vector<size_t>& keep) const {
  // Changes overlap, so they are applied in the order they were made, whatever order `keep` lists
  // them in.
  std::vector<size_t> order = keep;
  std::sort(order.begin(), order.end());
  std::vector<uint8_t> image = synced_;
  for (size_t i : order) ApplyChange(image, unsynced_.at(i));
  return image;
}

std::vector<uint8_t> FaultPlanStorage::ImageWithPrefix(size_t n) const {
  std::vector<uint8_t> image = synced_;
  for (size_t i = 0; i < n; ++i) ApplyChange(image, unsynced_.at(i));
  return image;
}

void FaultPlanStorage::RawWrite(uint32_t position, const void* data, uint32_t length) {
  if (inner_) {
    inner_->WriteAt(position, data, length);
  } else {
    // Widened so that the end cannot wrap at 4 GiB; a gap before `position` fills with zeros.
    if (uint64_t{position} + length > bytes.size()) bytes.resize(uint64_t{position} + length);
    std::memcpy(bytes.data() + position, data, length);
  }
  if (plan_->on_write) plan_->on_write(position, length);
  if (tracking_) {
    const auto* p = static_cast<const uint8_t*>(data);
    unsynced_.push_back({StorageOp::kWrite, position, std::vector<uint8_t>(p, p + length), 0});
  }
}

void FaultPlanStorage::RawResize(uint32_t size) {
  if (inner_) {
    inner_->Grow(size);
  } else {
    bytes.resize(size);
  }
  if (tracking_) unsynced_.push_back({StorageOp::kSizeChange, 0, {}, size});
}

// Must run before the call changes anything, since the contents found here become the synced
// baseline.
void FaultPlanStorage::StartTracking() {
  if (tracking_ || !plan_->Tracking()) return;
  synced_ = Contents();
  tracking_ = true;
}

void ApplyChange(std::vector<uint8_t>& image, const UnsyncedChange& change) {
  if (change.op == StorageOp::kSizeChange) {
    image.resize(change.size);
    return;
  }
  const size_t end = size_t{change.position} + change.bytes.size();
  // With an earlier growth dropped, a write can start past the end: 2 bytes at 6 in a 4-byte image
  // give 8 bytes, 4 and 5 being zero.
  if (end > image.size()) image.resize(end);
  std::copy(change.bytes.begin(), change.bytes.end(), image.begin() + change.position);
}

}  // namespace testdb
