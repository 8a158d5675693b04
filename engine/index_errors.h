// Codes the indexes raise, beside the index errors of engine_errors.h.
#pragma once

#include "engine/engine_errors.h"  // kErrUnavailable

namespace ZorvikCore {

inline constexpr short kErrDeleteEntryMissing = -2409;  // no entry to delete in a temporary index
inline constexpr short kErrUpdateEntryMissing = -2410;  // no entry to move in a temporary index
inline constexpr short kErrBadMarker = -2411;        // the record is not in the index
inline constexpr short kErrCounterExhausted = -2606;  // a counter index holds its highest value
inline constexpr short kErrRecordNotFound = -2607;   // access mode 17 on a record that may not be read
inline constexpr short kErrDuplicateKey = -2608;
inline constexpr short kErrKeyChanged = -2609;

}  // namespace ZorvikCore
