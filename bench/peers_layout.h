// The record of our store in the peer benchmark, shared by the adapter and
// the generator of its description: one file of the key then the value.
#pragma once

#include <cstdint>

#include "bench/bench_engine.h"

namespace zvbench {

inline constexpr int16_t kResourceId = 128;
inline constexpr int16_t kFile = 0;
inline constexpr int16_t kByKey = 0;

inline constexpr uint16_t kKeyAt = 0;
inline constexpr uint16_t kValueAt = kKeySize;
inline constexpr uint16_t kRecordLength = kKeySize + kValueSize;

// The size a database of `records` is created with: cells, a half-full
// index and room to spare, so that growth stays out of the measurements.
inline uint32_t DatabaseSize(size_t records) { return static_cast<uint32_t>(records * 256 + (8u << 20)); }

}  // namespace zvbench
