// The object API's GUIDs and the engine's: the same 16 bytes.
#pragma once

#include <cstring>

#include "engine/engine_types.h"
#include "objects/zv_types.h"

static_assert(sizeof(GUID) == sizeof(ZorvikCore::GUID));

inline ZorvikCore::GUID EngineGuid(const GUID& guid) {
  ZorvikCore::GUID out;
  std::memcpy(out.bytes.data(), guid.bytes, sizeof guid.bytes);
  return out;
}

inline GUID ApiGuid(const ZorvikCore::GUID& guid) {
  GUID out;
  std::memcpy(out.bytes, guid.bytes.data(), sizeof out.bytes);
  return out;
}
