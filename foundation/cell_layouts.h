// Cells of the data area: the common head, free cells, auxiliary-data links,
// the record header and the change-log entry.
#pragma once

#include <cstdint>

namespace ZorvikCore {

namespace CellLayout {
inline constexpr int kCapacity = 0;   // u16 data size of the cell's class
inline constexpr int kKind = 2;       // u8
inline constexpr int kOwner = 3;      // u8 file or vrac number
inline constexpr int kLength = 4;     // u16 bytes of data stored
inline constexpr int kSize = 6;
inline constexpr int kDataStart = 8;  // data of kinds 0, 3, 6 and 7
inline constexpr int kOverhead = 8;   // a cell takes capacity + 8 bytes

inline constexpr uint8_t kOldVrac = 0;
inline constexpr uint8_t kRecord = 1;
inline constexpr uint8_t kFree = 2;
inline constexpr uint8_t kData = 3;
inline constexpr uint8_t kAuxLink = 5;
inline constexpr uint8_t kString = 6;
inline constexpr uint8_t kLogEntry = 7;
}  // namespace CellLayout

namespace FreeCellLayout {
inline constexpr int kCapacity = 0;   // u16
inline constexpr int kKind = 2;       // u8, 2
inline constexpr int kNext = 4;       // u32 next free cell of the class
inline constexpr int kSize = 8;
}  // namespace FreeCellLayout

namespace AuxCellLayout {
inline constexpr int kNext = 6;       // u32 next cell of the chain, 0 = last
inline constexpr int kSize = 10;      // data starts here
inline constexpr int kLinkSize = 4;   // the next link, counted in the cell's capacity
}  // namespace AuxCellLayout

// The record header in memory: 28 bytes and one leaf position per index.
// Versions store the first 6, 12, 22 or 28 bytes of it (RecordHeaderBase).
namespace RecordHeaderLayout {
inline constexpr int kProtection = 6;   // u16 (from 0x30002)
inline constexpr int kAuxHead = 8;      // u32 first auxiliary-data cell
inline constexpr int kDate = 12;        // u16 packed date (from 0x40000)
inline constexpr int kReplication = 14;  // u32
inline constexpr int kCreator = 18;     // u32
inline constexpr int kFlags = 22;       // u16 (from 0x60000)
inline constexpr int kLogEntry = 24;    // u32
inline constexpr int kLeaves = 28;      // u32 per index of the file
inline constexpr int kSize = 28;
}  // namespace RecordHeaderLayout

namespace LogEntryLayout {
inline constexpr int kRecord = 0;       // u32 record position
inline constexpr int kNext = 4;         // u32
inline constexpr int kPrevious = 8;     // u32
inline constexpr int kNextRemoved = 12;  // u32
inline constexpr int kOperation = 16;   // u16 1 insert, 2 modify, 3 delete
inline constexpr int kDate = 18;        // u16
inline constexpr int kCreator = 20;     // u32
inline constexpr int kSite = 24;        // u16
inline constexpr int kSequence = 26;    // u32
inline constexpr int kKey = 30;         // the record's key, stored form
inline constexpr int kKeySize = 32;
inline constexpr int kGuidKeySize = 16;  // a caller's GUID in place of a key
inline constexpr int kSize = 62;
}  // namespace LogEntryLayout

}  // namespace ZorvikCore
