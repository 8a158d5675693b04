// The server's own texts, compiled in, by their string-table numbers. Host
// text is Windows ANSI.
#pragma once

#include <cstdint>

namespace ZorvikCore::ZorvikServer {

inline constexpr uint16_t kStringGuestName = 5000;
inline constexpr uint16_t kStringServerDescription = 5010;

// The text of string `id`, or null when the table has none.
const char* ServerString(uint16_t id);

// Copies string `id` into `buffer` of `size` bytes, cut to fit and ended by a
// zero, and answers the characters copied; 0 (an empty buffer) when the
// string is missing.
int32_t LoadResString(uint16_t id, char* buffer, int32_t size);

}  // namespace ZorvikCore::ZorvikServer
