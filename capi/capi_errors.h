// Codes the direct-access library raises of its own.
#pragma once

inline constexpr short kErrBadHandle = -2013;           // no open database under the handle
inline constexpr short kErrNoFreeHandle = -2418;        // all 30 entries in use
inline constexpr short kErrNotifyCancelled = -2602;     // a step's notification asked to stop
inline constexpr short kErrBadInterfaceVersion = -2603;
inline constexpr short kErrBadOpenMode = -2720;        // an open mode the function does not take
inline constexpr short kErrBadTempIndexCount = -2430;  // a new temporary file needs 1 to 16 indexes
