// Open modes: those the engine's OpenBase takes (and the file records), and
// those applications give to ZV_Ouvre and ZV_Create, which the library maps
// to the engine's.
#pragma once

#include <cstdint>

namespace ZorvikCore {

// OpenBase, and the mode recorded in the file.
inline constexpr int16_t kOpenShared = 0;
inline constexpr int16_t kOpenExclusive = 1;
// Exclusive, after forgetting the users recorded in the file (a reopen after
// users went without being counted out).
inline constexpr int16_t kOpenResetUsers = 2;

// ZV_Ouvre and ZV_Create. 3 and 4 are refused by both, 5 and 9 by a creation.
inline constexpr int16_t kAppOpenRefused3 = 3;
inline constexpr int16_t kAppOpenRefused4 = 4;
inline constexpr int16_t kAppOpenExclusive5 = 5;  // exclusive open
inline constexpr int16_t kAppOpenShared = 6;
inline constexpr int16_t kAppOpenExclusive = 7;
inline constexpr int16_t kAppOpenResetUsers = 8;  // kept as 8 by a creation
inline constexpr int16_t kAppOpenExclusive9 = 9;  // exclusive open

}  // namespace ZorvikCore
