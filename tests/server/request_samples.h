// Sample requests of every served code for a client of version 0x30000,
// written from the request layouts: a payload that holds its layout and,
// where the code takes any payload, one that breaks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire_codec.h"

namespace zvtest {

inline constexpr uint32_t kSampleVersion = 0x30000;

// The codes whose payload is a fixed part alone, or a fixed part and a
// record the handler checks.
struct FixedPayload {
  int16_t code;
  size_t payload;
};
std::span<const FixedPayload> FixedPayloads();

struct RequestSample {
  int16_t code;
  std::vector<WireField> malformed;  // empty: the code takes no payload
  std::vector<WireField> valid;
};
// Codes 1 to 112 but the refused 2 and 100, in code order.
const std::vector<RequestSample>& RequestSamples();

}  // namespace zvtest
