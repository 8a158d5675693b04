// The exported functions of the context and of the open-database table.
#include "capi/call_bracket.h"
#include "capi/capi_errors.h"
#include "capi/init_context.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace {

// Closes every open database; one whose close raises stays open under its
// handle. Gives the first failure.
int16_t CloseEveryBase() {
  OpenBaseTable& table = GetOpenBaseTable();
  int16_t first = 0;
  for (int16_t h = 0; h < kOpenBaseSlots; ++h) {
    if (!table.IsUsed(h)) continue;
    short closed = 0;
    const FAILINFO err = CatchFailure([&] { return CloseAndRelease(h); }, &closed);
    const int16_t status = err.GetErreur() != 0 ? err.GetErreur() : closed;
    if (first == 0) first = status;
  }
  return first;
}

int16_t EndLibrary() {
  CINITCONTEXT& context = GetInitContext();
  if (context.useCount <= 0) return 0;
  // From inside a callback or filter the call under way still uses the
  // engine objects and the cache.
  if (IsLibraryCallUnderWay()) return ZorvikCore::kErrClosing;
  int16_t status = 0;
  if (context.useCount == 1) {
    status = CloseEveryBase();
    // A database that could not be closed keeps its dirty blocks and the
    // library its last user, so that a later ZV_End can finish the work.
    if (GetOpenBaseTable().Count() > 0) return status;
    const int16_t freed = context.cache.FreePageCache();
    if (status == 0) status = freed;
  }
  ReleaseInitContext();
  return status;
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_Init(ZVNOTIFYPROC callback, int16_t maxUsers, int16_t cacheBuffers,
                          const char* userName, int32_t interfaceVersion) {
  return GuardedStatus([&] {
    const uint32_t version = static_cast<uint32_t>(interfaceVersion);
    if (!IsLibraryInterfaceVersion(version))
      Raise(kErrBadInterfaceVersion);
    AcquireInitContext(callback, maxUsers, cacheBuffers, userName, version);
  });
}

ZV_EXPORT int16_t ZV_End(void) {
  GetInitContext().endStatus = GuardedStatus(EndLibrary);
  return GetInitContext().endStatus;
}

ZV_EXPORT void ZV_SetCreator(int32_t creator) {
  GetInitContext().creator = static_cast<uint32_t>(creator);
}

ZV_EXPORT void ZV_SetNbConnection(int16_t count) { GetInitContext().connectionCount = count; }

ZV_EXPORT int16_t ZV_GetNbOpenBase(int16_t* count) {
  if (count) *count = GetOpenBaseTable().Count();
  return 0;
}

ZV_EXPORT int16_t ZV_GetIndBaseRef(int16_t i, int16_t* handle) {
  return GuardedStatus([&] {
    const int16_t h = GetOpenBaseTable().HandleOfNth(i);
    if (handle) *handle = h;
  });
}

}  // extern "C"
