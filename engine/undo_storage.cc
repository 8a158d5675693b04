#include "engine/undo_storage.h"

#include <algorithm>

namespace ZorvikCore {

uint32_t UndoStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  return inner_->ReadAt(position, buffer, length);
}

void UndoStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  if (recording_ && length != 0) {
    // Only bytes that existed before the change need keeping; what lies past
    // the old end goes when the size is given back.
    const uint32_t end = std::min<uint64_t>(uint64_t{position} + length, size_at_begin_);
    if (position < end) {
      Saved s{position, std::vector<uint8_t>(end - position)};
      const uint32_t got = inner_->ReadAt(position, s.bytes.data(), end - position);
      s.bytes.resize(got);
      saved_.push_back(std::move(s));
    }
  }
  inner_->WriteAt(position, data, length);
}

void UndoStorage::Grow(uint32_t size) {
  if (recording_ && size < size_at_begin_) {
    // A shrink inside a change is kept whole so that it can be undone.
    Saved s{size, std::vector<uint8_t>(size_at_begin_ - size)};
    s.bytes.resize(inner_->ReadAt(size, s.bytes.data(), size_at_begin_ - size));
    saved_.push_back(std::move(s));
  }
  inner_->Grow(size);
}

void UndoStorage::Begin() {
  saved_.clear();
  size_at_begin_ = inner_->Size();
  recording_ = true;
}

void UndoStorage::Commit() {
  recording_ = false;
  saved_.clear();
}

void UndoStorage::Rollback() {
  recording_ = false;
  std::vector<Saved> saved = std::move(saved_);
  saved_.clear();
  if (inner_->Size() < size_at_begin_) inner_->Grow(size_at_begin_);
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    if (!it->bytes.empty()) inner_->WriteAt(it->position, it->bytes.data(), static_cast<uint32_t>(it->bytes.size()));
  if (inner_->Size() != size_at_begin_) inner_->Grow(size_at_begin_);
}

}  // namespace ZorvikCore
