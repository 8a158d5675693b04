#include "capi/call_bracket.h"

#include "capi/init_context.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

LibraryCallScope::LibraryCallScope() { ++GetInitContext().callsUnderWay; }
LibraryCallScope::~LibraryCallScope() { --GetInitContext().callsUnderWay; }

bool IsLibraryCallUnderWay() { return GetInitContext().callsUnderWay > 0; }

void RefuseWhileInCall(const ZorvikCore::CZORVIK& engine) {
  if (engine.BusyCount() > 0) Raise(ZorvikCore::kErrClosing);
}
