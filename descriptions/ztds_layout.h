// Byte offsets of the record-layout resource of a description ("ZTDS") and of
// its identifier map ("ZTID"). Integers are in host (little-endian) order.
#pragma once

#include <cstdint>

#include "engine/versions.h"

namespace ZorvikDesc {

// The stamps that begin the resources of stamped versions (HasStampedForm,
// desc_versions.h).
inline constexpr uint32_t kDescStampSize = 4;
inline constexpr uint32_t kDescStampOld = 0x10000;
inline constexpr uint32_t kDescStampIds = 0x10001;  // the stamp of identifier maps with a count

// The head: from 0x50000 a stamp, then the offsets of the six tables (base,
// fields, files, vracs, types, index names), 16-bit up to 0x30003 and 32-bit
// from 0x30004.
namespace ZtdsHeadLayout {
inline constexpr uint32_t kStampSize = kDescStampSize;
inline constexpr uint32_t kNarrowOffset = 2;
inline constexpr uint32_t kWideOffset = 4;
inline constexpr uint32_t kTableCount = 6;

// The size of one table offset in a head of `version`.
constexpr uint32_t OffsetSize(uint32_t version) {
  return version >= ZorvikCore::kFileVersion30004 ? kWideOffset : kNarrowOffset;
}
}  // namespace ZtdsHeadLayout

// The one base entry.
namespace ZtdsBaseLayout {
inline constexpr int kReserved = 0;   // u16, written 0
inline constexpr int kType = 2;       // u32, handed out byte-reversed
inline constexpr int kName = 6;       // i16 string reference
inline constexpr int kFileCount = 8;  // u16
inline constexpr int kVracCount = 10;  // u16
inline constexpr uint32_t kSize = 12;
}  // namespace ZtdsBaseLayout

// One field entry.
namespace ZtdsFieldLayout {
inline constexpr int kName = 0;      // i16 string reference
inline constexpr int kOffset = 2;    // u16 in the record, or in the enclosing element
inline constexpr int kLength = 4;    // u16 of one element
inline constexpr int kCount = 6;     // u16 elements
inline constexpr int kType = 8;      // i16, 0 and below a composite of type entry -type
inline constexpr int kReserved = 10;  // u16, written 0
inline constexpr uint32_t kSize = 12;
}  // namespace ZtdsFieldLayout

// One type entry: a run of consecutive field entries.
namespace ZtdsTypeLayout {
inline constexpr int kName = 0;        // i16 string reference
inline constexpr int kValue = 2;       // u16
inline constexpr int kFieldCount = 4;  // u16
inline constexpr int kFirstField = 6;  // u16 field ordinal
inline constexpr uint32_t kSize = 8;
}  // namespace ZtdsTypeLayout

// The file, vrac and index-name tables: one 16-bit word per entry.
inline constexpr uint32_t kZtdsOrdinalSize = 2;

// String references count bytes of the string pool ("ZSTR") up to 0x30000,
// strings from 0x30001.
inline constexpr uint32_t kLastByteReferenceVersion = ZorvikCore::kFileVersion30000;

// The identifier map: from 0x50000 the stamp, then a u16 count (0 under the
// old stamp), then the entries.
namespace ZtidLayout {
inline constexpr int kKind = 0;     // u16, the kinds below
inline constexpr int kOrdinal = 2;  // u16 within its kind
inline constexpr int kNumber = 4;   // u16 the application's number
inline constexpr uint32_t kSize = 6;
inline constexpr uint32_t kCountSize = 2;

inline constexpr uint16_t kFile = 2;
inline constexpr uint16_t kVrac = 3;
inline constexpr uint16_t kIndex = 4;
inline constexpr uint16_t kField = 6;
}  // namespace ZtidLayout

}  // namespace ZorvikDesc
