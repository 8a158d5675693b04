// The 512-byte index block.
#pragma once

#include <cstdint>

namespace ZorvikCore::BlockLayout {

inline constexpr int kSize = 512;
inline constexpr int kIndexByte = 0;    // u8 low byte of the index number
inline constexpr int kKeyLength = 1;    // u8 sum of the segment lengths
inline constexpr int kKind = 2;         // u8
inline constexpr int kFlags = 3;        // u8
inline constexpr int kUsed = 4;         // u16 bytes of entries in use
inline constexpr int kParent = 6;       // u32 block position, 0 for the root
inline constexpr int kNext = 10;        // u32 next block of the level, or of the free chain
inline constexpr int kPrevious = 14;    // u32
inline constexpr int kSubtreeCount = 18;  // u32 when flag bit 0 is set
inline constexpr int kIndexNumber = 22;   // i16 when flag bit 1 is set
inline constexpr int kEntryPosition = 4;  // each entry: u32 then the key

// Kinds.
inline constexpr uint8_t kInternal = 0;
inline constexpr uint8_t kLeaf = 1;
inline constexpr uint8_t kFree = 2;

// Flags.
inline constexpr uint8_t kHasCount = 0x01;
inline constexpr uint8_t kHasNumber = 0x02;
inline constexpr uint8_t kAllFlags = kHasCount | kHasNumber;

// Header length (where the entries start) by flags: 18, 22 or 24.
constexpr int HeaderLength(uint8_t flags) {
  if (flags & kHasNumber) return 24;
  if (flags & kHasCount) return 22;
  return 18;
}

// Room for entries by flags: 494, 490 or 488 bytes.
constexpr int EntryRoom(uint8_t flags) { return kSize - HeaderLength(flags); }

}  // namespace ZorvikCore::BlockLayout
