/*
 * Decides which file, interface and protocol versions are accepted, which pairs of them may meet,
 * and how large each stored structure is in a given file version. The functions are lookups over
 * constants: they share no changing state and need no order of calls. An unknown version shows up
 * in two ways. The header, state and record header lengths give 0 for it, while the descriptor
 * sizes, the record count size and the block flags give what the newest file version has, so those
 * results cannot serve as a check.
 */
#include "engine/versions.h"

#include <algorithm>
#include <iterator>

#include "foundation/block_layout.h"
#include "foundation/cell_layouts.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/header_layout.h"
#include "foundation/state_layout.h"
#include "foundation/table_layouts.h"

namespace ZorvikCore {

// Membership is exact, not a range: 0x30005 lies between two listed versions and is still refused.
bool IsSupportedFileVersion(uint32_t version) {
  return std::find(std::begin(kFileVersions), std::end(kFileVersions), version) !=
         std::end(kFileVersions);
}

namespace {

// Holds kEngineInterfaceVersion (0x80000) as its last entry; if that constant is raised without a
// new entry here, the engine's own version is refused.
constexpr uint32_t kInterfaceVersions[] = {0x40000, 0x50000, 0x60000, 0x60001,
                                           0x70000, 0x70001, 0x80000};
constexpr uint32_t kProtocolVersions[] = {0x10000, 0x10001, 0x10002, 0x10003, 0x10004,
                                          0x10005, 0x10006, 0x10007, 0x10008, 0x10009,
                                          0x10010, 0x10020, 0x20000, 0x20001, 0x30000};

template <size_t N>
bool Contains(const uint32_t (&table)[N], uint32_t v) {
  return std::find(std::begin(table), std::end(table), v) != std::end(table);
}

}  // namespace

bool IsValidInterfaceVersion(uint32_t interface_version) {
  return Contains(kInterfaceVersions, interface_version);
}

bool IsSupportedProtocolVersion(uint32_t protocol_version) {
  return Contains(kProtocolVersions, protocol_version);
}

bool IsFileVersionCompatible(uint32_t file_version, uint32_t interface_version) {
  if (!IsSupportedFileVersion(file_version) || !IsValidInterfaceVersion(interface_version))
    return false;
  // Both versions are known here, so one case is left to refuse: a 0x70000 file with an older
  // interface. 0x60001 fails, 0x70001 passes.
  return interface_version >= 0x70000 || file_version != kFileVersion70000;
}

bool IsProtocolCompatible(uint32_t file_version, uint32_t protocol_version) {
  if (!IsSupportedFileVersion(file_version) || !IsSupportedProtocolVersion(protocol_version))
    return false;
  // Equality is enough while 0x30000 is the highest protocol in the table; a higher one added
  // there would be refused 0x70000 files until this test changes.
  return protocol_version == 0x30000 || file_version != kFileVersion70000;
}

// Each stored length ends where the first field the version lacks begins.
int16_t HeaderLength(uint32_t version) {
  namespace H = HeaderLayout;
  // Without this check the thresholds below would give an unknown version a plausible length:
  // 0x30005 would pass as 0x50000 or older.
  if (!IsSupportedFileVersion(version)) return 0;
  if (version == kFileVersion20003) return H::kDescriptionVersion;
  if (version == kFileVersion30000) return H::kVracCount;
  if (version == kFileVersion30001) return H::kIndexCount;
  // The exact matches above took the three oldest versions, so this covers 0x30002 to 0x30004.
  if (version <= kFileVersion30004) return H::kBaseLinkOffset;
  if (version <= kFileVersion50000) return H::kSiteOffset;
  return H::kSize;
}

int16_t StateLength(uint32_t version) {
  namespace S = StateLayout;
  if (!IsSupportedFileVersion(version)) return 0;
  // The offset of the first absent field serves as the length, in step with HasReplication, which
  // starts at 0x40000.
  if (version <= kFileVersion30004) return S::kReplication;
  if (version <= kFileVersion50000) return S::kGuid;
  return S::kFullSize;
}

int16_t RecordHeaderBase(uint32_t version) {
  namespace R = RecordHeaderLayout;
  if (!IsSupportedFileVersion(version)) return 0;
  if (version <= kFileVersion30001) return R::kProtection;
  if (version <= kFileVersion30004) return R::kDate;
  if (version <= kFileVersion50000) return R::kFlags;
  return R::kSize;
}

int16_t IndexDescSize(uint32_t version) {
  switch (version) {
    case kFileVersion20003:
    case kFileVersion30000:
      return IndexDescLayout::kSize34;
    case kFileVersion30001:
    case kFileVersion30002:
    case kFileVersion30003:
      return IndexDescLayout::kSize36;
    // 0x30004 already lands here, though HeaderLength groups it with 0x30002 and 0x30003.
    default:
      return IndexDescLayout::kSize68;
  }
}

int16_t FileDescSize(uint32_t version) {
  switch (version) {
    case kFileVersion20003:
    case kFileVersion30000:
    case kFileVersion30001:
      return FileDescLayout::kSize56;
    case kFileVersion30002:
    case kFileVersion30003:
    case kFileVersion30004:
    case kFileVersion40000:
    case kFileVersion50000:
    case kFileVersion60000:
      return FileDescLayout::kSize72;
    // Reached by 0x70000, whose descriptor is smaller than its predecessors', so size does not
    // grow with version.
    default:
      return FileDescLayout::kSize38;
  }
}

int16_t AuxFieldDefSize(uint32_t version) {
  switch (version) {
    case kFileVersion20003:
    case kFileVersion30000:
    case kFileVersion30001:
    case kFileVersion30002:
    case kFileVersion30003:
    case kFileVersion30004:
    case kFileVersion40000:
    case kFileVersion50000:
      return AuxDefLayout::kShortSize;
    default:
      return AuxDefLayout::kSize;
  }
}

int16_t RecordCountSize(uint32_t version) {
  return version == kFileVersion20003 ? RecordCountLayout::kOldSize : RecordCountLayout::kSize;
}

uint8_t IndexBlockFlags(uint32_t version) {
  if (version == kFileVersion20003 || version == kFileVersion30000) return 0;
  if (version == kFileVersion30001) return BlockLayout::kHasCount;
  return BlockLayout::kAllFlags;
}

}  // namespace ZorvikCore
