// Automatic growth of the library's database files: before a write that may
// need new space, a file with little free space left grows by a share of its
// length, at least by the engine object's growth minimum.
#pragma once

#include <cstdint>

// Free space below which a write grows the file first.
inline constexpr uint32_t kGrowthThreshold = 51200;

// The bytes asked of a file of `length` bytes: 5 % of it, truncated, or
// `minimum` when that is more.
uint32_t GrowthAmount(uint32_t length, uint32_t minimum);
