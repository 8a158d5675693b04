#include "capi/auto_grow.h"

#include "capi/library_engine.h"
#include "capi/notify.h"
#include "engine/change_scope.h"
#include "foundation/scope_guard.h"

uint32_t GrowthAmount(uint32_t length, uint32_t minimum) {
  // Taken as a double and truncated, as files grown before were.
  const auto share = static_cast<uint32_t>(static_cast<double>(length) * 0.05);
  return share < minimum ? minimum : share;
}

void LibraryEngine::AutoGrow() {
  const uint32_t minimum = GetGrowSize();
  if (minimum == 0 || GetBaseMode() == ZorvikCore::kOpenShared) return;
  if (GetBaseFree() >= kGrowthThreshold) return;
  const int16_t argument = GetCurrentArgument();
  // The answers are not asked for: a growth is not cancelled.
  SendLibraryNotification(*this, true, kPhaseBegin, argument, kEventGrowth, -1, 0, 0);
  {
    // Phase 3 comes after a failed growth too.
    UndoOnFailure end_phase([&] {
      SendLibraryNotification(*this, true, kPhaseEnd, argument, kEventGrowth, -1, 0, 0);
    });
    ExtendWhole(GrowthAmount(GetBaseLen(), minimum));
  }
  SendLibraryNotification(*this, true, kPhaseEnd, argument, kEventGrowth, -1, 0, 0);
}

void LibraryEngine::ExtendWhole(uint32_t bytes) {
  // The extension moves the index area: one that stops half way would leave
  // a file that no longer opens.
  ZorvikCore::ZorvikFile::ChangeScope change(*this, true);
  SetBaseLen(bytes);
  change.Commit();
}
