// The stored form of the write-ahead log kept beside a database file
// (`<name>-wal`). It is private to the process that holds the database for
// writing and never read by another build; all integers are big-endian.
//
// The log starts with a header, then holds records one after the other. A
// record is one call's changes: the byte ranges it wrote, each inside one
// page, and the size of the database file after it. Records of earlier
// generations (before the last reset) stay in the file behind the newest
// ones, and are told apart by the generation in each record; a record
// whose checksum or commit mark does not hold ends the log (a torn tail).
#pragma once

#include <cstdint>

namespace ZorvikCore::WalFormat {

// Pages the log speaks of: the system's own size.
inline constexpr uint32_t kPageSize = 4096;

// Header at position 0.
namespace Header {
inline constexpr uint32_t kMagic = 0;       // u32 kHeaderMagic
inline constexpr uint32_t kVersion = 4;     // u32 kFormatVersion
inline constexpr uint32_t kGeneration = 8;  // u32 changed at every reset
inline constexpr uint32_t kBaseSize = 12;   // u32 database file size at the reset
inline constexpr uint32_t kPageSize = 16;   // u32 WalFormat::kPageSize
inline constexpr uint32_t kChecksum = 20;   // u32 CRC-32 of bytes [0, 20)
inline constexpr uint32_t kSize = 24;
}  // namespace Header

inline constexpr uint32_t kHeaderMagic = 0x5A56574Cu;  // "ZVWL"
inline constexpr uint32_t kFormatVersion = 1;

// Head of a record, followed by its ranges, then by its trailer.
namespace Record {
inline constexpr uint32_t kMagic = 0;       // u32 kRecordMagic
inline constexpr uint32_t kGeneration = 4;  // u32 the header's generation
inline constexpr uint32_t kSequence = 8;    // u32 1 for the first record after a reset
inline constexpr uint32_t kFileSize = 12;   // u32 database file size after the call
inline constexpr uint32_t kRanges = 16;     // u32 number of ranges
inline constexpr uint32_t kPayload = 20;    // u32 bytes of ranges that follow
inline constexpr uint32_t kSize = 24;
}  // namespace Record

// One range: the page, where in it, how many bytes, then the bytes.
namespace Range {
inline constexpr uint32_t kPage = 0;    // u32 page number
inline constexpr uint32_t kOffset = 4;  // u16 offset in the page
inline constexpr uint32_t kLength = 6;  // u16 bytes, 1 to kPageSize - offset
inline constexpr uint32_t kSize = 8;
}  // namespace Range

// After the ranges.
namespace Trailer {
inline constexpr uint32_t kChecksum = 0;  // u32 CRC-32 of the head and the ranges
inline constexpr uint32_t kCommit = 4;    // u32 kCommitMark
inline constexpr uint32_t kSize = 8;
}  // namespace Trailer

inline constexpr uint32_t kRecordMagic = 0x5A565752u;  // "ZVWR"
inline constexpr uint32_t kCommitMark = 0x5A56434Du;   // "ZVCM"

}  // namespace ZorvikCore::WalFormat
