// What the benchmarks that call ZV_Acces on the peer benchmark's layout
// share: the keys, as decimal text, their orders, and the check of each call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/peers_layout.h"

namespace zvbench {

inline void KeyOf(uint32_t n, uint8_t* key) {
  char text[kKeySize + 1];
  std::snprintf(text, sizeof text, "%016u", n);
  std::memcpy(key, text, kKeySize);
}

// The keys 0..n-1 in a seeded random order for the writes, and in another
// for the lookups, the same in every run and every benchmark.
struct KeyOrders {
  explicit KeyOrders(size_t n) : order(n) {
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::mt19937 rng(301);
    std::shuffle(order.begin(), order.end(), rng);
    lookups = order;
    std::shuffle(lookups.begin(), lookups.end(), rng);
  }
  std::vector<uint32_t> order, lookups;
};

// Ends the program when a call does not answer `want`.
inline void Check(int16_t status, const char* what, int16_t want = 0) {
  if (status == want) return;
  std::fprintf(stderr, "%s: status %d\n", what, status);
  std::exit(1);
}

}  // namespace zvbench
