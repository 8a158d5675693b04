// Stored file and index descriptors, one layout per range of versions.
#pragma once

namespace ZorvikCore {

// One key segment, inside every index descriptor.
namespace SegmentLayout {
inline constexpr int kOffset = 0;     // u16 field offset in the record
inline constexpr int kLength = 2;     // u8
inline constexpr int kType = 3;       // u8 key field type
inline constexpr int kSize = 4;
}  // namespace SegmentLayout

// Index descriptors: 34 bytes (0x20003, 0x30000), 36 bytes (0x30001 to
// 0x30003, a flags word at 2) and 68 bytes (0x30004 on, sixteen segments).
namespace IndexDescLayout {
inline constexpr int kFile = 0;         // u8
inline constexpr int kLastSegment = 1;  // u8
inline constexpr int kFlags = 2;        // u16 (36 and 68 bytes)
inline constexpr int kSegments = 4;     // segments of the 36- and 68-byte forms
inline constexpr int kSegments34 = 2;   // segments of the 34-byte form
inline constexpr int kSize34 = 34;
inline constexpr int kSize36 = 36;
inline constexpr int kSize68 = 68;
inline constexpr int kSlots8 = 8;       // segments of the 34- and 36-byte forms
inline constexpr int kSlots16 = 16;
}  // namespace IndexDescLayout

// One long-field entry: declared maximum length (0 = unused) and offset.
namespace LongFieldLayout {
inline constexpr int kMaxLength = 0;  // u16
inline constexpr int kOffset = 2;     // u16
inline constexpr int kSize = 4;
inline constexpr int kSlots = 9;
}  // namespace LongFieldLayout

// File descriptors: 56 bytes (0x20003 to 0x30001, u8 index numbers), 72
// bytes (0x30002 to 0x60000, u16 index numbers), and the 38-byte file layout
// (0x70000, and the form every other version is reduced to on loading).
namespace FileDescLayout {
inline constexpr int kRecordLength = 0;  // u16
inline constexpr int kIndexCount = 2;    // u8 (56 and 72 bytes)
inline constexpr int kLongFields = 4;    // 9 entries (56 and 72 bytes)
inline constexpr int kIndexNumbers = 40;  // 16 x u8 or 16 x u16
inline constexpr int kIndexSlots = 16;
inline constexpr int kSize56 = 56;
inline constexpr int kSize72 = 72;
// The 38-byte file layout.
inline constexpr int kLayoutLongFields = 2;
inline constexpr int kSize38 = 38;
}  // namespace FileDescLayout

}  // namespace ZorvikCore
