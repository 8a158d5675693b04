// Writes, updates and deletes of a record object, with its hooks and their
// guard, and the cached copy of the stored record.
#include <cstring>

#include "capi/library_engine.h"
#include "capi/record_copy.h"
#include "capi/zv_save.h"
#include "engine/access_modes.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/guid.h"
#include "foundation/scope_guard.h"
#include "objects/record_impl.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_record.h"

using ZorvikCore::CZORVIK;
using enum ZorvikCore::AccessMode;

namespace {

constexpr int16_t kLockModeModify = 1;

// An all-zero identifier means that the record has none, which is how Write decides whether to
// create or pass one.
bool IsZero(const GUID& guid) {
  for (uint8_t b : guid.bytes)
    if (b != 0) return false;
  return true;
}

// The record's file locked for a change, unlocked when the change ends
// whatever happened.
class FileChangeLock {
 public:
  // If the lock raises, construction fails and the destructor does not run, so a lock that was not
  // obtained is not released.
  explicit FileChangeLock(CZVFILE& file) : file_(file) { file_.Lock(kLockModeModify); }
  ~FileChangeLock() {
    // Failures are swallowed because an exception leaving a destructor would end the program,
    // above all while another one is unwinding.
    CatchFailure([&] { file_.Unlock(kLockModeModify); });
  }
  FileChangeLock(const FileChangeLock&) = delete;
  FileChangeLock& operator=(const FileChangeLock&) = delete;

 private:
  CZVFILE& file_;
};

using HookSlot = void (CZVRECORD::*)();

// The base class's hooks, to tell which ones a record class overrides.
class BaseHooks final : public CZVRECORD {
 public:
  const void* GetBuffer() const override { return nullptr; }
  void* GetBuffer() override { return nullptr; }
  int16_t GetBufferLen() const override { return 0; }
};

// Whether `record` has a hook of its own in one of the slots: the base
// class's empty hooks move nothing, so they need no guard. Where the
// compiler cannot tell, every hook counts as the record's own.
template <class... Slots>
bool HasOwnHook(CZVRECORD& record, Slots... slots) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  static BaseHooks base;
  // Each slot is resolved through both objects and the resulting function addresses are compared.
  // One difference is enough: with only BeforeWrite overridden, ValidFields compares equal,
  // BeforeWrite differs, and the answer is true.
  return ((reinterpret_cast<void*>(record.*slots) != reinterpret_cast<void*>(base.*slots)) || ...);
#pragma GCC diagnostic pop
#else
  (void)record;
  return sizeof...(slots) > 0;
#endif
}

}  // namespace

template <class Hook>
void CRECORDZORVIKIMPL::Guarded(Hook&& hook) {
  void* state = ZV_Save();
  // Raised before the guard exists, so there is no attempt to restore a state that was not saved.
  if (!state) Raise(kErrOutOfMemory);
  ZorvikCore::RECORDPOS kept;
  GetPosState(&kept);
  // Runs when the hook returns and when it throws, so a hook may read or move this record without
  // shifting the position that the write, update or delete relies on.
  ScopeExit restore([&] {
    ZV_Restore(state);
    SetPosState(kept);
  });
  hook();
}

void CRECORDZORVIKIMPL::CallValidFields() { owner_->ValidFields(); }
void CRECORDZORVIKIMPL::CallInitialize() { owner_->Initialize(); }

void CRECORDZORVIKIMPL::CallBeforeWrite() {
  if (!HasOwnHook(*owner_, HookSlot{&CZVRECORD::ValidFields}, HookSlot{&CZVRECORD::BeforeWrite})) return;
  Guarded([&] {
    // Validation and the before-hook share one guard, validation first; if it throws, BeforeWrite
    // is not called and the write is abandoned.
    CallValidFields();
    owner_->BeforeWrite();
  });
}

void CRECORDZORVIKIMPL::CallAfterWrite() {
  if (!HasOwnHook(*owner_, HookSlot{&CZVRECORD::AfterWrite})) return;
  Guarded([&] { owner_->AfterWrite(); });
}

void CRECORDZORVIKIMPL::CallBeforeUpdate() {
  // Dropped up front so that a hook calling GetOldValue reads the stored record afresh, before the
  // update changes it.
  old_value_.reset();
  if (!HasOwnHook(*owner_, HookSlot{&CZVRECORD::ValidFields}, HookSlot{&CZVRECORD::BeforeUpdate})) return;
  Guarded([&] {
    CallValidFields();
    owner_->BeforeUpdate();
  });
}

void CRECORDZORVIKIMPL::CallAfterUpdate() {
  if (HasOwnHook(*owner_, HookSlot{&CZVRECORD::AfterUpdate})) Guarded([&] { owner_->AfterUpdate(); });
  // Dropped only after the hook, so an old value fetched by BeforeUpdate can still be compared in
  // AfterUpdate.
  old_value_.reset();
}

void CRECORDZORVIKIMPL::CallBeforeDelete() {
  old_value_.reset();
  if (HasOwnHook(*owner_, HookSlot{&CZVRECORD::BeforeDelete})) Guarded([&] { owner_->BeforeDelete(); });
}

void CRECORDZORVIKIMPL::CallAfterDelete() {
  if (HasOwnHook(*owner_, HookSlot{&CZVRECORD::AfterDelete})) Guarded([&] { owner_->AfterDelete(); });
  old_value_.reset();
}

void CRECORDZORVIKIMPL::CallEvalAuxData(CZVRECORDAUX& aux, int16_t field) {
  Guarded([&] { owner_->DoEvalAuxData(aux, field); });
}

void CRECORDZORVIKIMPL::Write() {
  // 1. and 2. The bound test before anything touches the file.
  Engine();
  FileChangeLock lock(*file_);
  // Guards unwind in reverse order: a stored record is deleted first, then the record's locks are
  // released, and the file is unlocked last.
  UndoOnFailure release([&] { ReleaseLock(); });
  CallBeforeWrite();
  bool written = false;
  // 10. A failure once the record is stored deletes it again.
  UndoOnFailure undo_write([&] {
    // A failure before the record was stored has nothing to delete.
    if (!written) return;
    Bracket(kAccessDelete, [&](CZORVIK& e) {
      e.DeleteRecord(file_number_, &position_, 0);
      SyncPosition(e, false);
      index_modified_ = 0;
    });
  });
  // 3., 5. to 7.
  Bracket(kAccessWrite, [&](CZORVIK& e) {
    // 4. A file in synchronisation identifies its records by GUID unless it
    // has an index of external identifiers.
    if (IsZero(identifier_guid_) && !CZORVIK::IsTempNumber(file_number_) && e.IsFileReplicated(file_number_) &&
        !e.HasExternalIdentifiant(file_number_))
      NewGuid(identifier_guid_.bytes);
    const ZorvikDesc::DescConverter& cvt = Converter();
    // Conversion and storing work on a copy, so a failed write leaves the application's buffer
    // untouched.
    RecordCopy block(e, file_number_, Buffer());
    cvt.CvtSetRecord(file_number_, block.data());
    ZorvikCore::GUID site;
    const bool identified = !IsZero(identifier_guid_);
    // Copied out because SyncPosition clears the member after the write. If WriteRecord raises,
    // the member keeps its value and a repeated Write uses the same identifier.
    if (identified) std::memcpy(&site, identifier_guid_.bytes, sizeof identifier_guid_.bytes);
    ZorvikCore::RECORDPOS reached = position_;
    e.WriteRecord(file_number_, block.data(), &reached, identified ? &site : nullptr, 0);
    position_ = reached;
    SyncPosition(e, true);
    // Set only after position_ holds the new record, since the undo step deletes through that
    // position.
    written = true;
    // The block is converted back and copied out, so the application sees the record as the engine
    // left it.
    cvt.CvtGetRecord(file_number_, block.data());
    index_modified_ = 0;
    block.CopyTo(owner_->GetBuffer());
  });
  // 8. and 9.
  EvaluateAfterChange(kEvaluateAfterWrite);
  CallAfterWrite();
  ReleaseLock();
}

void CRECORDZORVIKIMPL::Update() {
  // Checked before file_ is used, because an unbound record has a null file object.
  CurrentEngine();
  FileChangeLock lock(*file_);
  UndoOnFailure release([&] {
    old_value_.reset();
    ReleaseLock();
  });
  CallBeforeUpdate();
  Bracket(kAccessUpdate, [&](CZORVIK& e) {
    RecordCopy block(e, file_number_, Buffer());
    Converter().CvtSetRecord(file_number_, block.data());
    ZorvikCore::RECORDPOS moved = position_;
    uint8_t changed[ZorvikCore::kIndModSize] = {};
    // The engine fills the change bytes and moves only the local position, so a failed update
    // leaves the record's own state alone.
    e.UpdateRecord(file_number_, block.data(), &moved, 0, changed);
    position_ = moved;
    e.SetIndMod(file_number_, changed);
    // The caches are kept here for AfterUpdate; CallAfterUpdate drops the old value afterwards.
    SyncPosition(e, false);
    int16_t word = 0;
    // GetIndMod can return only the first two bytes, taken in the machine's byte order: bytes 5
    // and 0 give 5 on a little-endian machine. The full array went to SetIndMod above.
    std::memcpy(&word, changed, sizeof word);
    index_modified_ = word;
  });
  EvaluateAfterChange(kEvaluateAfterUpdate);
  CallAfterUpdate();
  ReleaseLock();
}

void CRECORDZORVIKIMPL::Delete() {
  CurrentEngine();
  FileChangeLock lock(*file_);
  UndoOnFailure release([&] {
    old_value_.reset();
    ReleaseLock();
  });
  CallBeforeDelete();
  Bracket(kAccessDelete, [&](CZORVIK& e) {
    ZorvikCore::RECORDPOS moved = position_;
    e.DeleteRecord(file_number_, &moved, 0);
    position_ = moved;
    // As in Update, the caches stay so that AfterDelete can still reach an old value fetched
    // before the record was removed.
    SyncPosition(e, false);
    index_modified_ = 0;
  });
  CallAfterDelete();
  ReleaseLock();
}

CZVRECORD& CRECORDZORVIKIMPL::GetOldValue() {
  CurrentEngine();
  // A cached copy is reused until a positioning or one of the hook calls drops it. The position
  // check above applies even then.
  if (old_value_) return *old_value_;
  void* state = ZV_Save();
  if (!state) Raise(kErrOutOfMemory);
  // Reading the old record moves the engine's position for this file; restoring the saved state
  // puts it back, also on failure.
  ScopeExit restore([&] { ZV_Restore(state); });
  CZVFILE& file = *file_;
  std::unique_ptr<CZVRECORD> old(file.CreateRecord());
  if (!old) Raise(ZorvikCore::kErrBadHandle);
  // A second record object does the read, with its own buffer and position, so the values being
  // edited here are not overwritten.
  old->SetPos(file.GetIndex(0), static_cast<int32_t>(position_.record));
  // Cached only once the read has succeeded, so a failed attempt is tried again on the next call.
  old_value_ = std::move(old);
  return *old_value_;
}
