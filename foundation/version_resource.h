// The version resource (type 16, identifier 1) as resource compilers write
// it: a little-endian block "VS_VERSION_INFO" whose value is the fixed file
// information, which starts with the signature 0xFEEF04BD.
#pragma once

#include <cstdint>
#include <span>

namespace zvfile {

inline constexpr uint16_t kVersionResourceType = 16;
inline constexpr uint16_t kVersionResourceId = 1;

struct FileVersion {
  uint32_t high = 0;  // major << 16 | minor
  uint32_t low = 0;
};

// False when the bytes hold no well-formed fixed file information.
bool ReadFileVersion(std::span<const uint8_t> resource, FileVersion* out);

}  // namespace zvfile
