#include "engine/wal_storage.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore {

namespace {

using namespace WalFormat;

constexpr uint32_t kPageShift = 12;
static_assert(kPageSize == 1u << kPageShift);

uint32_t Crc(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(length)));
}

void StoreHeader(uint8_t* h, uint32_t generation, uint32_t base_size) {
  StoreU32BE(h + Header::kMagic, kHeaderMagic);
  StoreU32BE(h + Header::kVersion, kFormatVersion);
  StoreU32BE(h + Header::kGeneration, generation);
  StoreU32BE(h + Header::kBaseSize, base_size);
  StoreU32BE(h + Header::kPageSize, kPageSize);
  StoreU32BE(h + Header::kChecksum, Crc(h, Header::kChecksum));
}

// The header of `log`, when it has a whole one of this format.
bool LoadHeader(IPositionedStorage& log, uint32_t* generation, uint32_t* base_size) {
  uint8_t h[Header::kSize];
  if (log.ReadAt(0, h, sizeof h) != sizeof h) return false;
  if (LoadU32BE(h + Header::kMagic) != kHeaderMagic || LoadU32BE(h + Header::kVersion) != kFormatVersion ||
      LoadU32BE(h + Header::kPageSize) != kPageSize ||
      LoadU32BE(h + Header::kChecksum) != Crc(h, Header::kChecksum))
    return false;
  *generation = LoadU32BE(h + Header::kGeneration);
  *base_size = LoadU32BE(h + Header::kBaseSize);
  return true;
}

// A range of a record read back, checked against the record.
struct ReadRange {
  uint32_t position;
  const uint8_t* bytes;
  uint16_t length;
};

// The ranges of a whole record at `record` (head, ranges, trailer), or
// false when any part of it does not hold.
bool ParseRecord(const std::vector<uint8_t>& record, uint32_t file_size, std::vector<ReadRange>* out) {
  const uint8_t* head = record.data();
  const uint32_t count = LoadU32BE(head + Record::kRanges);
  const uint32_t payload = LoadU32BE(head + Record::kPayload);
  const uint8_t* trailer = head + Record::kSize + payload;
  if (LoadU32BE(trailer + Trailer::kCommit) != kCommitMark) return false;
  if (LoadU32BE(trailer + Trailer::kChecksum) != Crc(head, Record::kSize + payload)) return false;
  out->clear();
  const uint8_t* p = head + Record::kSize;
  const uint8_t* end = p + payload;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < static_cast<ptrdiff_t>(Range::kSize)) return false;
    const uint64_t page = LoadU32BE(p + Range::kPage);
    const uint32_t offset = LoadU16BE(p + Range::kOffset);
    const uint32_t length = LoadU16BE(p + Range::kLength);
    p += Range::kSize;
    const uint64_t position = (page << kPageShift) + offset;
    if (length == 0 || offset + length > kPageSize || position + length > file_size ||
        end - p < static_cast<ptrdiff_t>(length))
      return false;
    out->push_back(ReadRange{static_cast<uint32_t>(position), p, static_cast<uint16_t>(length)});
    p += length;
  }
  return p == end;
}

uint32_t FreshGeneration(IPositionedStorage& log) {
  uint32_t generation = 0, base = 0;
  if (LoadHeader(log, &generation, &base)) return generation + 1;
  // A new log: any value, as no record of it exists anywhere.
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

WalStorage::WalStorage(std::unique_ptr<IPositionedStorage> file, std::unique_ptr<IPositionedStorage> log,
                       Limits limits)
    : file_(std::move(file)), log_(std::move(log)), limits_(limits) {
  size_ = file_size_ = logged_size_ = synced_size_ = file_->Size();
  log_room_ = log_->Size();
  ResetLog(FreshGeneration(*log_));
}

WalStorage::~WalStorage() { GroupCommitScope::Forget(*this); }

uint64_t WalStorage::LogFlushes() const {
  std::lock_guard lock(mutex_);
  return log_flushes_;
}

// --- Pages --------------------------------------------------------------

WalStorage::Image& WalStorage::Load(uint32_t page) {
  const auto placed = images_.try_emplace(page);
  const auto it = placed.first;
  if (!placed.second) return *it->second;
  // A page that cannot be read leaves no entry.
  UndoOnFailure forget([&] { images_.erase(it); });
  auto image = std::make_unique<Image>();
  const uint64_t start = uint64_t{page} << kPageShift;
  uint32_t got = 0;
  if (start < file_size_)
    got = file_->ReadAt(static_cast<uint32_t>(start), image->bytes,
                        static_cast<uint32_t>(std::min<uint64_t>(kPageSize, file_size_ - start)));
  std::memset(image->bytes + got, 0, kPageSize - got);
  it->second = std::move(image);
  return *it->second;
}

void WalStorage::Mark(uint32_t page, Image& image, uint32_t from, uint32_t to) {
  if (image.to == 0) {
    dirty_.push_back(page);
    image.from = static_cast<uint16_t>(from);
    image.to = static_cast<uint16_t>(to);
    return;
  }
  image.from = std::min<uint16_t>(image.from, static_cast<uint16_t>(from));
  image.to = std::max<uint16_t>(image.to, static_cast<uint16_t>(to));
}

uint32_t WalStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (position >= size_) return 0;
  const uint32_t n = std::min(length, size_ - position);
  auto* out = static_cast<uint8_t*>(buffer);
  // Runs of pages without an image are read from the file in one read.
  uint32_t done = 0, run_start = 0, run_length = 0;
  const auto read_run = [&] {
    if (run_length == 0) return;
    const uint32_t got = file_->ReadAt(position + run_start, out + run_start, run_length);
    if (got != run_length) std::memset(out + run_start + got, 0, run_length - got);
    run_length = 0;
  };
  while (done < n) {
    const uint32_t at = position + done;
    const uint32_t in_page = at & (kPageSize - 1);
    const uint32_t part = std::min(n - done, kPageSize - in_page);
    auto it = images_.find(at >> kPageShift);
    if (it == images_.end()) {
      if (run_length == 0) run_start = done;
      run_length += part;
    } else {
      read_run();
      std::memcpy(out + done, it->second->bytes + in_page, part);
    }
    done += part;
  }
  read_run();
  return n;
}

void WalStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  if (length == 0) return;
  std::lock_guard lock(mutex_);
  WriteLocked(position, static_cast<const uint8_t*>(data), length);
}

void WalStorage::WriteLocked(uint32_t position, const uint8_t* data, uint32_t length) {
  const uint64_t end = uint64_t{position} + length;
  if (end > 0xFFFFFFFFu) Fail(-3112, -3112);
  // Every page is had before any changes, so that a failed read changes
  // nothing.
  const uint32_t first = position >> kPageShift, last = static_cast<uint32_t>((end - 1) >> kPageShift);
  for (uint32_t page = first; page <= last; ++page) Load(page);
  if (end > size_) GrowLocked(static_cast<uint32_t>(end));
  uint32_t done = 0;
  while (done < length) {
    const uint32_t at = position + done;
    const uint32_t in_page = at & (kPageSize - 1);
    const uint32_t part = std::min(length - done, kPageSize - in_page);
    Image& image = *images_.at(at >> kPageShift);
    std::memcpy(image.bytes + in_page, data + done, part);
    Mark(at >> kPageShift, image, in_page, in_page + part);
    done += part;
  }
}

uint32_t WalStorage::Size() {
  std::lock_guard lock(mutex_);
  return size_;
}

void WalStorage::Grow(uint32_t size) {
  std::lock_guard lock(mutex_);
  GrowLocked(size);
}

void WalStorage::GrowLocked(uint32_t size) {
  if (size <= size_) {
    size_ = size;
    return;
  }
  if (size > file_size_) {
    file_->Grow(size);
  }
  // The file past the old end may still hold what a shrink left there; it
  // must read as a growth's zeros.
  const uint32_t stale_end = std::min(size, file_size_);
  file_size_ = std::max(file_size_, size);
  const uint32_t old = size_;
  size_ = size;
  static const uint8_t zero[kPageSize] = {};
  for (uint32_t at = old; at < stale_end;) {
    const uint32_t part = std::min(stale_end - at, kPageSize - (at & (kPageSize - 1)));
    WriteLocked(at, zero, part);
    at += part;
  }
}

// --- Records ------------------------------------------------------------

void WalStorage::AppendRecord() {
  if (reset_due_) ResetLog(generation_ + 1);
  std::sort(dirty_.begin(), dirty_.end());
  record_.resize(Record::kSize);
  std::vector<Span> spans;
  spans.reserve(dirty_.size());
  for (const uint32_t page : dirty_) {
    const Image& image = *images_.at(page);
    // Only bytes inside the file count: a shrink may have cut the page.
    const uint64_t start = uint64_t{page} << kPageShift;
    if (start >= size_) continue;
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(image.to, size_ - start));
    if (to <= image.from) continue;
    const size_t at = record_.size();
    record_.resize(at + Range::kSize + (to - image.from));
    StoreU32BE(&record_[at + Range::kPage], page);
    StoreU16BE(&record_[at + Range::kOffset], image.from);
    StoreU16BE(&record_[at + Range::kLength], static_cast<uint16_t>(to - image.from));
    std::memcpy(&record_[at + Range::kSize], image.bytes + image.from, to - image.from);
    spans.push_back(Span{page, image.from, static_cast<uint16_t>(to)});
  }
  const uint32_t payload = static_cast<uint32_t>(record_.size() - Record::kSize);
  uint8_t* head = record_.data();
  StoreU32BE(head + Record::kMagic, kRecordMagic);
  StoreU32BE(head + Record::kGeneration, generation_);
  StoreU32BE(head + Record::kSequence, static_cast<uint32_t>(appended_ + 1));
  StoreU32BE(head + Record::kFileSize, size_);
  StoreU32BE(head + Record::kRanges, static_cast<uint32_t>(spans.size()));
  StoreU32BE(head + Record::kPayload, payload);
  const uint32_t crc = Crc(record_.data(), record_.size());
  const size_t at = record_.size();
  record_.resize(at + Trailer::kSize);
  StoreU32BE(&record_[at + Trailer::kChecksum], crc);
  StoreU32BE(&record_[at + Trailer::kCommit], kCommitMark);
  const uint64_t end = uint64_t{log_end_} + record_.size();
  if (end > 0xFFFFFFFFu) Fail(-3112, -3112);
  if (end > log_room_ && limits_.log_step != 0) {
    // Zeros after the record end the log for a replay as well as its end.
    const uint64_t room = std::min<uint64_t>((end / limits_.log_step + 1) * limits_.log_step, 0xFFFFFFFFu);
    std::vector<uint8_t> zero(room - end);
    log_->WriteAt(static_cast<uint32_t>(end), zero.data(), static_cast<uint32_t>(zero.size()));
    log_room_ = static_cast<uint32_t>(room);
  }
  log_->WriteAt(log_end_, record_.data(), static_cast<uint32_t>(record_.size()));
  // The record is in the log; what it holds is no longer pending.
  log_end_ += static_cast<uint32_t>(record_.size());
  ++appended_;
  ++tickets_;
  logged_size_ = size_;
  for (const uint32_t page : dirty_) {
    Image& image = *images_.at(page);
    image.from = image.to = 0;
  }
  dirty_.clear();
  unsynced_.emplace_back(tickets_, std::move(spans));
}

void WalStorage::Flush() {
  std::unique_lock lock(mutex_);
  if (HasWrites()) AppendRecord();
  WaitDurable(lock, tickets_);
  CheckpointIfDue();
}

void WalStorage::CommitFlush() {
  if (!GroupCommitScope::Deferring()) return Flush();
  std::unique_lock lock(mutex_);
  if (HasWrites()) AppendRecord();
  if (synced_ticket_ < tickets_) GroupCommitScope::Defer(*this, tickets_);
}

void WalStorage::WaitFlushed(uint64_t ticket) {
  std::unique_lock lock(mutex_);
  WaitDurable(lock, ticket);
  // The change is on the disk whatever the checkpoint meets; a failed one
  // leaves the log as it was, for the next flush to try again.
  CatchFailure([&] { CheckpointIfDue(); });
}

void WalStorage::CheckpointIfDue() {
  if (!syncing_ && synced_ticket_ == tickets_ && !HasWrites() &&
      (log_end_ > limits_.log_bytes || images_.size() > limits_.pages))
    CheckpointLocked();
}

void WalStorage::WaitDurable(std::unique_lock<std::mutex>& lock, uint64_t ticket) {
  while (synced_ticket_ < ticket) {
    if (ticket <= failed_through_) {
      const short code = failure_;
      Fail(code, code);
    }
    if (syncing_) {
      synced_cv_.wait(lock);
      continue;
    }
    // This thread flushes for every record appended so far.
    syncing_ = true;
    const uint64_t target = tickets_;
    const uint32_t records = appended_, end = log_end_, size = logged_size_;
    lock.unlock();
    const FAILINFO err = CatchFailure([&] { log_->Flush(); });
    lock.lock();
    syncing_ = false;
    ++log_flushes_;
    if (err.GetErreur() == 0) {
      synced_ticket_ = target;
      synced_ = records;
      synced_end_ = end;
      synced_size_ = size;
      std::erase_if(unsynced_, [&](const auto& r) { return r.first <= target; });
    } else {
      failed_through_ = tickets_;
      failure_ = err.GetErreur();
      ForgetUnsynced();
    }
    synced_cv_.notify_all();
    if (err.GetErreur() != 0) throw err;
  }
}

void WalStorage::ForgetUnsynced() {
  // The bytes are still in the images: the ranges are pending again, and
  // the next record takes the place of the first that failed.
  for (const auto& [sequence, spans] : unsynced_)
    for (const Span& s : spans) Mark(s.page, *images_.at(s.page), s.from, s.to);
  unsynced_.clear();
  appended_ = synced_;
  log_end_ = synced_end_;
  logged_size_ = synced_size_;
  // Best effort: should a failed record reach the disk after all, a
  // replay stops before it.
  static const uint8_t zero[Record::kSize] = {};
  CatchFailure([&] { log_->WriteAt(log_end_, zero, sizeof zero); });
}

// --- Checkpoint ---------------------------------------------------------

void WalStorage::Checkpoint() {
  std::unique_lock lock(mutex_);
  if (HasWrites()) AppendRecord();
  WaitDurable(lock, tickets_);
  while (syncing_) synced_cv_.wait(lock);
  if (HasWrites()) return;  // another thread wrote meanwhile; its flush follows
  CheckpointLocked();
}

void WalStorage::CheckpointLocked() {
  // 1. The logged pages in place, in the order of the file.
  std::vector<uint32_t> pages;
  pages.reserve(images_.size());
  for (const auto& [page, image] : images_) pages.push_back(page);
  std::sort(pages.begin(), pages.end());
  for (const uint32_t page : pages) {
    const uint64_t start = uint64_t{page} << kPageShift;
    if (start >= size_) continue;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(kPageSize, size_ - start));
    file_->WriteAt(static_cast<uint32_t>(start), images_.at(page)->bytes, length);
  }
  // 2. The size the writes left, then the file on the disk.
  if (file_size_ != size_) {
    file_->Grow(size_);
    file_size_ = size_;
  }
  file_->Flush();
  // 3. The log starts again; until its new header is down, replaying the
  // old one only writes what the file already holds. Should the header not
  // be written or flushed, the old records may or may not count after a
  // crash: none may follow them, and the next record waits for a header.
  reset_due_ = true;
  ResetLog(generation_ + 1);
  images_.clear();
}

void WalStorage::ResetLog(uint32_t generation) {
  uint8_t h[Header::kSize];
  StoreHeader(h, generation, size_);
  log_->WriteAt(0, h, sizeof h);
  log_->Flush();
  ++log_flushes_;
  generation_ = generation;
  log_end_ = synced_end_ = Header::kSize;
  appended_ = synced_ = 0;
  synced_ticket_ = tickets_;
  unsynced_.clear();
  reset_due_ = false;
}

// --- Replay -------------------------------------------------------------

uint32_t WalStorage::Replay(IPositionedStorage& file, IPositionedStorage& log) {
  uint32_t generation = 0, size = 0;
  if (!LoadHeader(log, &generation, &size)) return 0;
  const uint32_t log_size = log.Size();
  uint32_t position = Header::kSize;
  uint32_t applied = 0;
  std::vector<uint8_t> record;
  std::vector<ReadRange> ranges;
  for (;;) {
    uint8_t head[Record::kSize];
    if (log.ReadAt(position, head, sizeof head) != sizeof head) break;
    if (LoadU32BE(head + Record::kMagic) != kRecordMagic || LoadU32BE(head + Record::kGeneration) != generation ||
        LoadU32BE(head + Record::kSequence) != applied + 1)
      break;
    const uint64_t whole = uint64_t{Record::kSize} + LoadU32BE(head + Record::kPayload) + Trailer::kSize;
    if (whole > log_size - position) break;
    record.resize(whole);
    if (log.ReadAt(position, record.data(), static_cast<uint32_t>(whole)) != whole) break;
    const uint32_t record_size = LoadU32BE(head + Record::kFileSize);
    if (!ParseRecord(record, record_size, &ranges)) break;
    // The size first, as the call changed it before it wrote.
    if (file.Size() != record_size) file.Grow(record_size);
    for (const ReadRange& r : ranges) file.WriteAt(r.position, r.bytes, r.length);
    size = record_size;
    position += static_cast<uint32_t>(whole);
    ++applied;
  }
  if (file.Size() != size) file.Grow(size);
  file.Flush();
  return applied;
}

}  // namespace ZorvikCore
