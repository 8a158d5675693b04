// The version rules of the direct-access library, which differ from the
// engine's (engine/versions.h) in two places: 0x70000 is not supported, and
// every version after 0x30001 has 72-byte file descriptions.
#pragma once

#include <cstdint>
#include <span>

namespace ZorvikDesc {

bool IsSupportedFileVersion(uint32_t version);
int16_t FileDescSize(uint32_t version);      // 56 up to 0x30001, else 72
int16_t IndexDescSize(uint32_t version);     // 34, 36, otherwise 68
int16_t AuxFieldDefSize(uint32_t version);   // 38 up to 0x50000, else 48

// Versions whose description resources begin with a format stamp.
bool HasStampedForm(uint32_t version);
// Whether a resource begins with one of the two stamps.
bool IsDescStamp(std::span<const uint8_t> resource);
// Whether a resource fits the form of `version`: those of stamped versions
// begin with a stamp, any first bytes do before.
bool IsDescFormatValid(std::span<const uint8_t> resource, uint32_t version);

}  // namespace ZorvikDesc
