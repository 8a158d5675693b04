// The position of a record reached through an index. Every read, move and
// write takes one by address and updates it; the record position alone is
// the record's bookmark. Public to the C API, so its 12 bytes are fixed.
#pragma once

#include <cstdint>

#include "foundation/dossier_header.h"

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
static_assert(sizeof(RECORDPOS) == 12, "RECORDPOS is a 12-byte public structure");

inline constexpr int16_t kNoIndexPos = 0x3FFF;
// An index word naming no index: the record is looked up again in the
// index of the call.
inline constexpr int16_t kLookUpAgainIndex = 255;
inline constexpr uint32_t kRecordNone = 0;
inline constexpr uint32_t kRecordBeforeFirst = 1;  // a delete with no entry before it
inline constexpr uint32_t kRecordAfterDelete = 2;  // the cursor holds the entry before

inline constexpr uint32_t kCursorOffsetMask = 0x1FF;

inline uint32_t CursorLeaf(uint32_t cursor) { return cursor & ~kCursorOffsetMask; }
inline uint16_t CursorOffset(uint32_t cursor) { return static_cast<uint16_t>(cursor & kCursorOffsetMask); }
inline uint32_t MakeCursor(uint32_t leaf, uint16_t offset) {
  return CursorLeaf(leaf) | (offset & kCursorOffsetMask);
}

// Which marks a read accepts in a position that was not read: the next and
// previous reads take 1 and 2, the relative read only 1.
enum class PositionMarks { kNone, kBeforeFirst, kBoth };

// A position given to an operation on index `index`, as the three rules see
// it: whether the record must first be looked up in that index (it was
// reached through another), whether its entry must be revalidated against
// the current tree, and the refusal of a position that names no record.
inline bool NeedsIndexLookup(const RECORDPOS& pos, int16_t index) { return pos.index != index; }
inline bool NeedsRevalidation(const RECORDPOS& pos) { return pos.read != 0; }

// Raises -2411 for a position with read flag 0 and record 0, and for a
// record that lies below the cell area of the database while `file` is a
// permanent file; the marks that `marks` names are exempt from the second
// test.
void CheckRecordPos(const RECORDPOS& pos, const DOSSIERHEADER& header, int16_t file,
                    PositionMarks marks);

}  // namespace ZorvikCore
