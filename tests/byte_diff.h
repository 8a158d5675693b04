// Helpers for tests of in-place converters: a buffer of distinct bytes, and
// the offsets a conversion changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

inline std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

inline std::set<size_t> Moved(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::set<size_t> moved;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i]) moved.insert(i);
  return moved;
}
