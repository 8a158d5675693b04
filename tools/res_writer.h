// Writing resource files (".res"), as resource compilers do: the empty leading
// record, then one record per resource in the enumeration order, each padded
// to 4 bytes. Used by the packer and by tests that build modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/resource_id.h"

namespace restool {

// What resource compilers put in a record by default: US English, and the
// memory flags moveable, pure and discardable.
inline constexpr uint16_t kDefaultLanguage = 0x0409;
inline constexpr uint16_t kDefaultMemoryFlags = 0x1030;

struct ResItem {
  platform::ResId type;
  platform::ResId name;
  std::vector<uint8_t> data;
  uint16_t language = kDefaultLanguage;
};

// Throws std::invalid_argument when two items name one resource and language,
// or a resource is 4 GiB or larger.
std::vector<uint8_t> BuildResFile(std::vector<ResItem> items);

// A type or name as written on a command line: 1 to 65535 in decimal is a
// number; anything else a name, upper-cased as resource compilers store it.
// Nothing for 0, a number out of range, an empty text or a non-ASCII name.
std::optional<platform::ResId> ParseResIdArg(std::string_view text);

}  // namespace restool
