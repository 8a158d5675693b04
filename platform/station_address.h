// The machine's address as the server reports it for itself: the text of its
// first network adapter's address.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr size_t kStationAddressBytes = 20;

// The dotted text of the first IPv4 address that is not a loopback one,
// zero-padded to 20 bytes; all zero when there is none or the query fails.
void FirstStationAddress(uint8_t* out);

}  // namespace platform
