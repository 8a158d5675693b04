// ZV_Ouvre, ZV_Ferme and ZV_Create: the functions that make and destroy the
// library's engine objects.
#include "capi/zv_base.h"

#include <cstring>

#include "capi/call_bracket.h"
#include "capi/init_context.h"
#include "capi/library_engine.h"
#include "capi/library_entry.h"
#include "capi/notify.h"
#include "capi/open_modes.h"
#include "capi/open_table.h"
#include "capi/op_codes.h"
#include "engine/czvlocal.h"
#include "foundation/failinfo.h"
#include "foundation/file_api.h"
#include "foundation/guarded.h"
#include "platform/last_error.h"

namespace {

using ZorvikCore::PATHREF;

void RaiseUnlessDone(int16_t status) {
  if (status != 0 && status != 1) Raise(status);
}

PATHREF PathOf(const char* path) {
  if (!path) Raise(SystemErrorCode(platform::kErrInvalidParameter));
  PATHREF ref;
  const size_t length = std::strlen(path);
  if (length >= sizeof ref.path) Raise(SystemErrorCode(platform::kErrFilenameTooLong));
  std::memcpy(ref.path, path, length + 1);
  return ref;
}

// The end of a creation is told on every path once the begin was.
class CreationNotice {
 public:
  explicit CreationNotice(ZorvikCore::CZORVIK& engine) : engine_(engine) { Send(kPhaseBegin); }
  ~CreationNotice() { Send(kPhaseEnd); }
  CreationNotice(const CreationNotice&) = delete;
  CreationNotice& operator=(const CreationNotice&) = delete;

 private:
  void Send(int16_t phase) { SendLibraryNotification(engine_, true, phase, 0, kEventCreation, -1, 0, 0); }
  ZorvikCore::CZORVIK& engine_;
};

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_Ouvre(void* module, const char* path, int16_t /*volume*/, int16_t mode,
                           int16_t resourceId, int16_t* handle) {
  return GuardedStatus([&] {
    LibraryCallScope call;
    if (!handle) Raise(SystemErrorCode(platform::kErrInvalidParameter));
    OpenBaseTable& table = GetOpenBaseTable();
    // 1. to 3.
    const int16_t h = table.FirstFree();
    if (!path) Raise(SystemErrorCode(platform::kErrInvalidParameter));
    PATHREF full;
    RaiseUnlessDone(FileGetFullPath(0, path, full.path));
    const int16_t base_mode = MapOpenMode(mode);
    // 4. to 6. The entry is placed only once the open has succeeded, so a
    // failure leaves the table as it was.
    BaseEntry entry = MakeLibraryEntry(h);
    auto& engine = static_cast<LibraryEngine&>(*entry.engine);
    RaiseUnlessDone(engine.SetDescriptionSource(module, static_cast<uint16_t>(resourceId)));
    RaiseUnlessDone(engine.OpenBase(&full, base_mode));
    // 7. to 9.
    engine.LeaveCall();
    table.Place(h, std::move(entry));
    SendLibraryNotification(engine, true, kPhaseOpened, 0, 0, 0, 0, 0);
    *handle = h;
  });
}

ZV_EXPORT int16_t ZV_Ferme(int16_t handle) {
  return GuardedStatus([&]() -> int16_t {
    LibraryCallScope call;
    ZorvikCore::CZORVIK& engine = GetBaseObject(handle);
    RefuseWhileInCall(engine);
    int16_t status = 0;
    {
      // Entered before the closing is told, so that a callback cannot close
      // the database under this call.
      engine.SetCurrentOperation(opcode::kOpFerme, 0);
      EngineCallScope entered(engine);
      SendLibraryNotification(engine, true, kPhaseClosing, 0, 0, 0, 0, 0);
      status = engine.CloseBase();
    }
    // A step before the file's close failed: the database stays open under
    // its handle, for a later ZV_Ferme.
    const auto* local = dynamic_cast<const ZorvikCore::ZorvikFile::CZVLOCAL*>(&engine);
    if (local && local->IsOpen()) return status;
    GetOpenBaseTable().Take(handle);
    return status;
  });
}

ZV_EXPORT int16_t ZV_Create(void* module, const char* path, int16_t /*volume*/, int16_t mode,
                            int32_t type, int32_t creator, uint32_t size, int16_t resourceId) {
  return GuardedStatus([&] {
    LibraryCallScope call;
    const int16_t create_mode = MapCreateMode(mode);
    const PATHREF target = PathOf(path);
    // A temporary object outside the table: the callback sees handle 0.
    BaseEntry entry = MakeBaseEntry<LibraryEngine>(0, GetInitContext());
    ZorvikCore::CZORVIK& engine = *entry.engine;
    CreationNotice notice(engine);
    RaiseUnlessDone(engine.SetDescriptionSource(module, static_cast<uint16_t>(resourceId)));
    engine.CreateBase(&target, create_mode, static_cast<uint32_t>(type),
                      static_cast<uint32_t>(creator), size);
  });
}

}  // extern "C"
