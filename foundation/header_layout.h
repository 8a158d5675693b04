// Byte offsets of the database header at offset 0 of the file. Every integer
// is big-endian; bytes 16 to 19 are single bytes. A version stores only the
// first HeaderLength(version) bytes (versions.h).
#pragma once

#include <cstdint>

namespace ZorvikCore::HeaderLayout {

inline constexpr int kVersion = 0;             // u32 file version
inline constexpr int kCreator = 4;             // u32 creator code
inline constexpr int kFileType = 8;            // u32 file type code
inline constexpr int kFileSize = 12;           // u32 bytes, a multiple of 512
inline constexpr int kFileCount = 16;          // u8
inline constexpr int kIndexCountByte = 17;     // u8, the index count up to 0x30001
inline constexpr int kSizeClassCount = 18;     // u8
inline constexpr int kDescriptionByte = 19;    // u8, carried from the description
inline constexpr int kDataStart = 20;          // u32 first byte after the state block
inline constexpr int kFileDescOffset = 24;     // u32
inline constexpr int kIndexDescOffset = 28;    // u32
inline constexpr int kSizeClassOffset = 32;    // u32
inline constexpr int kRecordCountOffset = 36;  // u32
inline constexpr int kVracOffset = 40;         // u32
inline constexpr int kStateOffset = 44;        // u32
inline constexpr int kDescriptionVersion = 48;  // u32 (from 0x30000)
inline constexpr int kVracCount = 52;          // u16 (from 0x30001)
inline constexpr int kIndexCount = 54;         // u16 (from 0x30002)
inline constexpr int kAuxFieldCount = 56;      // u16 (from 0x30002)
inline constexpr int kAuxDefOffset = 58;       // u32 (from 0x30002)
inline constexpr int kAuxIndexOffset = 62;     // u32 (from 0x30002)
inline constexpr int kBaseLinkOffset = 66;     // u32 (from 0x40000)
inline constexpr int kSiteOffset = 70;         // u32 (from 0x60000)
inline constexpr int kSubscriptionOffset = 74;  // u32 (from 0x60000)
inline constexpr int kSize = 78;               // the header is always read whole

// Versions before 0x30001 keep no vrac count: they have seven.
inline constexpr uint16_t kOldVracCount = 7;

}  // namespace ZorvikCore::HeaderLayout
