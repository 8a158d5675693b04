// Byte offsets inside the state block (at the header's state offset). A
// version stores only the first StateLength(version) bytes (versions.h).
#pragma once

namespace ZorvikCore::StateLayout {

inline constexpr int kDataEnd = 0;          // u32 next byte to carve a cell from
inline constexpr int kReserved = 4;         // 4 bytes carried from creation, never read
inline constexpr int kIndexAreaSize = 8;    // u32 bytes of index blocks at the end of the file
inline constexpr int kFreeBlockHead = 12;   // u32 block position, 0 = empty chain
inline constexpr int kOpenMode = 16;        // u16
inline constexpr int kUserCount = 18;       // u16
inline constexpr int kReplication = 20;     // u32 (from 0x40000)
inline constexpr int kGuid = 24;            // 16 bytes (from 0x60000)
inline constexpr int kLogHead = 40;         // u32 first change-log entry (from 0x60000)
inline constexpr int kLogTail = 44;         // u32 last change-log entry
inline constexpr int kRemovedHead = 48;     // u32 first removed-records entry
inline constexpr int kGuidSize = 16;
inline constexpr int kFullSize = 52;

}  // namespace ZorvikCore::StateLayout
