// The stored form of the write-ahead log kept beside a database file
// (`<name>-wal`). It is private to the process that holds the database for
// writing and never read by another system; all integers are big-endian.
// Logs of the earlier version are still replayed.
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

// Header at position 0. The log names the database file it was started
// for by the file's named pages at that moment: its first page and the
// pages that hold its state (which change with nearly every call and hold
// the database's identifier). The file changes only at a checkpoint, so a
// file whose named pages differ is another file (a copy, one restored from
// a backup, another database under the name) and the log is not replayed
// into it. A page is named as it is from its start, zero-filled past the
// file's end, so that a growth leaves it as it was.
namespace Header {
inline constexpr uint32_t kMagic = 0;       // u32 kHeaderMagic
inline constexpr uint32_t kVersion = 4;     // u32 kFormatVersion
inline constexpr uint32_t kGeneration = 8;  // u32 changed at every reset
inline constexpr uint32_t kBaseSize = 12;   // u32 database file size at the reset
inline constexpr uint32_t kPageSize = 16;   // u32 WalFormat::kPageSize
inline constexpr uint32_t kStateFrom = 20;  // u32 first page of the state
inline constexpr uint32_t kStateTo = 24;    // u32 last page of the state, at most one more
inline constexpr uint32_t kNamed = 28;      // u32 CRC-32 of page 0, then the state's pages, at the reset
inline constexpr uint32_t kChecksum = 32;   // u32 CRC-32 of bytes [0, 32)
inline constexpr uint32_t kSize = 36;
}  // namespace Header

// The header of the earlier format (version 1), which names no file: its
// records follow it and are replayed unchecked.
namespace HeaderV1 {
inline constexpr uint32_t kChecksum = 20;  // u32 CRC-32 of bytes [0, 20)
inline constexpr uint32_t kSize = 24;
}  // namespace HeaderV1

// Written and flushed before a checkpoint writes a named page: from then on
// the named pages are the ones the records make of them, and the mark says
// which.
namespace Mark {
inline constexpr uint32_t kPosition = Header::kSize;
inline constexpr uint32_t kGeneration = 0;  // u32 the header's generation
inline constexpr uint32_t kRecords = 4;     // u32 records of the generation the checkpoint puts in place
inline constexpr uint32_t kFileSize = 8;    // u32 file size they leave
inline constexpr uint32_t kNamed = 12;      // u32 CRC-32 of the named pages they leave
inline constexpr uint32_t kChecksum = 16;   // u32 CRC-32 of bytes [0, 16) of the mark
inline constexpr uint32_t kSize = 20;
}  // namespace Mark

// Where the records of a log of this format begin.
inline constexpr uint32_t kFirstRecord = Mark::kPosition + Mark::kSize;

inline constexpr uint32_t kHeaderMagic = 0x5A56574Cu;  // "ZVWL"
inline constexpr uint32_t kFormatVersion = 2;
inline constexpr uint32_t kFormatVersionV1 = 1;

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
