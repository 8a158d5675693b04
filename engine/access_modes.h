// The access modes of a record call (ZV_Acces); the key reads of the engine
// (ReadByKey) take modes 9 to 12 and 17, and a read that skips entries it
// may not read steps back for 9 and 11 and on for 10 and 12.
#pragma once

#include <cstdint>

namespace ZorvikCore {

enum AccessMode : int16_t {
  kAccessExist = 1,
  kAccessWrite = 2,
  kAccessUpdate = 3,
  kAccessDelete = 4,
  kAccessFirst = 5,
  kAccessLast = 6,
  kAccessPrevious = 7,
  kAccessNext = 8,
  kAccessLess = 9,
  kAccessGreater = 10,
  kAccessLessOrEqual = 11,
  kAccessGreaterOrEqual = 12,
  kAccessNone13 = 13,     // accepted, does nothing
  kAccessNone14 = 14,
  kAccessDeleteAlso = 15,  // as 4
  kAccessNone16 = 16,     // takes a file, does nothing
  kAccessEqual = 17,
};

inline constexpr int16_t kFirstAccessMode = kAccessExist;
inline constexpr int16_t kLastAccessMode = kAccessEqual;

}  // namespace ZorvikCore
