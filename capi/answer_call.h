// The bracket of a function that answers one value through an output: the
// output is 0 before the call, so that a failure leaves it 0, and receives
// the body's answer only when the whole call succeeded.
#pragma once

#include <cstdint>

#include "capi/call_bracket.h"
#include "foundation/failinfo.h"

template <class T, class Body>
int16_t AnswerCall(int16_t handle, int16_t code, int16_t argument, T* out, Body&& body) {
  if (out) *out = T{};
  return HandleCall(handle, code, argument, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    FailNull(out);
    const T value = static_cast<T>(body(engine));
    *out = value;
    return 0;
  });
}


// The bracket of a function whose status is 0 once body(engine) has run.
template <class Body>
int16_t EffectCall(int16_t handle, int16_t code, int16_t argument, Body&& body) {
  return HandleCall(handle, code, argument, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    body(engine);
    return 0;
  });
}
