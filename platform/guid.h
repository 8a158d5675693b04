// Globally unique identifiers in the Windows memory layout: a 32-bit, two
// 16-bit little-endian words, then eight bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Fills `out` with a random version-4 identifier; the Windows error number on
// failure, 0 on success.
uint32_t GenerateGuid(uint8_t out[16]);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GuidToString(const uint8_t guid[16]);

// The strict inverse of GuidToString (either case of hexadecimal accepted);
// nothing for any other text.
std::optional<std::array<uint8_t, 16>> GuidFromString(std::string_view text);

}  // namespace platform
