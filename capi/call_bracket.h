// The call bracket of the ZV_ functions that work on an open database: catch
// every error, find the engine object of the handle, record the operation
// code and argument, enter, run, leave. The library's calls under way are
// counted, so that a ZV_End from inside a callback frees nothing in use.
#pragma once

#include <cstdint>

#include "capi/open_table.h"
#include "engine/czorvik.h"
#include "foundation/guarded.h"

// Counts one call of the library under way for its scope. ZV_Ouvre and
// ZV_Create, which have no bracket but run callbacks, hold one too.
class LibraryCallScope {
 public:
  LibraryCallScope();
  ~LibraryCallScope();
  LibraryCallScope(const LibraryCallScope&) = delete;
  LibraryCallScope& operator=(const LibraryCallScope&) = delete;
};

// Whether any call of the library is under way.
bool IsLibraryCallUnderWay();

// Entered for its scope: the engine's enter at construction (which raises
// when refused), its leave on every exit.
class EngineCallScope {
 public:
  explicit EngineCallScope(ZorvikCore::CZORVIK& engine) : engine_(engine) { engine_.EnterCall(); }
  ~EngineCallScope() { engine_.LeaveCall(); }
  EngineCallScope(const EngineCallScope&) = delete;
  EngineCallScope& operator=(const EngineCallScope&) = delete;

 private:
  ZorvikCore::CZORVIK& engine_;
};

// Raises -2500 while the engine object is inside a call: a callback or
// filter must not destroy what the call under way still uses. ZV_Ferme and
// the dispose functions check it before they enter.
void RefuseWhileInCall(const ZorvikCore::CZORVIK& engine);

namespace bracket_detail {

template <class Body>
int16_t Run(int16_t handle, int16_t code, int16_t argument, bool refuse_in_call, Body&& body) {
  return GuardedStatus([&]() -> int16_t {
    LibraryCallScope call;
    ZorvikCore::CZORVIK& engine = GetBaseObject(handle);
    if (refuse_in_call) RefuseWhileInCall(engine);
    engine.SetCurrentOperation(code, argument);
    EngineCallScope entered(engine);
    return body(engine);
  });
}

}  // namespace bracket_detail

// The bracket around body(engine), whose answer (0, or 1 for nothing found)
// is the status.
template <class Body>
int16_t HandleCall(int16_t handle, int16_t code, int16_t argument, Body&& body) {
  return bracket_detail::Run(handle, code, argument, false, static_cast<Body&&>(body));
}

// The bracket of a function on an index, whose argument is the file of the
// index: enter, check the index and find its file, then record.
template <class Body>
int16_t HandleIndexCall(int16_t handle, int16_t code, int16_t index, Body&& body) {
  return GuardedStatus([&]() -> int16_t {
    LibraryCallScope call;
    ZorvikCore::CZORVIK& engine = GetBaseObject(handle);
    EngineCallScope entered(engine);
    engine.CheckIndexNumber(index);
    engine.SetCurrentOperation(code, engine.GetIndexFile(index));
    return body(engine);
  });
}

// The bracket of a function that destroys something the engine object holds
// (a temporary index or file): refused with -2500 from inside a call.
template <class Body>
int16_t HandleDisposingCall(int16_t handle, int16_t code, int16_t argument, Body&& body) {
  return bracket_detail::Run(handle, code, argument, true, static_cast<Body&&>(body));
}
