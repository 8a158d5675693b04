#include "engine/undo_storage.h"

#include <algorithm>
#include <cstdint>


namespace ZorvikCore {

uint32_t UndoStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  return inner_->ReadAt(position, buffer, length);
}

void UndoStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  // Only bytes that existed before the change need keeping; what lies past
  // the old end goes when the size is given back.
  const uint32_t end = recording_ && length != 0 ? std::min<uint64_t>(uint64_t{position} + length, size_at_begin_) : 0;
  if (position >= end) return inner_->WriteAt(position, data, length);
  // What the write replaces is kept by the same call, before it writes.
  const size_t offset = Room(end - position);
  saved_.reserve(saved_.size() + 1);
  constexpr uint32_t kNothingKept = UINT32_MAX;
  struct Settle {
    UndoStorage& undo;
    uint32_t position;
    size_t offset;
    uint32_t kept = kNothingKept;
    ~Settle() {
      if (kept == kNothingKept) return;
      undo.used_ = offset + kept;
      undo.saved_.push_back(Saved{position, offset, kept});
    }
  } settle{*this, position, offset};
  inner_->ReadThenWriteAt(position, bytes_.data() + offset, end - position, data, length, &settle.kept);
}

void UndoStorage::Keep(uint32_t position, uint32_t end) {
  const size_t offset = Room(end - position);
  saved_.reserve(saved_.size() + 1);
  const uint32_t got = inner_->ReadAt(position, bytes_.data() + offset, end - position);
  used_ = offset + got;
  saved_.push_back(Saved{position, offset, got});
}

size_t UndoStorage::Room(uint32_t length) {
  // The buffer only grows, so that a change costs no allocation once it
  // has grown, nor clearing of bytes about to be read over.
  if (bytes_.size() - used_ < length) bytes_.resize(used_ + length);
  return used_;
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
  used_ = 0;
  size_at_begin_ = inner_->Size();
  recording_ = true;
}

void UndoStorage::Commit() {
  if (flush_due_) inner_->CommitFlush();
  flush_due_ = false;
  recording_ = false;
  saved_.clear();
  used_ = 0;
}

void UndoStorage::Rollback() {
  recording_ = false;
  flush_due_ = false;
  // What was kept goes whether or not the write-back succeeds.
  struct Drop {
    UndoStorage& undo;
    ~Drop() {
      undo.saved_.clear();
      undo.used_ = 0;
    }
  } drop{*this};
  if (inner_->Size() < size_at_begin_) inner_->Grow(size_at_begin_);
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    if (it->length != 0) inner_->WriteAt(it->position, bytes_.data() + it->offset, it->length);
  if (inner_->Size() != size_at_begin_) inner_->Grow(size_at_begin_);
}

}  // namespace ZorvikCore
