/*
 * Ties the server's shared tables to the local engine's open and close: the local open runs first,
 * because the file-lock table takes its size from the open file's header, and a failure to build
 * the tables closes the file again.
 */
#include "server/czvserver.h"

#include "engine/versions.h"
#include "foundation/guarded.h"
#include "server/server_impl_manager.h"

namespace ZorvikCore::ZorvikServer {

namespace {
constexpr size_t kQueueReserve = 100;
}

CZVSERVER::CZVSERVER(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify)
    : CZVSERVER(base_slot, notify, GetServerImplManager()) {}

CZVSERVER::CZVSERVER(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify, IBlockCache* cache)
    : CZVLOCAL(base_slot, notify, cache) {}

CZVSERVER::~CZVSERVER() {
  // Closed here while the mutexes still stand: the local destructor would
  // close without them.
  if (IsOpen()) CZVSERVER::CloseBase();
}

ZorvikCore::ZORVIKIMPLMANAGER* CZVSERVER::GetImplManager() { return GetServerImplManager(); }

uint32_t CZVSERVER::ManagerInterfaceVersion() const {
  // A manager not started yet has no version: the engine's own holds.
  const uint32_t version = GetServerImplManager()->GetInterfaceVersion();
  return version != 0 ? version : kEngineInterfaceVersion;
}

int16_t CZVSERVER::GetBaseMode() {
  return exclusive_depth_ > 0 ? static_cast<int16_t>(saved_mode_) : CZVLOCAL::GetBaseMode();
}

// Needs the file open, for FileCount. The notice sequence, the attached sessions and the per-slot
// lock arrays keep their values.
void CZVSERVER::ResetTables() {
  session_count_ = 1;
  exclusive_depth_ = 0;
  saved_mode_ = 0;
  // Every entry is rewritten, so no hold of an earlier open survives; a database of 3 files gets
  // entries 0 to 2.
  file_locks_.assign(FileCount(), FILELOCKSTATE{});
  vrac_locks_.assign(kVracLockCount, VRACLOCK{});
  base_lock_ = BASELOCKSTATE{};
  record_locks_.Clear();
  messages_.clear();
  messages_.reserve(kQueueReserve);
}

int16_t CZVSERVER::OpenBase(int16_t mode) {
  if (const int16_t status = CZVLOCAL::OpenBase(mode)) return status;
  const int16_t status = GuardedStatus([&] { ResetTables(); });
  if (status == 0) return 0;
  LeaveCall();
  // The status of this close is dropped, so that the caller gets the reason the tables failed.
  CZVLOCAL::CloseBase();
  return status;
}

int16_t CZVSERVER::CloseBase() {
  return GuardedStatus([&] { return CZVLOCAL::CloseBase(); });
}

}  // namespace ZorvikCore::ZorvikServer
