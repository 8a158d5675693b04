#include "engine/wal_storage.h"

#include <zlib.h>

#include <algorithm>
#include <array>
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

// Page `page` of `file` as the log names it: zero-filled past its end.
void ReadPage(IPositionedStorage& file, uint32_t page, uint8_t* out) {
  const uint64_t start = uint64_t{page} << kPageShift;
  const uint32_t got = start <= 0xFFFFFFFFu ? file.ReadAt(static_cast<uint32_t>(start), out, kPageSize) : 0;
  std::memset(out + got, 0, kPageSize - got);
}

// The pages that name the file: the first, then those of its state.
std::vector<uint32_t> NamedPages(uint32_t state_from, uint32_t state_to) {
  std::vector<uint32_t> pages{0};
  for (uint32_t page = state_from; page <= state_to; ++page)
    if (page != 0) pages.push_back(page);
  return pages;
}

uint32_t NamedCrc(const std::vector<std::vector<uint8_t>>& pages) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const std::vector<uint8_t>& page : pages) crc = crc32(crc, page.data(), kPageSize);
  return static_cast<uint32_t>(crc);
}

// The named pages of `file` as they stand.
std::vector<std::vector<uint8_t>> ReadNamedPages(IPositionedStorage& file, const std::vector<uint32_t>& named) {
  std::vector<std::vector<uint8_t>> pages(named.size(), std::vector<uint8_t>(kPageSize));
  for (size_t i = 0; i < named.size(); ++i) ReadPage(file, named[i], pages[i].data());
  return pages;
}

// Bytes of the pages past the end of a file of `size` bytes read as zeros.
void CutAt(const std::vector<uint32_t>& named, uint32_t size, std::vector<std::vector<uint8_t>>& pages) {
  for (size_t i = 0; i < named.size(); ++i) {
    const uint64_t start = uint64_t{named[i]} << kPageShift;
    if (start + kPageSize <= size) continue;
    const uint32_t keep = start < size ? static_cast<uint32_t>(size - start) : 0;
    std::memset(pages[i].data() + keep, 0, kPageSize - keep);
  }
}

void StoreHeader(uint8_t* h, uint32_t generation, uint32_t base_size, uint32_t state_from, uint32_t state_to,
                 uint32_t named) {
  StoreU32BE(h + Header::kMagic, kHeaderMagic);
  StoreU32BE(h + Header::kVersion, kFormatVersion);
  StoreU32BE(h + Header::kGeneration, generation);
  StoreU32BE(h + Header::kBaseSize, base_size);
  StoreU32BE(h + Header::kPageSize, kPageSize);
  StoreU32BE(h + Header::kStateFrom, state_from);
  StoreU32BE(h + Header::kStateTo, state_to);
  StoreU32BE(h + Header::kNamed, named);
  StoreU32BE(h + Header::kChecksum, Crc(h, Header::kChecksum));
}

struct LogHeader {
  uint32_t generation = 0;
  uint32_t base_size = 0;
  // Where the records begin.
  uint32_t first_record = 0;
  // A log of the earlier version names no file.
  bool names_file = false;
  std::vector<uint32_t> named_pages;
  uint32_t named = 0;
};

// The header of `log`, when it has a whole one of this format or the
// earlier one.
bool LoadHeader(IPositionedStorage& log, LogHeader* out) {
  uint8_t h[Header::kSize];
  const uint32_t got = log.ReadAt(0, h, sizeof h);
  if (got < HeaderV1::kSize || LoadU32BE(h + Header::kMagic) != kHeaderMagic ||
      LoadU32BE(h + Header::kPageSize) != kPageSize)
    return false;
  const uint32_t version = LoadU32BE(h + Header::kVersion);
  if (version == kFormatVersionV1) {
    if (LoadU32BE(h + HeaderV1::kChecksum) != Crc(h, HeaderV1::kChecksum)) return false;
    out->first_record = HeaderV1::kSize;
    out->names_file = false;
  } else if (version == kFormatVersion && got == Header::kSize) {
    if (LoadU32BE(h + Header::kChecksum) != Crc(h, Header::kChecksum)) return false;
    const uint32_t from = LoadU32BE(h + Header::kStateFrom), to = LoadU32BE(h + Header::kStateTo);
    if (to < from || to - from > 1) return false;
    out->first_record = kFirstRecord;
    out->names_file = true;
    out->named_pages = NamedPages(from, to);
    out->named = LoadU32BE(h + Header::kNamed);
  } else {
    return false;
  }
  out->generation = LoadU32BE(h + Header::kGeneration);
  out->base_size = LoadU32BE(h + Header::kBaseSize);
  return true;
}

struct CheckpointMark {
  uint32_t records = 0;
  uint32_t file_size = 0;
  uint32_t named = 0;
};

// The mark of a checkpoint of `generation`, when the log has a whole one.
bool LoadMark(IPositionedStorage& log, uint32_t generation, CheckpointMark* out) {
  uint8_t m[Mark::kSize];
  if (log.ReadAt(Mark::kPosition, m, sizeof m) != sizeof m ||
      LoadU32BE(m + Mark::kChecksum) != Crc(m, Mark::kChecksum) || LoadU32BE(m + Mark::kGeneration) != generation)
    return false;
  out->records = LoadU32BE(m + Mark::kRecords);
  out->file_size = LoadU32BE(m + Mark::kFileSize);
  out->named = LoadU32BE(m + Mark::kNamed);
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

// Calls `visit`(sequence, file size, ranges) for each whole record of the
// header's generation in order, up to the first that is not (a torn tail);
// gives their number.
template <class Visit>
uint32_t ForEachRecord(IPositionedStorage& log, const LogHeader& header, Visit&& visit) {
  const uint32_t log_size = log.Size();
  uint32_t position = header.first_record;
  uint32_t count = 0;
  std::vector<uint8_t> record;
  std::vector<ReadRange> ranges;
  for (;;) {
    uint8_t head[Record::kSize];
    if (log.ReadAt(position, head, sizeof head) != sizeof head) break;
    if (LoadU32BE(head + Record::kMagic) != kRecordMagic ||
        LoadU32BE(head + Record::kGeneration) != header.generation ||
        LoadU32BE(head + Record::kSequence) != count + 1)
      break;
    const uint64_t whole = uint64_t{Record::kSize} + LoadU32BE(head + Record::kPayload) + Trailer::kSize;
    if (whole > log_size - position) break;
    record.resize(whole);
    if (log.ReadAt(position, record.data(), static_cast<uint32_t>(whole)) != whole) break;
    const uint32_t record_size = LoadU32BE(head + Record::kFileSize);
    if (!ParseRecord(record, record_size, &ranges)) break;
    ++count;
    visit(count, record_size, ranges);
    position += static_cast<uint32_t>(whole);
  }
  return count;
}

// Whether the records of a log that names a file are `file`'s: its named
// pages are the ones the log started from, or, once a checkpoint of the log
// began writing them, the ones its records make of whatever part of them
// the checkpoint wrote (a page the checkpoint wrote wholly or in part
// differs from the start only where the records wrote it).
bool RecordsBelongTo(IPositionedStorage& file, IPositionedStorage& log, const LogHeader& header) {
  std::vector<std::vector<uint8_t>> pages = ReadNamedPages(file, header.named_pages);
  if (NamedCrc(pages) == header.named) return true;
  CheckpointMark mark;
  if (!LoadMark(log, header.generation, &mark)) return false;
  const uint32_t records =
      ForEachRecord(log, header, [&](uint32_t sequence, uint32_t, const std::vector<ReadRange>& ranges) {
        if (sequence > mark.records) return;
        for (const ReadRange& r : ranges) {
          const auto named = std::find(header.named_pages.begin(), header.named_pages.end(), r.position >> kPageShift);
          if (named == header.named_pages.end()) continue;
          std::memcpy(&pages[size_t(named - header.named_pages.begin())][r.position & (kPageSize - 1)], r.bytes,
                      r.length);
        }
      });
  if (records < mark.records) return false;
  CutAt(header.named_pages, mark.file_size, pages);
  return NamedCrc(pages) == mark.named;
}

uint32_t FreshGeneration(IPositionedStorage& log) {
  LogHeader header;
  if (LoadHeader(log, &header)) return header.generation + 1;
  // A new log: any value, as no record of it exists anywhere.
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

WalStorage::WalStorage(std::unique_ptr<IPositionedStorage> file, std::unique_ptr<IPositionedStorage> log,
                       Limits limits, StatePlace state)
    : file_(std::move(file)), log_(std::move(log)), limits_(limits) {
  if (state.length != 0) {
    state_from_ = state.at >> kPageShift;
    state_to_ = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{state.at} + state.length - 1) >> kPageShift,
                                                         state_from_ + 1));
  }
  size_ = file_size_ = logged_size_ = synced_size_ = file_->Size();
  spare_spans_.reserve(kSpareSpans);
  log_room_ = log_->Size();
  ResetLog(FreshGeneration(*log_));
}

WalStorage::~WalStorage() {
  GroupCommitScope::Forget(*this);
  // Records nobody waited for still reach the log, as far as it takes them.
  if (!unwritten_.empty())
    CatchFailure([&] {
      SealRecords(unwritten_);
      log_->WriteAt(unwritten_at_, unwritten_.data(), static_cast<uint32_t>(unwritten_.size()));
    });
}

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
  // Every byte is read or zeroed below.
  std::unique_ptr<Image> image(new Image);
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
  if (!image.changed) {
    image.changed = true;
    changed_.push_back(page);
  }
  if (image.to == 0) {
    dirty_.push_back(Dirty{page, &image});
    image.from = static_cast<uint16_t>(from);
    image.to = static_cast<uint16_t>(to);
    return;
  }
  image.from = std::min<uint16_t>(image.from, static_cast<uint16_t>(from));
  image.to = std::max<uint16_t>(image.to, static_cast<uint16_t>(to));
}

uint32_t WalStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  std::unique_lock lock(mutex_);
  if (position >= size_) return 0;
  const uint32_t n = std::min(length, size_ - position);
  auto* out = static_cast<uint8_t*>(buffer);
  // Pages with an image are copied here; runs of pages without one are read
  // from the file in one read each once the mutex is let go, as many as
  // `runs` holds (the rest at once).
  struct Run {
    uint32_t start = 0, length = 0;
  };
  std::array<Run, 4> runs;
  size_t kept = 0;
  Run run;
  const auto read = [&](const Run& r) {
    const uint32_t got = file_->ReadAt(position + r.start, out + r.start, r.length);
    if (got != r.length) std::memset(out + r.start + got, 0, r.length - got);
  };
  const auto end_run = [&] {
    if (run.length == 0) return;
    if (kept < runs.size())
      runs[kept++] = run;
    else
      read(run);
    run = Run{};
  };
  for (uint32_t done = 0; done < n;) {
    const uint32_t at = position + done;
    const uint32_t in_page = at & (kPageSize - 1);
    const uint32_t part = std::min(n - done, kPageSize - in_page);
    auto it = images_.find(at >> kPageShift);
    if (it == images_.end()) {
      if (run.length == 0) run.start = done;
      run.length += part;
    } else {
      end_run();
      std::memcpy(out + done, it->second->bytes + in_page, part);
    }
    done += part;
  }
  end_run();
  if (kept == 0) return n;
  // What the file holds of those pages now is what they hold: until the
  // reads end, no checkpoint writes them.
  std::shared_lock reading(file_reads_);
  lock.unlock();
  for (size_t i = 0; i < kept; ++i) read(runs[i]);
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
  // Images live on the heap: the growth below leaves this one in place.
  Image& first_image = Load(first);
  for (uint32_t page = first + 1; page <= last; ++page) Load(page);
  if (end > size_) GrowLocked(static_cast<uint32_t>(end));
  uint32_t done = 0;
  while (done < length) {
    const uint32_t at = position + done;
    const uint32_t in_page = at & (kPageSize - 1);
    const uint32_t part = std::min(length - done, kPageSize - in_page);
    Image& image = at >> kPageShift == first ? first_image : *images_.at(at >> kPageShift);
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
  // The ranges and the record's size first, then the record in one pass,
  // straight where the flush writes it from: nothing changes before the
  // log has its room.
  std::vector<Span> spans;
  if (!spare_spans_.empty()) {
    spans.swap(spare_spans_.back());
    spare_spans_.pop_back();
  }
  spans.clear();
  spans.reserve(dirty_.size());
  size_t payload = 0;
  for (const auto& [page, image_at] : dirty_) {
    const Image& image = *image_at;
    // Only bytes inside the file count: a shrink may have cut the page.
    const uint64_t start = uint64_t{page} << kPageShift;
    if (start >= size_) continue;
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(image.to, size_ - start));
    if (to <= image.from) continue;
    spans.push_back(Span{page, image.from, static_cast<uint16_t>(to)});
    payload += Range::kSize + (to - image.from);
  }
  const size_t whole = Record::kSize + payload + Trailer::kSize;
  const uint64_t end = uint64_t{log_end_} + whole;
  if (end > 0xFFFFFFFFu) Fail(-3112, -3112);
  if (end > log_room_ && limits_.log_step != 0) {
    // Zeros after the record end the log for a replay as well as its end.
    const uint64_t room = std::min<uint64_t>((end / limits_.log_step + 1) * limits_.log_step, 0xFFFFFFFFu);
    std::vector<uint8_t> zero(room - end);
    log_->WriteAt(static_cast<uint32_t>(end), zero.data(), static_cast<uint32_t>(zero.size()));
    log_room_ = static_cast<uint32_t>(room);
  }
  // The thread that flushes writes it, before the flush, so that the change
  // does not wait under its locks for a write of the log (nor for the page
  // of the log's end that the flush in flight is writing back).
  const size_t at = unwritten_.size();
  unwritten_.resize(at + whole);
  if (at == 0) unwritten_at_ = log_end_;
  uint8_t* head = unwritten_.data() + at;
  StoreU32BE(head + Record::kMagic, kRecordMagic);
  StoreU32BE(head + Record::kGeneration, generation_);
  StoreU32BE(head + Record::kSequence, static_cast<uint32_t>(appended_ + 1));
  StoreU32BE(head + Record::kFileSize, size_);
  StoreU32BE(head + Record::kRanges, static_cast<uint32_t>(spans.size()));
  StoreU32BE(head + Record::kPayload, static_cast<uint32_t>(payload));
  uint8_t* p = head + Record::kSize;
  // The spans follow dirty_, less the pages the file's end cut off.
  auto written = dirty_.begin();
  for (const Span& s : spans) {
    while (written->page != s.page) ++written;
    const uint16_t length = static_cast<uint16_t>(s.to - s.from);
    StoreU32BE(p + Range::kPage, s.page);
    StoreU16BE(p + Range::kOffset, s.from);
    StoreU16BE(p + Range::kLength, length);
    std::memcpy(p + Range::kSize, written->image->bytes + s.from, length);
    p += Range::kSize + length;
  }
  StoreU32BE(p + Trailer::kCommit, kCommitMark);
  // The record is taken; what it holds is no longer pending.
  log_end_ += static_cast<uint32_t>(whole);
  ++appended_;
  ++tickets_;
  logged_size_ = size_;
  for (const Dirty& written : dirty_) written.image->from = written.image->to = 0;
  dirty_.clear();
  unsynced_.emplace_back(tickets_, std::move(spans));
}

void WalStorage::SealRecords(RecordBytes& records) {
  for (size_t at = 0; at < records.size();) {
    uint8_t* head = records.data() + at;
    const uint32_t payload = LoadU32BE(head + Record::kPayload);
    StoreU32BE(head + Record::kSize + payload + Trailer::kChecksum, Crc(head, Record::kSize + payload));
    at += Record::kSize + payload + Trailer::kSize;
  }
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
  // Under a steady load another change is always under way when a flush's
  // wait ends, so the wait's checkpoint never finds its moment and the log
  // and the images grow without bound. The change that ends here is the
  // only one until its caller lets go of its lock: once they are past their
  // limits it waits for its flush and puts the pages in place itself. What
  // fails here is left to the wait, as the log's flush failures are.
  if (CheckpointDue())
    CatchFailure([&] {
      WaitDurable(lock, tickets_);
      while (syncing_) WaitFlushInFlight(lock);
      CheckpointIfDue();
    });
  if (synced_ticket_ < tickets_) GroupCommitScope::Defer(*this, tickets_);
}

void WalStorage::WaitFlushed(uint64_t ticket) {
  // Other threads' flushes are waited for without the mutex, which the
  // change under way takes for every write; this thread takes it only to
  // flush itself. It then tries the checkpoint.
  for (;;) {
    // The count first: a flush that ends after it is read wakes the wait.
    const uint32_t seen = flush_ends_.load();
    if (synced_ticket_ >= ticket) return;
    if (ClaimFlush()) break;
    flush_ends_.wait(seen);
  }
  std::unique_lock lock(mutex_);
  // Its waiters are woken once the mutex is let go: those that run at once
  // then keep no change from it.
  ScopeExit wake([&] {
    if (lock.owns_lock()) lock.unlock();
    flush_ends_.notify_all();
  });
  if (synced_ticket_ >= ticket || ticket <= failed_through_)
    EndFlush(false);  // another flush took it meanwhile, or failed it
  else
    FlushAppended(lock, false);
  WaitDurable(lock, ticket);
  // The change is on the disk whatever the checkpoint meets; a failed one
  // leaves the log as it was, for the next flush to try again.
  CatchFailure([&] { CheckpointIfDue(); });
}

void WalStorage::CheckpointIfDue() {
  if (!syncing_ && synced_ticket_ == tickets_ && !HasWrites() && CheckpointDue()) CheckpointLocked();
}

void WalStorage::WaitDurable(std::unique_lock<std::mutex>& lock, uint64_t ticket) {
  while (synced_ticket_ < ticket) {
    if (ticket <= failed_through_) {
      const short code = failure_;
      Fail(code, code);
    }
    if (ClaimFlush())
      FlushAppended(lock, true);
    else
      WaitFlushInFlight(lock);
  }
}

bool WalStorage::ClaimFlush() {
  bool idle = false;
  return syncing_.compare_exchange_strong(idle, true);
}

void WalStorage::EndFlush(bool wake) {
  syncing_ = false;
  flush_ends_.fetch_add(1);
  if (wake) flush_ends_.notify_all();
}

void WalStorage::FlushAppended(std::unique_lock<std::mutex>& lock, bool wake) {
  const uint64_t target = tickets_;
  const uint32_t records = appended_, end = log_end_, size = logged_size_;
  RecordBytes batch;
  batch.swap(unwritten_);
  unwritten_.swap(spare_unwritten_);
  const uint32_t at = unwritten_at_;
  lock.unlock();
  const FAILINFO err = CatchFailure([&] {
    SealRecords(batch);
    if (!batch.empty()) log_->WriteAt(at, batch.data(), static_cast<uint32_t>(batch.size()));
    log_->Flush();
  });
  lock.lock();
  // Its room serves a next batch.
  batch.clear();
  if (unwritten_.empty() && unwritten_.capacity() < batch.capacity()) unwritten_.swap(batch);
  if (spare_unwritten_.capacity() < batch.capacity() && batch.capacity() <= kSpareRoom)
    spare_unwritten_.swap(batch);
  ++log_flushes_;
  if (err.GetErreur() == 0) {
    // Before the end of the flush: a waiter that sees none in flight sees
    // what it made durable.
    synced_ticket_ = target;
    synced_ = records;
    synced_end_ = end;
    synced_size_ = size;
    // Their ranges' room serves the next records.
    for (auto& r : unsynced_)
      if (r.first <= target && spare_spans_.size() < spare_spans_.capacity())
        spare_spans_.push_back(std::move(r.second));
    std::erase_if(unsynced_, [&](const auto& r) { return r.first <= target; });
  } else {
    failed_through_ = tickets_;
    failure_ = err.GetErreur();
    ForgetUnsynced();
  }
  EndFlush(wake);
  if (err.GetErreur() != 0) throw err;
}

void WalStorage::WaitFlushInFlight(std::unique_lock<std::mutex>& lock) {
  const uint32_t seen = flush_ends_.load();
  lock.unlock();
  // A flush claimed and not yet begun needs the mutex; ended before the
  // count was read, it changed syncing_ first.
  if (syncing_) flush_ends_.wait(seen);
  lock.lock();
}

void WalStorage::ForgetUnsynced() {
  // The bytes are still in the images: the ranges are pending again, and
  // the next record takes the place of the first that failed.
  for (const auto& [sequence, spans] : unsynced_)
    for (const Span& s : spans) Mark(s.page, *images_.at(s.page), s.from, s.to);
  unsynced_.clear();
  unwritten_.clear();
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
  // Records other threads append while this one waits are flushed too: the
  // reset must find none in memory, or they would be counted durable and
  // then written into the new log where its records begin.
  while (synced_ticket_ < tickets_ || syncing_) {
    WaitDurable(lock, tickets_);
    while (syncing_) WaitFlushInFlight(lock);
  }
  if (HasWrites()) return;  // another thread wrote meanwhile; its flush follows
  CheckpointLocked();
}

void WalStorage::CheckpointLocked() {
  // 1. Before a page that names the file changes, the log says what it
  // becomes.
  if (ChangesNamedPages()) MarkCheckpoint();
  // 2. The logged pages in place, in the order of the file, once the reads
  // of the file in flight are done.
  std::unique_lock writing(file_reads_);
  std::sort(changed_.begin(), changed_.end());
  for (const uint32_t page : changed_) {
    const uint64_t start = uint64_t{page} << kPageShift;
    if (start >= size_) continue;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(kPageSize, size_ - start));
    file_->WriteAt(static_cast<uint32_t>(start), images_.at(page)->bytes, length);
  }
  // 3. The size the writes left, then the file on the disk.
  if (file_size_ != size_) {
    file_->Grow(size_);
    file_size_ = size_;
  }
  writing.unlock();
  file_->Flush();
  // 4. The log starts again; until its new header is down, replaying the
  // old one only writes what the file already holds. Should the header not
  // be written or flushed, the old records may or may not count after a
  // crash: none may follow them, and the next record waits for a header.
  reset_due_ = true;
  ResetLog(generation_ + 1);
  KeepPlacedImages();
}

void WalStorage::KeepPlacedImages() {
  // The file now holds every image. Those of the pages just placed are
  // kept, up to half the limit, so that the next change of a page in use
  // needs no read of it; none of a page the file's end cuts, whose bytes
  // past it must read as zeros again.
  const size_t keep = limits_.pages / 2;
  size_t kept = 0;
  std::erase_if(images_, [&](const auto& entry) {
    Image& image = *entry.second;
    const uint64_t end = (uint64_t{entry.first} + 1) << kPageShift;
    if (!image.changed || end > size_ || kept >= keep) return true;
    image.changed = false;
    ++kept;
    return false;
  });
  changed_.clear();
}

bool WalStorage::ChangesNamedPages() const {
  if (file_size_ != size_) return true;
  for (const uint32_t page : NamedPages(state_from_, state_to_))
    if (const auto it = images_.find(page); it != images_.end() && it->second->changed) return true;
  return false;
}

void WalStorage::MarkCheckpoint() {
  const std::vector<uint32_t> named = NamedPages(state_from_, state_to_);
  std::vector<std::vector<uint8_t>> pages = ReadNamedPages(*file_, named);
  for (size_t i = 0; i < named.size(); ++i)
    if (const auto it = images_.find(named[i]); it != images_.end())
      std::memcpy(pages[i].data(), it->second->bytes, kPageSize);
  CutAt(named, size_, pages);
  uint8_t m[Mark::kSize];
  StoreU32BE(m + Mark::kGeneration, generation_);
  StoreU32BE(m + Mark::kRecords, appended_);
  StoreU32BE(m + Mark::kFileSize, size_);
  StoreU32BE(m + Mark::kNamed, NamedCrc(pages));
  StoreU32BE(m + Mark::kChecksum, Crc(m, Mark::kChecksum));
  log_->WriteAt(Mark::kPosition, m, sizeof m);
  log_->Flush();
  ++log_flushes_;
}

void WalStorage::ResetLog(uint32_t generation) {
  // The log names the file as it stands: every record until the next
  // reset is written over it.
  uint8_t h[Header::kSize];
  StoreHeader(h, generation, size_, state_from_, state_to_,
              NamedCrc(ReadNamedPages(*file_, NamedPages(state_from_, state_to_))));
  log_->WriteAt(0, h, sizeof h);
  log_->Flush();
  ++log_flushes_;
  generation_ = generation;
  log_end_ = synced_end_ = kFirstRecord;
  appended_ = synced_ = 0;
  synced_ticket_ = tickets_;
  unsynced_.clear();
  reset_due_ = false;
}

// --- Replay -------------------------------------------------------------

WalStorage::ReplayOutcome WalStorage::Replay(IPositionedStorage& file, IPositionedStorage& log) {
  LogHeader header;
  if (!LoadHeader(log, &header)) return {};
  if (header.names_file && !RecordsBelongTo(file, log, header)) {
    // Nothing of it reaches the file; one that holds records is another
    // file's, which the caller keeps.
    const uint32_t records = ForEachRecord(log, header, [](uint32_t, uint32_t, const std::vector<ReadRange>&) {});
    return ReplayOutcome{0, records != 0};
  }
  uint32_t size = header.base_size;
  const uint32_t applied =
      ForEachRecord(log, header, [&](uint32_t, uint32_t record_size, const std::vector<ReadRange>& ranges) {
        // The size first, as the call changed it before it wrote.
        if (file.Size() != record_size) file.Grow(record_size);
        for (const ReadRange& r : ranges) file.WriteAt(r.position, r.bytes, r.length);
        size = record_size;
      });
  if (file.Size() != size) file.Grow(size);
  file.Flush();
  return ReplayOutcome{applied, false};
}

}  // namespace ZorvikCore
