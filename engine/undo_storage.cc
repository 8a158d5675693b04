#include "engine/undo_storage.h"

#include <algorithm>

#include "foundation/scope_guard.h"

namespace ZorvikCore {

uint32_t UndoStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  return inner_->ReadAt(position, buffer, length);
}

void UndoStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  if (recording_ && length != 0) {
    // Only bytes that existed before the change need keeping; what lies past
    // the old end goes when the size is given back.
    const uint32_t end = std::min<uint64_t>(uint64_t{position} + length, size_at_begin_);
    if (position < end) Keep(position, end);
  }
  inner_->WriteAt(position, data, length);
}

void UndoStorage::Keep(uint32_t position, uint32_t end) {
  const size_t offset = bytes_.size();
  bytes_.resize(offset + (end - position));
  uint32_t got = 0;
  {
    UndoOnFailure forget([&] { bytes_.resize(offset); });
    got = inner_->ReadAt(position, bytes_.data() + offset, end - position);
  }
  bytes_.resize(offset + got);
  saved_.push_back(Saved{position, offset, got});
}

void UndoStorage::Grow(uint32_t size) {
  if (recording_ && size < size_at_begin_) {
    // A shrink inside a change is kept whole so that it can be undone.
    Keep(size, size_at_begin_);
  }
  inner_->Grow(size);
}

void UndoStorage::Flush() {
  if (recording_) {
    flush_due_ = true;
    return;
  }
  inner_->Flush();
}

void UndoStorage::Begin() {
  flush_due_ = false;
  saved_.clear();
  bytes_.clear();
  size_at_begin_ = inner_->Size();
  recording_ = true;
}

void UndoStorage::Commit() {
  if (flush_due_) inner_->CommitFlush();
  flush_due_ = false;
  recording_ = false;
  saved_.clear();
  bytes_.clear();
}

void UndoStorage::Rollback() {
  recording_ = false;
  flush_due_ = false;
  // What was kept goes whether or not the write-back succeeds.
  struct Drop {
    UndoStorage& undo;
    ~Drop() {
      undo.saved_.clear();
      undo.bytes_.clear();
    }
  } drop{*this};
  if (inner_->Size() < size_at_begin_) inner_->Grow(size_at_begin_);
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    if (it->length != 0) inner_->WriteAt(it->position, bytes_.data() + it->offset, it->length);
  if (inner_->Size() != size_at_begin_) inner_->Grow(size_at_begin_);
}

}  // namespace ZorvikCore
