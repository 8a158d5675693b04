/*
 * Lock objects that take a lock on a file, vrac or record and give it back at destruction. Lock()
 * checks the open, then asks the target only while locked_ is 0; Unlock() clears locked_ even when
 * the open has ended and the target is not asked. The classes with a suffix such as SH or EX fix
 * the mode.
 */
#include "foundation/guarded.h"
#include "objects/object_access.h"
#include "objects/open_token.h"
#include "objects/zv_file.h"
#include "objects/zv_lock.h"
#include "objects/zv_record.h"
#include "objects/zv_vrac.h"

namespace {

// The lock modes the classes take.
constexpr int16_t kModeShared = 0;
constexpr int16_t kModeExclusive = 1;
constexpr int16_t kModeDl = 2;
constexpr int16_t kModeModify = 3;
constexpr int16_t kModeRead = 4;

// Both ways are idempotent: the target is asked only when the flag
// changes, and a failure leaves the flag as it was.
template <class Take>
void LockOnce(int32_t& locked, Take&& take) {
  if (locked) return;
  // take() must come before the flag: if it raises, locked stays 0 and the destructor does not
  // release a lock that was not obtained.
  take();
  locked = 1;
}

// An ended open released the lock when it closed.
template <class Give>
void UnlockOnce(int32_t& locked, bool releasable, Give&& give) {
  if (!locked) return;
  if (releasable) give();
  locked = 0;
}

}  // namespace

CZVLOCK::CZVLOCK(const OpenBinding& open) : open_(new OpenBinding(open)) {}

// Each object needs its own OpenBinding because each destructor deletes one; a shared pointer
// would be deleted twice.
CZVLOCK::CZVLOCK(const CZVLOCK& other)
    : CSHAREOBJECT(other), locked_(other.locked_), open_(new OpenBinding(*other.open_)) {}

CZVLOCK& CZVLOCK::operator=(const CZVLOCK& other) {
  CSHAREOBJECT::operator=(other);
  locked_ = other.locked_;
  *open_ = *other.open_;
  return *this;
}

CZVLOCK::~CZVLOCK() { delete open_; }

void CZVLOCK::RequireOpen() const { open_->Database(); }

bool CZVLOCK::Releasable() const { return open_->IsBound(); }

// File locks.

CZVLOCKFILE::CZVLOCKFILE(CZVFILE& file, int16_t mode, int lockNow)
    : CZVLOCK(ObjectAccess::Impl(file).Open()), file_(&file), mode_(mode) {
  // If this raises, the destructor of this class does not run, so no unlock is tried.
  if (lockNow) Lock();
}

CZVLOCKFILE::~CZVLOCKFILE() {
  // The unlock belongs here, not in the base destructor: file_ and mode_ are gone by then, and
  // Releasable() still needs open_.
  CatchFailure([&] { Unlock(); });
}

void CZVLOCKFILE::Lock() {
  RequireOpen();
  LockOnce(locked_, [&] { file_->Lock(mode_); });
}

void CZVLOCKFILE::Unlock() {
  UnlockOnce(locked_, Releasable(), [&] { file_->Unlock(mode_); });
}

CZVLOCKFILESH::CZVLOCKFILESH(CZVFILE& file, int lockNow) : CZVLOCKFILE(file, kModeShared, lockNow) {}
CZVLOCKFILEEX::CZVLOCKFILEEX(CZVFILE& file, int lockNow) : CZVLOCKFILE(file, kModeExclusive, lockNow) {}
CZVLOCKFILEDL::CZVLOCKFILEDL(CZVFILE& file, int lockNow) : CZVLOCKFILE(file, kModeDl, lockNow) {}
CZVLOCKFILEMO::CZVLOCKFILEMO(CZVFILE& file, int lockNow) : CZVLOCKFILE(file, kModeModify, lockNow) {}

// Vrac locks.

CZVLOCKVRACMO::CZVLOCKVRACMO(CZVVRAC& vrac, int lockNow)
    : CZVLOCK(ObjectAccess::Impl(vrac).Open()), vrac_(&vrac) {
  if (lockNow) Lock();
}

CZVLOCKVRACMO::~CZVLOCKVRACMO() {
  CatchFailure([&] { Unlock(); });
}

void CZVLOCKVRACMO::Lock() {
  RequireOpen();
  LockOnce(locked_, [&] { vrac_->Lock(kModeModify); });
}

void CZVLOCKVRACMO::Unlock() {
  UnlockOnce(locked_, Releasable(), [&] { vrac_->Unlock(kModeModify); });
}

// Record locks.

CZVLOCKRECORD::CZVLOCKRECORD(CZVRECORD& record, int16_t mode, int lockNow)
    : CZVLOCK(ObjectAccess::Impl(record.GetFile()).Open()), record_(&record), mode_(mode) {
  if (lockNow) Lock();
}

CZVLOCKRECORD::~CZVLOCKRECORD() {
  CatchFailure([&] { Unlock(); });
}

void CZVLOCKRECORD::Lock() {
  RequireOpen();
  LockOnce(locked_, [&] {
    // The file and position are stored only once the lock is held. A record locked at position 12
    // and then moved to 40 is still unlocked at 12.
    record_->Lock(mode_);
    file_ = &record_->GetFile();
    position_ = record_->GetPos();
  });
}

void CZVLOCKRECORD::Unlock() {
  // The record kept at locking time, wherever the record object is now.
  UnlockOnce(locked_, Releasable(), [&] { file_->UnlockRecord(mode_, position_); });
}

CZVLOCKRECORDMO::CZVLOCKRECORDMO(CZVRECORD& record, int lockNow) : CZVLOCKRECORD(record, kModeModify, lockNow) {}
CZVLOCKRECORDRD::CZVLOCKRECORDRD(CZVRECORD& record, int lockNow) : CZVLOCKRECORD(record, kModeRead, lockNow) {}
