#include "engine/cached_storage.h"

#include <algorithm>
#include <cstring>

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
size_t MaxCachedSpan(size_t capacity) { return std::max<size_t>(capacity / 4, 1); }

}  // namespace

CachedStorage::CachedStorage(std::unique_ptr<IPositionedStorage> inner, size_t pages)
    : inner_(std::move(inner)), capacity_(std::max<size_t>(pages, 1)) {}

uint32_t CachedStorage::Size() {
  std::lock_guard lock(mutex_);
  return KnownSize();
}

uint32_t CachedStorage::KnownSize() {
  if (size_known_) return size_;
  size_ = inner_->Size();
  size_known_ = true;
  // A page that does not hold exactly its part of the storage as it now is
  // is read again when needed.
  for (auto it = pages_.begin(); it != pages_.end();) {
    const auto next = std::next(it);
    if (it->length != LengthIn(it->number, size_)) Drop(it->number);
    it = next;
  }
  return size_;
}

CachedStorage::Page* CachedStorage::Find(uint32_t number) {
  const auto found = index_.find(number);
  if (found == index_.end()) return nullptr;
  pages_.splice(pages_.begin(), pages_, found->second);
  return &*found->second;
}

CachedStorage::Page& CachedStorage::Take(uint32_t number) {
  if (pages_.size() < capacity_) {
    pages_.push_front(Page{number, 0, std::make_unique_for_overwrite<uint8_t[]>(kPage)});
  } else {
    pages_.splice(pages_.begin(), pages_, std::prev(pages_.end()));
    index_.erase(pages_.front().number);
    pages_.front().number = number;
    pages_.front().length = 0;
  }
  index_[number] = pages_.begin();
  return pages_.front();
}

void CachedStorage::Drop(uint32_t number) {
  const auto found = index_.find(number);
  if (found == index_.end()) return;
  pages_.erase(found->second);
  index_.erase(found);
}

void CachedStorage::DropRange(uint64_t from, uint64_t to) {
  for (auto it = pages_.begin(); it != pages_.end();) {
    const auto next = std::next(it);
    const uint64_t start = StartOf(it->number);
    if (start < to && start + it->length > from) Drop(it->number);
    it = next;
  }
}

uint32_t CachedStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  std::lock_guard lock(mutex_);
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
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t number = first; number <= last; ++number) {
    const Page& page = *Find(number);
    const uint64_t start = StartOf(number);
    const uint32_t from = static_cast<uint32_t>(std::max<uint64_t>(position, start) - start);
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(position + n, start + kPage) - start);
    std::memcpy(out, page.bytes.get() + from, to - from);
    out += to - from;
  }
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
  // 2. One read for the missing pages and those between them.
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
  std::lock_guard lock(mutex_);
  const uint32_t old_size = KnownSize();
  if (length == 0) {
    // No bytes change; whether the storage grows to the position is its
    // own affair.
    if (position > old_size) size_known_ = false;
    return inner_->WriteAt(position, data, length);
  }
  const uint64_t end = uint64_t{position} + length;
  try {
    inner_->WriteAt(position, data, length);
  } catch (...) {
    // Part of it may be written: those pages are read again, and so is the
    // size when the write reached past the end.
    DropRange(position, end);
    if (end > old_size) size_known_ = false;
    throw;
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
    const auto found = index_.find(number);
    if (found != index_.end() && found->second->length != LengthIn(number, size)) Drop(number);
  }
}

void CachedStorage::Grow(uint32_t size) {
  std::lock_guard lock(mutex_);
  const uint32_t old_size = KnownSize();
  try {
    inner_->Grow(size);
  } catch (...) {
    // The storage may have changed size on the way: it is asked again.
    DropRange(std::min(old_size, size), UINT64_MAX);
    size_known_ = false;
    throw;
  }
  AfterResize(old_size, size);
}

void CachedStorage::AfterResize(uint32_t old_size, uint32_t size) {
  if (size < old_size) {
    for (auto it = pages_.begin(); it != pages_.end();) {
      const auto next = std::next(it);
      it->length = std::min(it->length, LengthIn(it->number, size));
      if (it->length == 0) Drop(it->number);
      it = next;
    }
  } else if (size > old_size) {
    // The page of the old end is read again rather than taken to be zero
    // past it.
    if (old_size % kPage != 0) Drop(old_size / kPage);
  }
  size_ = size;
}

}  // namespace ZorvikCore
