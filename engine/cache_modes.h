// The index-block cache modes of a base (SetCacheMode, ZV_ICache).
#pragma once

#include <cstdint>

namespace ZorvikCore {

inline constexpr uint16_t kCacheOff = 0;
inline constexpr uint16_t kCacheWriteThrough = 1;  // blocks kept, every write goes to the file at once
inline constexpr uint16_t kCacheDeferred = 2;      // blocks of the base written back later
inline constexpr uint16_t kLastCacheMode = kCacheDeferred;

}  // namespace ZorvikCore
