// In-memory file and index descriptors, in host order. The stored layouts
// (and their widening and narrowing by version) are in stored_descriptors.h.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/descriptor_layouts.h"

namespace ZorvikCore {

inline constexpr int kMaxSegments = IndexDescLayout::kSlots16;
inline constexpr int kLongFieldSlots = LongFieldLayout::kSlots;
inline constexpr int kMaxFileIndexes = 256;
inline constexpr int kKeyBufferSize = 128;

// One key segment.
struct DEFSSINDEX {
  uint16_t offset = 0;  // of the field in the record
  uint8_t length = 0;   // of the segment in bytes
  uint8_t type = 0;     // key field type, 0 to 36
};

// Index flags.
inline constexpr uint16_t kIndexCounter = 0x01;     // a zero key becomes the highest key + 1
inline constexpr uint16_t kIndexUnique = 0x02;
inline constexpr uint16_t kIndexKeyFixed = 0x04;    // key may not change on update
inline constexpr uint16_t kIndexIdentifier = 0x08;  // the record's identifier
inline constexpr uint16_t kIndexExternalId = 0x10;  // the record identity of the change log
// An identifier index carries one of these.
inline constexpr uint16_t kIdentifierIndexFlags = kIndexIdentifier | kIndexExternalId;

struct INDEXDESC {
  int16_t file = 0;
  int16_t last_segment = 0;  // number of segments - 1
  uint16_t flags = 0;
  std::array<DEFSSINDEX, kMaxSegments> segments{};
};

// An out-of-line string field of a file.
struct LONGFIELD {
  uint16_t max_length = 0;  // declared maximum; 0 = entry unused
  uint16_t offset = 0;      // of the field in the record
};

struct FILEDESC {
  uint16_t record_length = 0;
  uint16_t index_count = 0;
  std::array<LONGFIELD, kLongFieldSlots> long_fields{};
  std::array<uint16_t, kMaxFileIndexes> indexes{};  // ascending
};

// One size class: the capacity of its cells and the head of its free chain.
struct SIZECLASS {
  uint16_t capacity = 0;
  uint32_t free_head = 0;
};

// Where a file's auxiliary-field definitions start, and how many it has.
struct AUXFIELDINDEX {
  uint16_t first = 0;
  uint16_t count = 0;
};

}  // namespace ZorvikCore
