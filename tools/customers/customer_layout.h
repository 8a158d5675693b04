// The customer record as the application holds it, shared by the program
// and the generator of its description.
#pragma once

#include <cstdint>

namespace customers {

inline constexpr int16_t kResourceId = 128;
inline constexpr int16_t kFile = 0;
inline constexpr int16_t kByNumber = 0, kByCity = 1;

inline constexpr uint16_t kNumberAt = 0;
inline constexpr uint16_t kNameAt = 4, kNameLength = 32;
inline constexpr uint16_t kCityAt = 36, kCityLength = 20;
inline constexpr uint16_t kBalanceAt = 56;  // in cents
inline constexpr uint16_t kRecordLength = 60;

}  // namespace customers
