// Codes the direct-access library raises of its own.
#pragma once

#include "engine/engine_errors.h"

using ZorvikCore::kErrBadHandle;  // no open database under the handle
using ZorvikCore::kErrBadInterfaceVersion;
inline constexpr short kErrNoFreeHandle = -2418;        // all 30 entries in use
inline constexpr short kErrNotifyCancelled = -2602;     // a step's notification asked to stop
inline constexpr short kErrBadOpenMode = -2720;        // an open mode the function does not take
inline constexpr short kErrBadTempIndexCount = -2430;  // a new temporary file needs 1 to 16 indexes
