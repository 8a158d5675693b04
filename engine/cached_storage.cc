#include "engine/cached_storage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "foundation/scope_guard.h"

namespace ZorvikCore {

namespace {

constexpr uint32_t kPage = CachedStorage::kPageSize;

uint64_t StartOf(uint32_t number) { return uint64_t{number} * kPage; }

// The bytes a page holds in a storage of `size` bytes.
uint32_t LengthIn(uint32_t number, uint32_t size) {
  const uint64_t start = StartOf(number);
  return start >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(kPage, size - start));
}

// A transfer of more pages than this passes the cache by, so that one long
// read or write does not push out the pages in use.
constexpr size_t kMaxSpan = 16;
size_t MaxCachedSpan(size_t capacity) { return std::clamp<size_t>(capacity / 4, 1, kMaxSpan); }

// Copies the `n` bytes at `position` out of the pages that hold them;
// `bytes_of(number)` gives each page's bytes.
template <class BytesOf>
void CopyOut(uint32_t position, uint32_t n, void* buffer, BytesOf bytes_of) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t number = position / kPage; number <= (position + n - 1) / kPage; ++number) {
    const uint64_t start = StartOf(number);
    const uint32_t from = static_cast<uint32_t>(std::max<uint64_t>(position, start) - start);
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(position + n, start + kPage) - start);
    std::memcpy(out, bytes_of(number) + from, to - from);
    out += to - from;
  }
}

std::atomic<size_t> shared_pages{0};

bool ReserveSharedPage() {
  size_t used = shared_pages.load(std::memory_order_relaxed);
  do {
    if (used >= CachedStorage::kSharedPages) return false;
  } while (!shared_pages.compare_exchange_weak(used, used + 1, std::memory_order_relaxed));
  return true;
}

}  // namespace

CachedStorage::CachedStorage(std::unique_ptr<IPositionedStorage> inner, size_t pages, bool locked)
    : inner_(std::move(inner)), capacity_(std::max<size_t>(pages, 1)), locked_(locked), pages_(capacity_) {
  size_t slots = 2;
  while (slots < 2 * capacity_) slots *= 2;
  index_.assign(slots, kNoPage);
  mask_ = slots - 1;
  free_.reserve(capacity_);
}

CachedStorage::~CachedStorage() {
  if (buffered_ > kOwnPages) shared_pages.fetch_sub(buffered_ - kOwnPages, std::memory_order_relaxed);
}

size_t CachedStorage::SharedPagesInUse() { return shared_pages.load(std::memory_order_relaxed); }

bool CachedStorage::AddBuffer() {
  if (buffered_ >= capacity_) return false;
  const bool shared = buffered_ >= kOwnPages;
  if (shared && !ReserveSharedPage()) return false;
  pages_[buffered_].bytes.reset(new (std::nothrow) uint8_t[kPage]);
  if (!pages_[buffered_].bytes) {
    if (shared) shared_pages.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  ++buffered_;
  return true;
}

uint32_t CachedStorage::Size() {
  if (locked_) {
    std::shared_lock lock(mutex_);
    if (size_known_) return size_;
  }
  const Hold lock = Lock();
  return KnownSize();
}

uint32_t CachedStorage::KnownSize() {
  if (size_known_) return size_;
  size_ = inner_->Size();
  size_known_ = true;
  // A page that does not hold exactly its part of the storage as it now is
  // is read again when needed.
  for (Page& page : Buffered())
    if (page.held && page.length != LengthIn(page.number, size_)) Drop(page.number);
  return size_;
}

size_t CachedStorage::Home(uint32_t number) const {
  return static_cast<size_t>((number * 0x9E3779B1u) >> 16) & mask_;
}

size_t CachedStorage::SlotOf(uint32_t number) const {
  size_t slot = Home(number);
  while (index_[slot] != kNoPage && pages_[index_[slot]].number != number) slot = (slot + 1) & mask_;
  return slot;
}

void CachedStorage::Unindex(size_t slot) {
  // Later entries of the run that could not sit at their home move back,
  // so that no probe stops early.
  index_[slot] = kNoPage;
  for (size_t next = (slot + 1) & mask_; index_[next] != kNoPage; next = (next + 1) & mask_) {
    const size_t home = Home(pages_[index_[next]].number);
    // Whether `home` lies cyclically in (slot, next]: then it stays.
    if (((next - home) & mask_) < ((next - slot) & mask_)) continue;
    index_[slot] = index_[next];
    index_[next] = kNoPage;
    slot = next;
  }
}

void CachedStorage::Unlink(uint32_t at) {
  Page& page = pages_[at];
  (page.newer == kNoPage ? newest_ : pages_[page.newer].older) = page.older;
  (page.older == kNoPage ? oldest_ : pages_[page.older].newer) = page.newer;
}

void CachedStorage::LinkFirst(uint32_t at) {
  Page& page = pages_[at];
  page.newer = kNoPage;
  page.older = newest_;
  (newest_ == kNoPage ? oldest_ : pages_[newest_].newer) = at;
  newest_ = at;
}

CachedStorage::Page* CachedStorage::Find(uint32_t number) {
  const uint32_t at = index_[SlotOf(number)];
  if (at == kNoPage) return nullptr;
  if (at != newest_) {
    Unlink(at);
    LinkFirst(at);
  }
  return &pages_[at];
}

CachedStorage::Page& CachedStorage::Take(uint32_t number) {
  uint32_t chosen = kNoPage;
  if (!free_.empty()) {
    chosen = free_.back();
    free_.pop_back();
  } else if (AddBuffer()) {
    chosen = static_cast<uint32_t>(buffered_ - 1);
  }
  if (chosen != kNoPage) {
    ++held_;
  } else {
    // No buffer to be had: the least recently used page gives its own,
    // once every page read on a shared hold since its last round has had
    // another.
    if (held_ == 0) throw std::bad_alloc();
    for (size_t round = 0; round < held_ && pages_[oldest_].used.exchange(false, std::memory_order_relaxed); ++round) {
      const uint32_t again = oldest_;
      Unlink(again);
      LinkFirst(again);
    }
    chosen = oldest_;
    Unindex(SlotOf(pages_[chosen].number));
    Unlink(chosen);
  }
  Page& page = pages_[chosen];
  page.number = number;
  page.length = 0;
  page.held = true;
  page.used.store(false, std::memory_order_relaxed);
  LinkFirst(chosen);
  index_[SlotOf(number)] = chosen;
  return page;
}

void CachedStorage::Drop(uint32_t number) {
  const size_t slot = SlotOf(number);
  const uint32_t at = index_[slot];
  if (at == kNoPage) return;
  pages_[at].held = false;
  --held_;
  free_.push_back(at);
  Unlink(at);
  Unindex(slot);
}

void CachedStorage::DropRange(uint64_t from, uint64_t to) {
  for (Page& page : Buffered()) {
    if (!page.held) continue;
    const uint64_t start = StartOf(page.number);
    if (start < to && start + page.length > from) Drop(page.number);
  }
}

bool CachedStorage::ReadHeld(uint32_t position, void* buffer, uint32_t length, uint32_t* read) {
  std::shared_lock lock(mutex_);
  return ReadHere(position, buffer, length, read);
}

bool CachedStorage::ReadHere(uint32_t position, void* buffer, uint32_t length, uint32_t* read) {
  if (!size_known_ || length == 0 || position >= size_) return false;
  const uint32_t n = std::min(length, size_ - position);
  const uint32_t first = position / kPage;
  const uint32_t last = (position + n - 1) / kPage;
  if (last - first + 1 > MaxCachedSpan(capacity_)) return false;
  // An index block may straddle pages: every one of them must be here.
  std::array<uint32_t, kMaxSpan> at{};
  for (uint32_t number = first; number <= last; ++number) {
    at[number - first] = index_[SlotOf(number)];
    if (at[number - first] == kNoPage) return false;
  }
  CopyOut(position, n, buffer, [&](uint32_t number) -> const uint8_t* {
    Page& page = pages_[at[number - first]];
    MarkUsed(page);
    return page.bytes.get();
  });
  *read = n;
  return true;
}

void CachedStorage::MarkUsed(Page& page) {
  // Written only when it changes, so that readers of one page do not take
  // its line from each other.
  if (!page.used.load(std::memory_order_relaxed)) page.used.store(true, std::memory_order_relaxed);
}

CachedStorage::Page* CachedStorage::PageHolding(uint32_t position, uint32_t length, uint32_t* offset) {
  if (!size_known_ || length == 0 || position >= size_ || size_ - position < length) return nullptr;
  const uint32_t number = position / kPage;
  if ((position + length - 1) / kPage != number) return nullptr;
  const uint32_t at = index_[SlotOf(number)];
  if (at == kNoPage) return nullptr;
  Page& page = pages_[at];
  *offset = position - static_cast<uint32_t>(StartOf(number));
  if (*offset + length > page.length) return nullptr;
  return &page;
}

bool CachedStorage::VisitAt(uint32_t position, uint32_t length, FunctionRef<void(const uint8_t*)> visit) {
  std::shared_lock lock(mutex_, std::defer_lock);
  if (locked_) lock.lock();
  uint32_t offset = 0;
  Page* page = PageHolding(position, length, &offset);
  if (!page) return false;
  MarkUsed(*page);
  visit(page->bytes.get() + offset);
  return true;
}

uint32_t CachedStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  // Without a lock at all the whole path below is as quick.
  uint32_t read = 0;
  if (locked_ && ReadHeld(position, buffer, length, &read)) return read;
  const Hold lock = Lock();
  const uint32_t size = KnownSize();
  if (length == 0 || position >= size) return 0;
  const uint32_t n = std::min(length, size - position);
  const uint32_t first = position / kPage;
  const uint32_t last = (position + n - 1) / kPage;
  if (last - first + 1 > MaxCachedSpan(capacity_)) return inner_->ReadAt(position, buffer, length);
  if (!Load(first, last)) {
    // The storage is shorter than it was: someone else changed it. Its
    // size is asked again, and this read is its own.
    size_known_ = false;
    return inner_->ReadAt(position, buffer, length);
  }
  // A page found here may have given its buffer to one loaded after it,
  // when every older page had its second round: this read is then its own.
  std::array<const Page*, kMaxSpan> loaded{};
  for (uint32_t number = first; number <= last; ++number)
    if (!(loaded[number - first] = Find(number))) return inner_->ReadAt(position, buffer, length);
  CopyOut(position, n, buffer, [&](uint32_t number) { return loaded[number - first]->bytes.get(); });
  return n;
}

bool CachedStorage::Load(uint32_t first, uint32_t last) {
  // 1. The pages already there are used first, so that taking pages for the
  // missing ones cannot push them out.
  uint32_t low = last + 1, high = first;
  for (uint32_t number = first; number <= last; ++number) {
    if (Find(number)) continue;
    low = std::min(low, number);
    high = number;
  }
  if (low > high) return true;
  // 2. One read for the missing pages and those between them, straight
  // into the page when it is one.
  if (low == high) {
    Page& page = Take(low);
    const uint32_t length = LengthIn(low, size_);
    uint32_t got = 0;
    {
      UndoOnFailure drop([&] { Drop(low); });
      got = inner_->ReadAt(static_cast<uint32_t>(StartOf(low)), page.bytes.get(), length);
    }
    if (got != length) {
      Drop(low);
      return false;
    }
    page.length = length;
    return true;
  }
  const uint32_t from = static_cast<uint32_t>(StartOf(low));
  const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(StartOf(high) + kPage, size_));
  scratch_.resize(to - from);
  if (inner_->ReadAt(from, scratch_.data(), to - from) != to - from) return false;
  // 3. Pages already there hold the same bytes.
  for (uint32_t number = low; number <= high; ++number) {
    if (Find(number)) continue;
    Page& page = Take(number);
    page.length = LengthIn(number, size_);
    std::memcpy(page.bytes.get(), scratch_.data() + (StartOf(number) - from), page.length);
  }
  return true;
}

void CachedStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  const Hold lock = Lock();
  WriteHeld(position, data, length);
}

void CachedStorage::ReadThenWriteAt(uint32_t position, void* old, uint32_t keep, const void* data,
                                    uint32_t length, uint32_t* kept) {
  {
    const Hold lock = Lock();
    if (WriteInPage(position, old, keep, data, length, kept)) return;
    if (ReadHere(position, old, keep, kept)) return WriteHeld(position, data, length);
  }
  IPositionedStorage::ReadThenWriteAt(position, old, keep, data, length, kept);
}

bool CachedStorage::WriteInPage(uint32_t position, void* old, uint32_t keep, const void* data, uint32_t length,
                                uint32_t* kept) {
  // Most writes change a few bytes of one page that is here and keep the
  // size: the page is found once for the old bytes and the new.
  uint32_t from = 0;
  Page* held = keep <= length ? PageHolding(position, length, &from) : nullptr;
  if (!held) return false;
  Page& page = *held;
  const uint32_t number = page.number;
  const auto at = static_cast<uint32_t>(held - pages_.data());
  if (keep != 0) std::memcpy(old, page.bytes.get() + from, keep);
  *kept = keep;
  MarkUsed(page);
  {
    UndoOnFailure forget([&] { Drop(number); });
    inner_->WriteAt(position, data, length);
  }
  std::memcpy(page.bytes.get() + from, data, length);
  if (at != newest_) {
    Unlink(at);
    LinkFirst(at);
  }
  return true;
}

void CachedStorage::WriteHeld(uint32_t position, const void* data, uint32_t length) {
  const uint32_t old_size = KnownSize();
  if (length == 0) {
    // No bytes change; whether the storage grows to the position is its
    // own affair.
    if (position > old_size) size_known_ = false;
    return inner_->WriteAt(position, data, length);
  }
  const uint64_t end = uint64_t{position} + length;
  {
    // Part of a failed write may be written: those pages are read again,
    // and so is the size when the write reached past the end.
    UndoOnFailure forget([&] {
      DropRange(position, end);
      if (end > old_size) size_known_ = false;
    });
    inner_->WriteAt(position, data, length);
  }
  AfterWrite(position, static_cast<const uint8_t*>(data), length);
}

void CachedStorage::AfterWrite(uint32_t position, const uint8_t* data, uint32_t length) {
  const uint64_t end = uint64_t{position} + length;
  if (end > UINT32_MAX) {
    size_known_ = false;
    DropRange(position, UINT64_MAX);
    return;
  }
  const uint32_t old_size = size_;
  const uint32_t size = std::max(old_size, static_cast<uint32_t>(end));
  const uint32_t first = position / kPage;
  const uint32_t last = static_cast<uint32_t>((end - 1) / kPage);
  const bool take = last - first + 1 <= MaxCachedSpan(capacity_);
  for (uint32_t number = first; number <= last; ++number) {
    const uint64_t start = StartOf(number);
    const uint32_t from = static_cast<uint32_t>(std::max<uint64_t>(position, start) - start);
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(end, start + kPage) - start);
    const uint32_t wanted = LengthIn(number, size);
    Page* page = Find(number);
    if (!page) {
      // A page the write fills is known without reading it.
      if (!take || from != 0 || to != wanted) continue;
      page = &Take(number);
    } else if (from > page->length) {
      // The bytes between the old end and the write are not known here.
      Drop(number);
      continue;
    }
    std::memcpy(page->bytes.get() + from, data + (start + from - position), to - from);
    page->length = std::max(page->length, to);
  }
  size_ = size;
  // The page of the old end now reaches further, over bytes not seen.
  if (size > old_size) {
    const uint32_t number = old_size / kPage;
    const uint32_t at = index_[SlotOf(number)];
    if (at != kNoPage && pages_[at].length != LengthIn(number, size)) Drop(number);
  }
}

void CachedStorage::Grow(uint32_t size) {
  const Hold lock = Lock();
  const uint32_t old_size = KnownSize();
  {
    // A failed size change may have changed the size on the way: it is
    // asked again.
    UndoOnFailure forget([&] {
      DropRange(std::min(old_size, size), UINT64_MAX);
      size_known_ = false;
    });
    inner_->Grow(size);
  }
  AfterResize(old_size, size);
}

void CachedStorage::AfterResize(uint32_t old_size, uint32_t size) {
  if (size < old_size) {
    for (Page& page : Buffered()) {
      if (!page.held) continue;
      page.length = std::min(page.length, LengthIn(page.number, size));
      if (page.length == 0) Drop(page.number);
    }
  } else if (size > old_size) {
    // The page of the old end is read again rather than taken to be zero
    // past it.
    if (old_size % kPage != 0) Drop(old_size / kPage);
  }
  size_ = size;
}

}  // namespace ZorvikCore
