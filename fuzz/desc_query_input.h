// The input of the description query fuzzer: a version choice, a resource
// identifier and four numbers, then the bytes of a resource module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace descfuzz {

inline constexpr uint32_t kVersions[] = {0x20003, 0x30000, 0x30001, 0x30002, 0x30003,
                                         0x30004, 0x40000, 0x50000, 0x60000};
// byte 0 the version (modulo the list), 1-2 the identifier, 3-10 four
// 16-bit numbers, all little-endian; the module from byte 11.
inline constexpr size_t kHeadSize = 11;

}  // namespace descfuzz
