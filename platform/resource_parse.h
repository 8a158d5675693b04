// The readers of the three module kinds. Each appends the resources it finds
// to a ParsedResources and throws ModuleDamaged on anything out of bounds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/resource_bytes.h"
#include "platform/resource_module.h"

namespace platform {

struct ParsedResources {
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<ResourceEntry> entries;
};

// A 32-bit resource file starts with the empty 32-byte entry; these are its
// first 16 bytes (sizes 0 and 32, type and name the ordinal 0).
inline constexpr uint8_t kResFileSignature[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
bool LooksLikeResFile(std::span<const uint8_t> head);

// The resource records of blobs[blob], which holds a whole resource file.
void ParseResBytes(ParsedResources& out, uint32_t blob);

// The resource file in section ".kvres"; nothing when there is none.
void ParseElf(const ByteSource& src, ParsedResources& out);

// The resource directory tree; nothing when the module has none.
void ParsePe(const ByteSource& src, ParsedResources& out);

}  // namespace platform
