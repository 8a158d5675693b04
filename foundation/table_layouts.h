// Entries of the side tables between the header and the state block.
#pragma once

namespace ZorvikCore {

// One size class: the capacity of its cells and the head of its free chain.
namespace SizeClassLayout {
inline constexpr int kCapacity = 0;   // u16
inline constexpr int kFreeHead = 2;   // u32 cell position, 0 = none
inline constexpr int kSize = 6;
}  // namespace SizeClassLayout

// The per-file record counts: u32 each, u16 in version 0x20003.
namespace RecordCountLayout {
inline constexpr int kSize = 4;
inline constexpr int kOldSize = 2;
}  // namespace RecordCountLayout

// One vrac: the length of its data and the cell that holds it.
namespace VracLayout {
inline constexpr int kLength = 0;     // u16
inline constexpr int kPosition = 2;   // u32, 0 = never written
inline constexpr int kSize = 6;
}  // namespace VracLayout

// Per file: where its auxiliary-field definitions start, and how many.
namespace AuxIndexLayout {
inline constexpr int kFirst = 0;      // u16
inline constexpr int kCount = 2;      // u16
inline constexpr int kSize = 4;
}  // namespace AuxIndexLayout

// One auxiliary-field definition; versions up to 0x50000 store 38 bytes.
namespace AuxDefLayout {
inline constexpr int kLength = 0;     // u16
inline constexpr int kType = 2;       // u16
inline constexpr int kNumber = 4;     // u16, within its file, from 1
inline constexpr int kName = 6;       // 32 characters, stored set
inline constexpr int kNameSize = 32;
inline constexpr int kFlags = 38;     // u16, bit 0 = a formula is stored
inline constexpr int kCreator = 40;   // u32
inline constexpr int kFormula = 44;   // u32 string cell position
inline constexpr int kShortSize = 38;
inline constexpr int kSize = 48;
}  // namespace AuxDefLayout

// One link to another database. Stored byte for byte: the link number is in
// host (little-endian) order in the file.
namespace BaseLinkLayout {
inline constexpr int kNumber = 0;     // u32, host order
inline constexpr int kPath = 4;       // path record, stored set
inline constexpr int kPathSize = 260;
inline constexpr int kSize = 264;
inline constexpr int kCount = 32;
inline constexpr int kTableSize = kSize * kCount;  // 8448
}  // namespace BaseLinkLayout

namespace SiteLayout {
inline constexpr int kGuid = 0;       // 16 bytes, all zero = free entry
inline constexpr int kName = 16;      // 256 characters, stored set
inline constexpr int kNameSize = 256;
inline constexpr int kSize = 272;
inline constexpr int kCount = 32;
inline constexpr int kTableSize = kSize * kCount;  // 8704
}  // namespace SiteLayout

namespace SubscriptionLayout {
inline constexpr int kSite = 0;         // u16 site slot
inline constexpr int kLastSequence = 2;  // u32, 0xFFFFFFFF = none
inline constexpr int kFile = 6;         // u16, 0 = free entry
inline constexpr int kSize = 8;
inline constexpr int kCount = 255;
inline constexpr int kTableSize = kSize * kCount;  // 2040
}  // namespace SubscriptionLayout

}  // namespace ZorvikCore
