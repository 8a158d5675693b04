// The bracket of an object-API method that reaches the engine object of its
// database: record the operation, enter, run, and leave on every exit. The
// call counts as one of the library's calls under way.
#pragma once

#include <cstdint>

#include "capi/call_bracket.h"
#include "engine/czorvik.h"
#include "engine/open_modes.h"
#include "objects/impl_interfaces.h"

template <class Body>
decltype(auto) EngineBracket(ZorvikCore::CZORVIK& engine, int16_t code, int16_t argument, Body&& body) {
  LibraryCallScope call;
  engine.SetCurrentOperation(code, argument);
  EngineCallScope entered(engine);
  return body(engine);
}

// The lighter form of counts and polls: the operation is recorded, the
// engine not entered.
template <class Body>
decltype(auto) RecordedOnly(ZorvikCore::CZORVIK& engine, int16_t code, Body&& body) {
  engine.SetCurrentOperation(code, 0);
  return body(engine);
}

// The lock methods of the objects do nothing unless the database is shared
// and the file or index permanent.
inline bool LocksTakeEffect(ZorvikCore::CZORVIK& engine, int16_t number) {
  return engine.GetBaseMode() == ZorvikCore::kOpenShared && !ZorvikCore::CZORVIK::IsTempNumber(number);
}

// A call of the object API on a database under way, for its scope.
class ObjectCallScope {
 public:
  explicit ObjectCallScope(CDATABASEIMPL& database) : database_(database) { database_.BeginObjectCall(); }
  ~ObjectCallScope() { database_.EndObjectCall(); }
  ObjectCallScope(const ObjectCallScope&) = delete;
  ObjectCallScope& operator=(const ObjectCallScope&) = delete;

 private:
  CDATABASEIMPL& database_;
};
