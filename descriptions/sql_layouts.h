// Byte offsets of the SQL text resources of a description: triggers
// ("ZSTG" SQL Server, "ZOTG" Oracle), messages ("ZSMG", "ZOMG"),
// constraints ("ZSCT", "ZOCT") and field flags ("ZEXT"). Integers are in
// host order unless marked big-endian. Pool offsets count from the start of
// the resource; a text reference is the ordinal of a string of the pool.
#pragma once

#include <cstdint>

namespace ZorvikDesc {

// Triggers and messages of stamped versions begin with a stamp; the newer
// stamp moves the head after it, the older one leaves the plain form.
namespace SqlHeadLayout {
inline constexpr uint32_t kStampedStart = 4;  // where the head begins in the stamped form
}  // namespace SqlHeadLayout

// SQL Server triggers: no count; one entry per file number, up to the pool.
namespace SqlTriggerLayout {
inline constexpr int kVersion = 0;     // u32
inline constexpr int kPoolOffset = 4;  // u32
inline constexpr int kEntries = 8;
inline constexpr uint32_t kEntrySize = 12;
inline constexpr uint32_t kSlotSize = 4;  // each begins with an i16 text reference
inline constexpr int kInsert = 0, kUpdate = 1, kDelete = 2;  // slots
}  // namespace SqlTriggerLayout

// Oracle triggers: several entries per file, each with nine slots.
namespace OracleTriggerLayout {
inline constexpr int kVersion = 0;     // u32
inline constexpr int kPoolOffset = 4;  // u32
inline constexpr int kCount = 8;       // u16
inline constexpr int kEntries = 10;
inline constexpr uint32_t kEntrySize = 42;
inline constexpr int kFile = 0;    // u16
inline constexpr int kValue = 2;   // u32 big-endian
inline constexpr int kSlots = 6;   // nine slots of 4 bytes
inline constexpr uint32_t kSlotSize = 4;
inline constexpr uint32_t kEmptySlot = 0xFFFFFFFF;  // else the slot begins with an i16 text reference
// Slots: insert, update, delete, each before, after and for each row.
inline constexpr int kInsertBefore = 0, kInsertAfter = 1, kInsertEach = 2;
inline constexpr int kUpdateBefore = 3, kUpdateAfter = 4, kUpdateEach = 5;
inline constexpr int kDeleteBefore = 6, kDeleteAfter = 7, kDeleteEach = 8;
}  // namespace OracleTriggerLayout

// Messages: a count, then entries whose text is a string of "ZSTR".
namespace SqlMessageLayout {
inline constexpr int kCount = 0;  // u16
inline constexpr int kEntries = 2;
inline constexpr uint32_t kEntrySize = 8;
inline constexpr int kNumber = 0;  // u32
inline constexpr int kName = 4;    // i16 string ordinal of "ZSTR"
}  // namespace SqlMessageLayout

// Constraints: their own stamp (whatever the version), which sets the size
// of the entries.
namespace SqlConstraintLayout {
inline constexpr int kStamp = 0;       // u32
inline constexpr int kCount = 4;       // u16
inline constexpr int kPoolOffset = 6;  // u32
inline constexpr int kEntries = 10;
inline constexpr uint32_t kEntrySizeOld = 16;  // under stamp 0x10000
inline constexpr uint32_t kEntrySize = 20;     // under stamp 0x10001
inline constexpr int kFile = 0;         // u16
inline constexpr int kFirstValue = 2;   // u32 big-endian
inline constexpr int kKind = 6;         // u16, below
inline constexpr int kName = 8;         // i16 string ordinal of "ZSTR"
inline constexpr int kText = 12;        // i16 text reference into the pool
inline constexpr int kSecondValue = 16;  // u32 (20-byte entries)
inline constexpr uint16_t kUnique = 1;
inline constexpr uint16_t kForeign = 2;
}  // namespace SqlConstraintLayout

// Field flags: a stamp, then one u32 per field ordinal of the layout.
namespace FieldFlagLayout {
inline constexpr int kStamp = 0;
inline constexpr int kFlags = 4;
inline constexpr uint32_t kSize = 4;
}  // namespace FieldFlagLayout

}  // namespace ZorvikDesc
