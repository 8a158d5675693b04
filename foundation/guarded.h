// The one pattern of every guarded entry point: run the body, catch what it
// throws, and give back the 16-bit status (or the error for callers that
// report the second code). Undo work belongs to RAII guards in the body.
#pragma once

#include <exception>
#include <type_traits>

#include "foundation/failinfo.h"

// The body's own status: 0 for a body that gives nothing.
template <class Body>
short RunForStatus(Body& body) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    body();
    return 0;
  } else {
    return static_cast<short>(body());
  }
}

// The error the body threw, or the default (no error). A FAILINFO is taken as
// it is, a standard exception by its type; anything else would end the
// process at an exported function or a thread, so it becomes code 134.
template <class Body>
FAILINFO CatchFailure(Body&& body, short* result = nullptr) noexcept {
  try {
    const short r = RunForStatus(body);
    if (result) *result = r;
    return FAILINFO();
  } catch (const FAILINFO& e) {
    return e;
  } catch (const std::exception& e) {
    return FAILINFO(e);
  } catch (...) {
    return FAILINFO(kErrStdOther, kErrStdOther);
  }
}

// The status of an exported function: the engine code of a caught error, else
// the body's own status (0, or 1 for nothing found, -110 for a short read).
// The same codes as CatchFailure gives, without building an error object on
// the way out of every call that succeeds.
template <class Body>
short GuardedStatus(Body&& body) noexcept {
  try {
    return RunForStatus(body);
  } catch (const FAILINFO& e) {
    return e.GetErreur();
  } catch (const std::exception& e) {
    return CodeOfStdException(e);
  } catch (...) {
    return kErrStdOther;
  }
}
