// What the benchmarks that call ZV_Acces on the peer benchmark's layout
// share: the keys, as decimal text, and the check of each call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/peers_layout.h"

namespace zvbench {

inline void KeyOf(uint32_t n, uint8_t* key) {
  char text[kKeySize + 1];
  std::snprintf(text, sizeof text, "%016u", n);
  std::memcpy(key, text, kKeySize);
}

// Ends the program when a call does not answer `want`.
inline void Check(int16_t status, const char* what, int16_t want = 0) {
  if (status == want) return;
  std::fprintf(stderr, "%s: status %d\n", what, status);
  std::exit(1);
}

}  // namespace zvbench
