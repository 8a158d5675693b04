// A copy of the caller's record, so that a conversion to stored form never
// shows in the caller's buffer; -100 when it cannot be had. Records of
// common lengths are copied on the stack, sparing every call an allocation.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/czorvik.h"
#include "foundation/failinfo.h"

class RecordCopy {
 public:
  RecordCopy(ZorvikCore::CZORVIK& engine, int16_t file, const void* buffer) {
    FailNull(buffer);
    size_ = engine.GetRecordLen(file);
    data_ = inline_.data();
    if (size_ > inline_.size()) {
      try {
        heap_.resize(size_);
      } catch (const std::bad_alloc&) {
        Raise(kErrOutOfMemory);
      }
      data_ = heap_.data();
    }
    std::memcpy(data_, buffer, size_);
  }
  RecordCopy(const RecordCopy&) = delete;
  RecordCopy& operator=(const RecordCopy&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  // Back into the caller's buffer.
  void CopyTo(void* buffer) const { std::memcpy(buffer, data_, size_); }

 private:
  std::array<uint8_t, 1024> inline_;
  std::vector<uint8_t> heap_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
