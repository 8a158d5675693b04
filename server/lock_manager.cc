// The lock tables of one database shared by sessions: files in four modes,
// records in two types, vracs and the database level, counted per session.
#include <new>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"
#include "platform/sync.h"
#include "server/lock_sites.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {

using platform::CSYNCWAITER;

namespace {

// Tested before a 16-bit record or vrac count is raised, which would otherwise wrap from 65535 to
// 0.
constexpr uint16_t kMaxRecordCount = 0xFFFF;

bool IsVracNumber(int16_t vrac) { return vrac >= 0 && vrac < kVracLockCount; }

// SH or EX: waits while another session's hold conflicts, then takes it. A
// waiter keeps its place in the queue until it takes the lock; one that
// leaves without it lets those behind it go.
template <class Wait>
void TakeWhenFree(LockSite& site, Waker& waker, CSESSION& session, LOCKWAIT*& pending, int16_t mode,
                  Wait wait) {
  const auto slot = static_cast<int16_t>(session.slot);
  // Asked before waiting, so that a session at its limit does not queue for nothing, and again
  // after the wait, when others may have raised the total.
  if (TakeWouldOverflow(site, slot, mode)) Raise(kErrLockCountFull);
  LOCKWAIT record;
  // The pointer leads to an object on this stack, so every way out, a failure included, has to
  // clear it.
  pending = &record;
  ScopeExit forget([&] {
    pending = nullptr;
    session.pre_read = 0;
  });
  // Declared after forget, so it runs first: the place in the queue is given up while the pointer
  // is still set.
  UndoOnFailure leave_queue([&] {
    if (!record.queued) return;
    UnlinkWaiter(site, slot, mode);
    record.queued = false;
    WakeWhoMayGo(site, waker);
  });
  // Only other sessions' holds count, so a session that alone holds SH gets EX without waiting. DL
  // and MO play no part here.
  while (HeldByOther(site, slot, kLockEX) || (mode == kLockEX && HeldByOther(site, slot, kLockSH)))
    wait();
  if (TakeWouldOverflow(site, slot, mode)) Raise(kErrLockCountFull);
  if (record.queued) UnlinkWaiter(site, slot, mode);
  record.queued = false;
  TakeHold(site, slot, mode);
}

}  // namespace

const LOCKWAIT* CZVSERVER::BaseWait(int16_t slot) const {
  if (slot < 0 || slot >= static_cast<int16_t>(kSessionSlots)) return nullptr;
  return base_waits_[static_cast<size_t>(slot)];
}

CSESSION* CZVSERVER::LockSession(int16_t slot) const {
  if (slot < 0 || slot >= static_cast<int16_t>(kSessionSlots)) return nullptr;
  return lock_sessions_[static_cast<size_t>(slot)];
}

int16_t CZVSERVER::LockSlot(const CSESSION& session) const {
  const auto slot = static_cast<int16_t>(session.slot);
  // The slot must name this very object. AllocSessionFileLocks registers it and
  // FreeSessionFileLocks clears it; outside that span this raises.
  if (LockSession(slot) != &session) Raise(kErrNoDatabase);
  return slot;
}

// Tests the upper end only; the callers have turned away negative numbers before.
void CZVSERVER::CheckFileNumber(int16_t file) const {
  if (file >= static_cast<int16_t>(file_locks_.size())) Raise(kErrBadFileNumber);
}

// --- The session's own tables -------------------------------------------

void CZVSERVER::AllocSessionFileLocks(CSESSION& session) {
  if (session.slot >= kSessionSlots) Raise(kErrNoDatabase);
  // The file table is entered before the base or record table wherever two are held; the opposite
  // order could leave two threads waiting for each other.
  CSYNCWAITER files(file_lock_table_, 1);
  CSYNCWAITER base(base_lock_table_, 1);
  // Made before the old table is freed, so a failed allocation leaves the session with what it
  // had.
  auto* states = new (std::nothrow) FILELOCKSTATE[file_locks_.size()];
  if (!states) Raise(kErrNoLockTable);
  delete[] session.file_lock_states;
  session.file_lock_states = states;
  session.pending_wait = nullptr;
  base_waits_[session.slot] = nullptr;
  lock_sessions_[session.slot] = &session;
}

void CZVSERVER::FreeSessionFileLocks(CSESSION& session) {
  // A session that is not registered, as on a second call, is left alone. Record and vrac locks
  // are not dropped here, and their release functions raise once the slot is cleared, so they have
  // to run first.
  if (session.slot >= kSessionSlots || lock_sessions_[session.slot] != &session) return;
  // Nothing may still name the session once its table is gone.
  ReleaseFileLocks(session);
  ReleaseBaseLocks(session);
  CSYNCWAITER files(file_lock_table_, 1);
  CSYNCWAITER base(base_lock_table_, 1);
  delete[] session.file_lock_states;
  session.file_lock_states = nullptr;
  lock_sessions_[session.slot] = nullptr;
}

void CZVSERVER::ResetSessionBaseLocks(CSESSION& session) {
  CSYNCWAITER base(base_lock_table_, 1);
  // Clears the session's side alone. The database's totals and chains stay as they are, so the
  // session must neither hold nor wait for anything at this level.
  session.database_locks = BASELOCKSTATE{};
}

// --- File locks ---------------------------------------------------------

void CZVSERVER::TakeFileLock(CSESSION& session, int16_t file, int16_t mode, SessionWaker& waker) {
  const int16_t slot = LockSlot(session);
  session.wait_frame_sent = 0;
  CheckFileNumber(file);
  if (mode < kLockSH || mode > kLockMO) Raise(kErrUnavailable);
  FileLockSite site(*this, file);
  if (mode == kLockSH || mode == kLockEX) {
    TakeWhenFree(site, waker, session, session.pending_wait, mode,
                 [&] { WaitFileLock(session, file, mode); });
    return;
  }
  if (mode == kLockMO) {
    // SrvUnlockRecord changes the record table under this mutex alone, so holding the file table
    // is not enough to read it.
    CSYNCWAITER records(record_lock_table_, 1);
    if (record_locks_.OtherHoldsInFile(file, slot)) Raise(kErrFileHasRecordLocks);
    if (TakeWouldOverflow(site, slot, mode)) Raise(kErrLockCountFull);
    TakeHold(site, slot, mode);
    return;
  }
  // DL is counted without a look at other sessions' holds.
  if (TakeWouldOverflow(site, slot, mode)) Raise(kErrLockCountFull);
  TakeHold(site, slot, mode);
}

void CZVSERVER::GiveFileLock(CSESSION& session, int16_t file, int16_t mode, SessionWaker& waker) {
  const int16_t slot = LockSlot(session);
  CheckFileNumber(file);
  if (mode < kLockSH || mode > kLockMO) Raise(kErrUnavailable);
  FileLockSite site(*this, file);
  // DropHold relies on this test: from 0 its unsigned count would wrap to 65535.
  if (*site.Own(slot, mode).count == 0) Raise(kErrNotLocked);
  // After three SH takes, the first two gives wake nobody; the third brings the own count to 0 and
  // does. Nobody queues for DL or MO.
  if (DropHold(site, slot, mode) && (mode == kLockSH || mode == kLockEX)) WakeWhoMayGo(site, waker);
}

template <class Step>
void CZVSERVER::InFileLockTable(CSESSION& session, int16_t file, Step step) {
  if (!IsSharedMode() || file < 0) return;
  // Called for its check alone, before any table is entered.
  LockSlot(session);
  // The waker comes before the table's holder: those it wakes are
  // signalled once the mutex is free.
  SessionWaker waker(*this, kWaitKindFile);
  CSYNCWAITER files(file_lock_table_, 1);
  step(waker);
}

void CZVSERVER::SrvLockFile(CSESSION& session, int16_t file, int16_t mode) {
  InFileLockTable(session, file, [&](SessionWaker& waker) { TakeFileLock(session, file, mode, waker); });
}

void CZVSERVER::SrvUnlockFile(CSESSION& session, int16_t file, int16_t mode) {
  InFileLockTable(session, file, [&](SessionWaker& waker) { GiveFileLock(session, file, mode, waker); });
}

void CZVSERVER::SrvLockFileToWrite(CSESSION& session, int16_t file, const uint32_t* record) {
  InFileLockTable(session, file, [&](SessionWaker& waker) {
    TakeFileLock(session, file, kLockEX, waker);
    // Tested only once EX is held, since the take may have waited and locks may have changed
    // meanwhile. A refusal gives back this one take; earlier EX takes of the session remain.
    const int16_t refusal = WriteRefusal(session, file, record);
    if (refusal == 0) return;
    GiveFileLock(session, file, kLockEX, waker);
    Raise(refusal);
  });
}

int16_t CZVSERVER::WriteRefusal(const CSESSION& session, int16_t file, const uint32_t* record) {
  // When SrvLockFileToWrite calls, this enters the file table again on the thread that already
  // holds it, so that table has to be re-entrant.
  if (IsFileModeHeldByOther(session, file, kLockMO)) return kErrFileModified;
  if (record && IsRecordLockedByOther(session, *record, file)) return kErrRecordLocked;
  return 0;
}

int16_t CZVSERVER::IsFileModeHeldByOther(const CSESSION& session, int16_t file, int16_t mode) {
  if (!IsSharedMode() || file < 0 || mode < kLockSH || mode > kLockMO) return 0;
  const int16_t slot = LockSlot(session);
  CSYNCWAITER files(file_lock_table_, 1);
  // An unknown file answers 0 here, where taking or giving a lock raises.
  if (file >= static_cast<int16_t>(file_locks_.size())) return 0;
  FileLockSite site(*this, file);
  return HeldByOther(site, slot, mode) ? 1 : 0;
}

void CZVSERVER::ReleaseFileLocks(CSESSION& session) {
  const int16_t slot = LockSlot(session);
  SessionWaker waker(*this, kWaitKindFile);
  CSYNCWAITER files(file_lock_table_, 1);
  if (!session.file_lock_states) return;
  for (size_t f = 0; f < file_locks_.size(); ++f) {
    FileLockSite site(*this, static_cast<int16_t>(f));
    bool changed = false;
    // The |= does not short-circuit, so each mode is dropped even after an earlier one reported a
    // change.
    for (int16_t mode : {kLockSH, kLockEX, kLockDL, kLockMO})
      changed |= DropAllHolds(site, slot, mode);
    // DL and MO have no queue: their waiters link is null and must not be walked.
    for (int16_t mode : {kLockSH, kLockEX}) changed |= UnlinkWaiter(site, slot, mode);
    // Cleared only after the unlinking, which reads these links to join the neighbours.
    session.file_lock_states[f] = FILELOCKSTATE{};
    if (changed) WakeWhoMayGo(site, waker);
  }
  // Tells a take still pending that its place is gone, so that it does not try to unlink itself
  // again.
  if (session.pending_wait) session.pending_wait->queued = false;
}

// --- Record locks -------------------------------------------------------

void CZVSERVER::SrvLockRecord(CSESSION& session, uint32_t position, int16_t file, int16_t type) {
  if (!IsSharedMode() || file < 0) return;
  const int16_t slot = LockSlot(session);
  // Held together with the record table, this keeps another session from taking the file's MO
  // between the test for it and the new entry.
  CSYNCWAITER files(file_lock_table_, 1);
  CSYNCWAITER records(record_lock_table_, 1);
  CheckFileNumber(file);
  if (type != kLockMO && type != kLockRD) Raise(kErrUnavailable);
  FileLockSite site(*this, file);
  bool refused = false;
  // MO is refused by any entry of another session, RD only by one with MO takes. While sessions 2
  // and 3 both hold RD, neither can get MO.
  record_locks_.ForEachAt(position, [&](const RECORDLOCK& e) {
    refused |= e.session != slot && (type == kLockMO || e.mo_count > 0);
  });
  if (refused) Raise(kErrRecordLocked);
  RECORDLOCK* mine = record_locks_.Find(position, slot);
  if (mine) {
    // Going from RD to a first MO needs the file free of another session's MO; other repeated
    // takes do not ask.
    if (type == kLockMO && mine->mo_count == 0 && HeldByOther(site, slot, kLockMO))
      Raise(kErrRecordLocked);
    uint16_t& count = type == kLockMO ? mine->mo_count : mine->rd_count;
    if (count == kMaxRecordCount) Raise(kErrLockCountFull);
    ++count;
    return;
  }
  if (HeldByOther(site, slot, kLockMO)) Raise(kErrRecordLocked);
  record_locks_.Add(RECORDLOCK{position, slot, static_cast<uint16_t>(type == kLockMO ? 1 : 0),
                               static_cast<uint16_t>(type == kLockRD ? 1 : 0), file});
}

void CZVSERVER::SrvUnlockRecord(CSESSION& session, uint32_t position, int16_t file, int16_t type) {
  if (!IsSharedMode() || file < 0) return;
  const int16_t slot = LockSlot(session);
  CSYNCWAITER records(record_lock_table_, 1);
  CheckFileNumber(file);
  if (type != kLockMO && type != kLockRD) Raise(kErrUnavailable);
  RECORDLOCK* mine = record_locks_.Find(position, slot);
  if (!mine) Raise(kErrNotLocked);
  uint16_t& count = type == kLockMO ? mine->mo_count : mine->rd_count;
  if (count == 0) Raise(kErrNotLocked);
  --count;
  // An entry without takes must not stay: IsRecordLockedByOther and a request for MO go by its
  // presence, not by its counts.
  if (mine->mo_count == 0 && mine->rd_count == 0) record_locks_.Remove(position, slot);
}

int16_t CZVSERVER::IsRecordLockedByOther(const CSESSION& session, uint32_t position, int16_t file) {
  if (!IsSharedMode() || file < 0) return 0;
  const int16_t slot = LockSlot(session);
  CSYNCWAITER records(record_lock_table_, 1);
  bool other = false;
  record_locks_.ForEachAt(position, [&](const RECORDLOCK& e) { other |= e.session != slot; });
  return other ? 1 : 0;
}

void CZVSERVER::ReleaseRecordLocks(CSESSION& session) {
  const int16_t slot = LockSlot(session);
  CSYNCWAITER records(record_lock_table_, 1);
  // Needs no waker: record locks are refused, not waited for, so nobody queues for them.
  record_locks_.RemoveAllOf(slot);
}

// --- Vrac locks ---------------------------------------------------------

void CZVSERVER::SrvLockVrac(CSESSION& session, int16_t vrac) {
  if (!IsSharedMode()) return;
  const int16_t slot = LockSlot(session);
  if (!IsVracNumber(vrac)) Raise(kErrBadVracNumber);
  CSYNCWAITER vracs(vrac_lock_table_, 1);
  VRACLOCK& v = vrac_locks_[static_cast<size_t>(vrac)];
  // The holder may take a vrac again, which only raises the count; another session is refused at
  // once.
  if (v.count > 0 && v.holder != static_cast<uint16_t>(slot)) Raise(kErrVracLocked);
  if (v.count == kMaxRecordCount) Raise(kErrLockCountFull);
  v.holder = static_cast<uint16_t>(slot);
  ++v.count;
}

void CZVSERVER::SrvUnlockVrac(CSESSION& session, int16_t vrac) {
  if (!IsSharedMode()) return;
  const int16_t slot = LockSlot(session);
  if (!IsVracNumber(vrac)) Raise(kErrBadVracNumber);
  CSYNCWAITER vracs(vrac_lock_table_, 1);
  VRACLOCK& v = vrac_locks_[static_cast<size_t>(vrac)];
  if (v.count == 0 || v.holder != static_cast<uint16_t>(slot)) Raise(kErrNotLocked);
  // Two takes need two gives: the holder stays until the count is 0.
  if (--v.count == 0) v.holder = kNoHolder;
}

int16_t CZVSERVER::IsVracLockedByOther(const CSESSION& session, int16_t vrac) {
  if (!IsSharedMode() || !IsVracNumber(vrac)) return 0;
  const int16_t slot = LockSlot(session);
  CSYNCWAITER vracs(vrac_lock_table_, 1);
  const VRACLOCK& v = vrac_locks_[static_cast<size_t>(vrac)];
  return v.count > 0 && v.holder != static_cast<uint16_t>(slot) ? 1 : 0;
}

void CZVSERVER::ReleaseVracLocks(CSESSION& session) {
  const int16_t slot = LockSlot(session);
  CSYNCWAITER vracs(vrac_lock_table_, 1);
  // A lock of this session is reset whatever its count, so repeated takes go at once.
  for (VRACLOCK& v : vrac_locks_)
    if (v.holder == static_cast<uint16_t>(slot)) v = VRACLOCK{};
}

// --- The database level -------------------------------------------------

void CZVSERVER::SrvLockBase(CSESSION& session, int16_t mode) {
  // Unlike file locks, these are taken outside shared mode too. The check also keeps session.slot
  // in range for base_waits_ below.
  LockSlot(session);
  if (mode != kLockSH && mode != kLockEX) Raise(kErrUnavailable);
  SessionWaker waker(*this, kWaitKindBase);
  CSYNCWAITER base(base_lock_table_, 1);
  session.wait_frame_sent = 0;
  BaseLockSite site(*this);
  TakeWhenFree(site, waker, session, base_waits_[session.slot], mode,
               [&] { WaitBaseLock(session, mode); });
}

void CZVSERVER::SrvUnlockBase(CSESSION& session, int16_t mode) {
  const int16_t slot = LockSlot(session);
  if (mode != kLockSH && mode != kLockEX) Raise(kErrUnavailable);
  SessionWaker waker(*this, kWaitKindBase);
  CSYNCWAITER base(base_lock_table_, 1);
  BaseLockSite site(*this);
  if (*site.Own(slot, mode).count == 0) Raise(kErrNotLocked);
  if (DropHold(site, slot, mode)) WakeWhoMayGo(site, waker);
}

int16_t CZVSERVER::IsBaseModeHeldByOther(const CSESSION& session, int16_t mode) {
  if (mode != kLockSH && mode != kLockEX) return 0;
  const int16_t slot = LockSlot(session);
  CSYNCWAITER base(base_lock_table_, 1);
  BaseLockSite site(*this);
  return HeldByOther(site, slot, mode) ? 1 : 0;
}

void CZVSERVER::ReleaseBaseLocks(CSESSION& session) {
  const int16_t slot = LockSlot(session);
  SessionWaker waker(*this, kWaitKindBase);
  CSYNCWAITER base(base_lock_table_, 1);
  BaseLockSite site(*this);
  bool changed = false;
  // Both modes are dropped before the single wake, which then sees the final holds.
  for (int16_t mode : {kLockSH, kLockEX}) {
    changed |= DropAllHolds(site, slot, mode);
    changed |= UnlinkWaiter(site, slot, mode);
  }
  session.database_locks = BASELOCKSTATE{};
  if (base_waits_[static_cast<size_t>(slot)]) base_waits_[static_cast<size_t>(slot)]->queued = false;
  if (changed) WakeWhoMayGo(site, waker);
}

}  // namespace ZorvikCore::ZorvikServer
