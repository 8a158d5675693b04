// The database's modes and the exclusive section. Mode changes and the
// section run under the global mutex, as the opens and closes of databases
// do, so that no open slips in between the count test and the change.
#include <limits>

#include "engine/engine_errors.h"
#include "engine/open_modes.h"
#include "foundation/failinfo.h"
#include "server/czvserver.h"
#include "server/server_errors.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

namespace {

// Modes 2 and above would pass the test of other sessions and be written
// to the file.
void CheckMode(int16_t mode) {
  if (mode != kOpenShared && mode != kOpenExclusive) Raise(kErrUnavailable);
}

}  // namespace

void CZVSERVER::SetAccessMode(int16_t mode) {
  CheckMode(mode);
  if (mode == kOpenExclusive && session_count_ > 1) Raise(kErrSharedBase);
  SetBaseModeValue(mode);
  SetSharedModeFlag(mode == kOpenShared);
}

void CZVSERVER::SetBaseMode(int16_t mode) {
  CheckMode(mode);
  if (exclusive_depth_ == 0 && mode == kOpenExclusive && session_count_ > 1) Raise(kErrSharedBase);
  // The file first: a refused write leaves the modes as they were.
  WriteStoredOpenMode(mode);
  if (exclusive_depth_ == 0)
    SetAccessMode(mode);
  else
    saved_mode_ = static_cast<uint16_t>(mode);
}

void CZVSERVER::BeginExclusiveSection() {
  GlobalHold global;
  if (exclusive_depth_ == std::numeric_limits<uint16_t>::max()) Raise(kErrLockCountFull);
  if (exclusive_depth_ == 0) {
    const int16_t saved = GetBaseMode();
    SetAccessMode(kOpenExclusive);
    saved_mode_ = static_cast<uint16_t>(saved);
    // Locks stay in force in a section opened on a shared database.
    SetSharedModeFlag(saved == kOpenShared);
  }
  ++exclusive_depth_;
}

void CZVSERVER::EndExclusiveSection() {
  GlobalHold global;
  if (exclusive_depth_ == 0) Raise(kErrNotLocked);
  if (exclusive_depth_ == 1) SetAccessMode(static_cast<int16_t>(saved_mode_));
  --exclusive_depth_;
}

void CZVSERVER::SetSessionBaseMode(CSESSION& session, int16_t mode) {
  GlobalHold global;
  CheckMode(mode);
  // The mode already asked for changes nothing and keeps every lock.
  if (mode == GetBaseMode()) return;
  SetBaseMode(mode);
  if (mode != kOpenExclusive) return;
  ReleaseRecordLocks(session);
  ReleaseFileLocks(session);
  ReleaseVracLocks(session);
  ReleaseBaseLocks(session);
}

}  // namespace ZorvikCore::ZorvikServer
