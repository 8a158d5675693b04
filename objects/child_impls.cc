/*
 * Carries a vrac object's reads, writes, deletes and locks to the engine of the database it is
 * bound to. The owner holds the buffer; data is converted to the application's form after a read
 * and to stored form before a write. Write and Delete run the owner's hooks around the engine call
 * and let the held lock objects go at the end. GetOldValue caches a separate copy of the stored
 * vrac, which the hooks, a detach or a new binding drop.
 */
#include "objects/child_impls.h"

#include <vector>

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/zv_notify.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "objects/hook_guard.h"
#include "objects/object_bracket.h"
#include "objects/objects_errors.h"
#include "objects/zv_database.h"
#include "objects/zv_vrac.h"

namespace {

constexpr int16_t kOpExistVrac = 0;
// The one lock mode of a vrac.
constexpr int16_t kVracLockMode = 3;
// The engine's lock requests count only in a database opened shared.
constexpr int16_t kSharedBaseMode = 0;

}  // namespace

CVRACZORVIKIMPL::CVRACZORVIKIMPL(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database)
    : vrac_(vrac), open_(database), owner_(owner) {}

// The locks are given back before the old value goes.
CVRACZORVIKIMPL::~CVRACZORVIKIMPL() { locks_.clear(); }

CVRACIMPL* CVRACZORVIKIMPL::Clone(CZVVRAC* owner) const {
  // The copy shares number and database but starts with no locks and no old value.
  return new CVRACZORVIKIMPL(owner, vrac_, open_.DatabaseOrNull());
}

void CVRACZORVIKIMPL::AttachDatabase(CZVDATABASE& database) {
  // Attaching the same database again keeps the cached old value; another one drops it, since it
  // was read from the former.
  if (open_.IsBoundTo(database)) return;
  DetachDatabase();
  open_ = OpenBinding(&database);
}

void CVRACZORVIKIMPL::DetachDatabase() {
  // Unbound: no handle is kept, so nothing reaches a database opened since.
  open_.Reset();
  old_value_.reset();
}

CZVLOCK* CVRACZORVIKIMPL::CreateLock(int16_t mode, int lockNow) {
  if (mode != kVracLockMode) Raise(ZorvikCore::kErrUnavailable);
  return new CZVLOCKVRACMO(*owner_, lockNow);
}

int CVRACZORVIKIMPL::Exist() const {
  return EngineBracket(open_.Engine(), kOpExistVrac, vrac_,
                       [&](ZorvikCore::CZORVIK& e) { return e.ExistVrac(vrac_) ? 1 : 0; });
}

void CVRACZORVIKIMPL::Read() {
  EngineBracket(open_.Engine(), opcode::kOpLitVrac, vrac_, [&](ZorvikCore::CZORVIK& e) {
    const int16_t length = owner_->GetBufferLen();
    auto* buffer = static_cast<uint8_t*>(owner_->GetBuffer());
    if (e.ReadVrac(vrac_, length, buffer) == 0 && length > 0)
      AsLibraryEngine(e).Converter().CvtGetVrac(vrac_, buffer, static_cast<uint16_t>(length));
  });
}

void CVRACZORVIKIMPL::Write() {
  // 1. bound; the hook before
  open_.Database();
  // Set up after the binding check, so an unbound vrac raises before any lock is touched; from
  // here on a failure releases them.
  UndoOnFailure release([this] { ReleaseLock(); });
  CallBeforeWrite();
  // 2-3. the buffer in stored form to the engine
  EngineBracket(open_.Engine(), opcode::kOpEcritVrac, vrac_, [&](ZorvikCore::CZORVIK& e) {
    const int16_t length = owner_->GetBufferLen();
    const auto* buffer = static_cast<const uint8_t*>(owner_->GetBuffer());
    // A copy is converted, not the owner's buffer, which therefore stays in the application's form
    // after the write.
    std::vector<uint8_t> block(buffer, buffer + (length > 0 ? length : 0));
    if (!block.empty())
      AsLibraryEngine(e).Converter().CvtSetVrac(vrac_, block.data(), static_cast<uint16_t>(block.size()));
    const int16_t status = e.WriteVrac(vrac_, length, block.data());
    if (status != 0) Raise(status);
  });
  // 4. the hook after, then the locks go
  CallAfterWrite();
  ReleaseLock();
}

// A failure in the first hook or the engine leaves the lambda at once, so the later steps are
// skipped and the caller is not told.
void CVRACZORVIKIMPL::Delete() {
  // A delete never fails: whatever stops it, the locks go.
  CatchFailure([&] {
    open_.Database();
    CallBeforeDelete();
    // A vrac written with length 0 is removed.
    EngineBracket(open_.Engine(), opcode::kOpEcritVrac, vrac_, [&](ZorvikCore::CZORVIK& e) {
      const int16_t status = e.WriteVrac(vrac_, 0, nullptr);
      if (status != 0) Raise(status);
    });
    CallAfterDelete();
  });
  ReleaseLock();
}

template <class Request>
void CVRACZORVIKIMPL::LockRequest(int16_t code, Request&& request) const {
  ZorvikCore::CZORVIK& engine = open_.Engine();
  if (engine.GetBaseMode() != kSharedBaseMode) return;
  EngineBracket(engine, code, vrac_, request);
}

void CVRACZORVIKIMPL::Lock(int16_t mode) const {
  LockRequest(opcode::kOpLockVrac, [&](ZorvikCore::CZORVIK& e) { e.LockVrac(vrac_, mode); });
}

void CVRACZORVIKIMPL::Unlock(int16_t mode) const {
  LockRequest(opcode::kOpUnLockVrac, [&](ZorvikCore::CZORVIK& e) {
    // Caught inside the bracket, so an unlock of something not locked ends it normally; other
    // failures go on to the caller.
    const FAILINFO failure = CatchFailure([&] { e.UnLockVrac(vrac_, mode); });
    if (failure.GetErreur() != 0 && failure.GetErreur() != kErrNotLocked) throw failure;
  });
}

void CVRACZORVIKIMPL::CallValidFields() { owner_->ValidFields(); }

void CVRACZORVIKIMPL::CallInitialize() { owner_->Initialize(); }

void CVRACZORVIKIMPL::CallBeforeWrite() {
  RunHook(open_.Database(), [&] {
    // Dropped first so that GetOldValue in the hook reads the vrac as stored now; what it caches
    // lasts through AfterWrite, which is followed by the next reset.
    old_value_.reset();
    CallValidFields();
    owner_->BeforeWrite();
  });
}

void CVRACZORVIKIMPL::CallAfterWrite() {
  RunHook(open_.Database(), [&] {
    owner_->AfterWrite();
    old_value_.reset();
  });
}

void CVRACZORVIKIMPL::CallBeforeDelete() {
  RunHook(open_.Database(), [&] {
    old_value_.reset();
    owner_->BeforeDelete();
  });
}

void CVRACZORVIKIMPL::CallAfterDelete() {
  RunHook(open_.Database(), [&] {
    owner_->AfterDelete();
    old_value_.reset();
  });
}

void CVRACZORVIKIMPL::VracNotify(int16_t phase, int16_t code) const {
  // Bound first: an unbound vrac has no database to tell.
  const int16_t handle = open_.Handle();
  // The code goes before the phase here, the reverse of this method's own parameters.
  const int16_t status = ZV_Notify(handle, vrac_, code, owner_->GetBufferLen(), phase, 0);
  if (status != 0) Raise(status);
}

void CVRACZORVIKIMPL::NotifyObservers(int16_t code, void* data) { owner_->Notify(code, data); }

CZVVRAC& CVRACZORVIKIMPL::GetOldValue() {
  CZVDATABASE& database = open_.Database();
  if (!old_value_) {
    // Read into a separate object so the owner's edits survive, and cached only once the read has
    // succeeded.
    std::unique_ptr<CZVVRAC> stored(database.CreateVrac(vrac_));
    if (!stored) Raise(ZorvikCore::kErrBadVracNumber);
    stored->Read();
    old_value_ = std::move(stored);
  }
  return *old_value_;
}
