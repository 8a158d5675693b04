// The C API's statuses as the object API answers them: a failure is
// raised, status 1 (not found, end of data) is an answer.
#pragma once

#include <cstdint>

#include "foundation/failinfo.h"

inline void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

inline int16_t Answer(int16_t status) {
  if (status < 0) Raise(status);
  return status;
}

// An unlock of what is not locked is no failure.
inline void RaiseUnlessLocked(int16_t status) {
  constexpr int16_t kNotLocked = -2504;
  if (status != kNotLocked) RaiseUnlessOk(status);
}
