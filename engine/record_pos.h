// The position of a record reached through an index.
#pragma once

#include <cstdint>

namespace ZorvikCore {

struct RECORDPOS {
  // Leaf block position (a multiple of 512) with the byte offset of the
  // entry in its entry area in the low 9 bits.
  uint32_t cursor = 0;
  // The record's cell position; 0 none, 1 before the first record, 2 after a
  // delete.
  uint32_t record = 0;
  int16_t index = 0;  // kNoIndexPos when reached through no index
  int16_t read = 0;   // 1 when the position names a record that was reached
};

inline constexpr int16_t kNoIndexPos = 0x3FFF;
inline constexpr uint32_t kRecordNone = 0;
inline constexpr uint32_t kRecordBeforeFirst = 1;
inline constexpr uint32_t kRecordAfterDelete = 2;

inline constexpr uint32_t kCursorOffsetMask = 0x1FF;

inline uint32_t CursorLeaf(uint32_t cursor) { return cursor & ~kCursorOffsetMask; }
inline uint16_t CursorOffset(uint32_t cursor) { return static_cast<uint16_t>(cursor & kCursorOffsetMask); }

}  // namespace ZorvikCore
