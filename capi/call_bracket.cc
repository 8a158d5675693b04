#include "capi/call_bracket.h"

#include "capi/init_context.h"
#include "capi/library_engine.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

LibraryCallScope::LibraryCallScope() { ++GetInitContext().callsUnderWay; }
LibraryCallScope::~LibraryCallScope() { --GetInitContext().callsUnderWay; }

bool IsLibraryCallUnderWay() { return GetInitContext().callsUnderWay > 0; }

void RefuseWhileInCall(const ZorvikCore::CZORVIK& engine) {
  if (engine.BusyCount() > 0) Raise(ZorvikCore::kErrClosing);
  // A fill's filter runs outside the bracket, with the fill's index and
  // buffer still in use; so does ZV_Notify's callback, with the call under
  // way.
  const auto* library = dynamic_cast<const LibraryEngine*>(&engine);
  if (library && (library->FillsUnderWay() > 0 || library->NotifiesUnderWay() > 0))
    Raise(ZorvikCore::kErrClosing);
}
