// Codes of the object API's own refusals.
#pragma once

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

// The engine's answer to an unlock of what is not locked, which the
// objects' unlocks let pass.
inline constexpr short kErrNotLocked = -2504;
inline constexpr short kErrAlreadyOpen = -2618;  // Open or Create on a database object that is open

// A slot given no place for its answer (or for what it must read) refuses
// before it calls anything.
inline void RequireBuffer(const void* p) {
  if (!p) Raise(ZorvikCore::kErrUnavailable);
}
