/*
 * Gives records their public face: most calls go straight to an implementation object that each
 * constructor obtains, from the factory or by cloning, and that the destructor deletes. A few
 * methods do work of their own: comparison extracts the keys of both records, the GUID forms of
 * the external identifier first check what kind of identifier the file has, and assignment and
 * clearing act on the record's buffer through helper functions.
 */
#include <vector>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "objects/buffer_copy.h"
#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"

CZVRECORDINTF::CZVRECORDINTF() = default;
// The parameter has no name because nothing is taken from it; the interface part of a record holds
// no state to copy.
CZVRECORDINTF::CZVRECORDINTF(const CZVRECORDINTF&) {}
CZVRECORDINTF::~CZVRECORDINTF() = default;
CZVRECORDINTF& CZVRECORDINTF::operator=(const CZVRECORDINTF&) { return *this; }

// The implementation receives `this` while the object is still being built: a virtual call made on
// it at this point would not reach the override of a derived class.
CZVRECORD::CZVRECORD() : record_impl_(CZORVIKFACTORY::GetInstance().CreateRecordImpl(this)) {}

CZVRECORD::CZVRECORD(int16_t file, CZVDATABASE* database)
    : record_impl_(CZORVIKFACTORY::GetInstance().CreateRecordImpl(this, file, database)) {}

CZVRECORD::CZVRECORD(CZVFILE& file)
    : record_impl_(CZORVIKFACTORY::GetInstance().CreateRecordImpl(this, &file)) {}

// The clone is given the new object as its owner. Copying the pointer instead would leave two
// records deleting one implementation.
CZVRECORD::CZVRECORD(const CZVRECORD& other)
    : CZVRECORDINTF(other), record_impl_(other.record_impl_->Clone(this)) {}

// The derived part of the record is already gone here, so nothing run by this delete can reach a
// derived override through the owner.
CZVRECORD::~CZVRECORD() { delete record_impl_; }

// Leaves record_impl_ alone, so each record keeps the implementation it was built with, and with
// it the file that implementation is bound to.
CZVRECORD& CZVRECORD::operator=(const CZVRECORD& other) {
  CopyBufferData(*this, other);
  return *this;
}

// This hook and the Before and After hooks below do nothing by default, so a record class without
// rules of its own needs no code for them.
void CZVRECORD::ValidFields() {}
void CZVRECORD::Initialize() { Clear(); }
void CZVRECORD::BeforeWrite() {}
void CZVRECORD::AfterWrite() {}
void CZVRECORD::BeforeUpdate() {}
void CZVRECORD::AfterUpdate() {}
void CZVRECORD::BeforeDelete() {}
void CZVRECORD::AfterDelete() {}
void CZVRECORD::DoEvalAuxData(CZVRECORDAUX&, int16_t) {}
void CZVRECORD::Clear() { ClearBuffer(*this); }

// Compares by one index only: both keys are extracted with that index and its own Cmp gives the
// order, so records that differ in other fields can still compare equal. Neither record is
// changed.
int CZVRECORD::Cmp(const CZVINDEX& index, const CZVRECORD& other) const {
  // The declarators are built from left to right, so `theirs` can take its size from `mine`. An
  // index of length 12 gives two buffers of 12 zero bytes.
  std::vector<uint8_t> mine(static_cast<size_t>(index.GetLen())), theirs(mine.size());
  GetIndexValue(index, mine.data());
  other.GetIndexValue(index, theirs.data());
  return index.Cmp(mine.data(), theirs.data());
}

void CZVRECORD::AttachDatabase(CZVDATABASE& database) { record_impl_->AttachDatabase(database); }
void CZVRECORD::DetachDatabase() { record_impl_->DetachDatabase(); }
void CZVRECORD::AttachFile(CZVFILE& file) { record_impl_->AttachFile(file); }
CZVDATABASE& CZVRECORD::GetDatabase() const { return record_impl_->GetDatabase(); }
CZVFILE& CZVRECORD::GetFile() const { return record_impl_->GetFile(); }
CZVINDEX& CZVRECORD::GetIndex(int16_t n) const { return record_impl_->GetIndex(n); }
int16_t CZVRECORD::GetNbIndex() const { return record_impl_->GetNbIndex(); }
int16_t CZVRECORD::GetFileNum() const { return record_impl_->GetFileNum(); }
int32_t CZVRECORD::GetPos() const { return record_impl_->GetPos(); }
// In CRECORDZORVIKIMPL mode 3 makes a lock for modifying and mode 4 one for reading; other modes
// raise kErrUnavailable. The lock is a new object, which is not put on the record's list until
// AddLock is called with it.
CZVLOCK* CZVRECORD::CreateLock(int16_t mode, int lockNow) { return record_impl_->CreateLock(mode, lockNow); }
int CZVRECORD::IsTemporary() const { return record_impl_->IsTemporary(); }
// The caller provides the room for the key; Cmp above gives it index.GetLen() bytes.
void CZVRECORD::GetIndexValue(const CZVINDEX& index, void* key) const {
  record_impl_->GetIndexValue(index, key);
}
void CZVRECORD::SetIndexValue(const CZVINDEX& index, const void* key) {
  record_impl_->SetIndexValue(index, key);
}
void CZVRECORD::GetIdentifiant(void* id) const { record_impl_->GetIdentifiant(id); }
void CZVRECORD::SetIdentifiant(const void* id) { record_impl_->SetIdentifiant(id); }
void CZVRECORD::GetExternalIdentifiant(void* id) const { record_impl_->GetExternalIdentifiant(id); }
void CZVRECORD::SetExternalIdentifiant(const void* id) { record_impl_->SetExternalIdentifiant(id); }
int16_t CZVRECORD::GetExternalIdentifiantNbPart() const {
  return record_impl_->GetExternalIdentifiantNbPart();
}
void CZVRECORD::GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const {
  record_impl_->GetExternalIdentifiantPart(id, n, text);
}
void CZVRECORD::GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const {
  record_impl_->GetExternalIdentifiantPart(id, n, part);
}
// Const because the part is written into the caller's identifier, not into the record. The record
// takes it over when that identifier is passed to SetExternalIdentifiant.
void CZVRECORD::SetExternalIdentifiantPart(void* id, int16_t n, const char* text) const {
  record_impl_->SetExternalIdentifiantPart(id, n, text);
}
void CZVRECORD::SetExternalIdentifiantPart(void* id, int16_t n, const void* part) const {
  record_impl_->SetExternalIdentifiantPart(id, n, part);
}
void CZVRECORD::SetPos(const CZVINDEX& index, int32_t position) { record_impl_->SetPos(index, position); }
void CZVRECORD::ResetPos() { record_impl_->ResetPos(); }
void CZVRECORD::InvalPos() { record_impl_->InvalPos(); }
void CZVRECORD::ReadEqual(const CZVINDEX& index) { record_impl_->ReadEqual(index); }
int16_t CZVRECORD::ReadGreater(const CZVINDEX& index) { return record_impl_->ReadGreater(index); }
int16_t CZVRECORD::ReadEqGreater(const CZVINDEX& index) { return record_impl_->ReadEqGreater(index); }
int16_t CZVRECORD::ReadLesser(const CZVINDEX& index) { return record_impl_->ReadLesser(index); }
int16_t CZVRECORD::ReadEqLesser(const CZVINDEX& index) { return record_impl_->ReadEqLesser(index); }
int16_t CZVRECORD::ReadAbsolute(const CZVINDEX& index, uint32_t n) {
  return record_impl_->ReadAbsolute(index, n);
}
int16_t CZVRECORD::ReadRelative(const CZVINDEX& index, int32_t delta, uint32_t* n) {
  return record_impl_->ReadRelative(index, delta, n);
}
// The identifier is put into the record before the search, so its key fields are overwritten even
// when the read finds nothing.
int16_t CZVRECORD::ReadIdentifiant(const void* id) { return record_impl_->ReadIdentifiant(id); }
int16_t CZVRECORD::ReadExternalIdentifiant(const void* id) { return record_impl_->ReadExternalIdentifiant(id); }

// Serves only files whose external identifier is a GUID. For the others the implementation would
// write an index key, which need not fit the GUID's bytes.
GUID CZVRECORD::GetExternalIdentifiant() const {
  if (GetFile().HasExternalIdentifiant()) Raise(ZorvikCore::kErrUnavailable);
  GUID guid{};
  record_impl_->GetExternalIdentifiant(guid.bytes);
  return guid;
}

// The same check guards the way in: for a file with an external-identifier index the
// implementation would read kIdentifierSize bytes from the GUID it is given.
void CZVRECORD::SetExternalIdentifiant(const GUID& guid) {
  if (GetFile().HasExternalIdentifiant()) Raise(ZorvikCore::kErrUnavailable);
  record_impl_->SetExternalIdentifiant(guid.bytes);
}
int16_t CZVRECORD::First(const CZVINDEX& index) { return record_impl_->First(index); }
int16_t CZVRECORD::Last(const CZVINDEX& index) { return record_impl_->Last(index); }
int16_t CZVRECORD::Previous(const CZVINDEX& index) { return record_impl_->Previous(index); }
int16_t CZVRECORD::Next(const CZVINDEX& index) { return record_impl_->Next(index); }
int CZVRECORD::Exist(const CZVINDEX& index) const { return record_impl_->Exist(index); }
void CZVRECORD::Add(const CZVINDEX& index) const { record_impl_->Add(index); }
void CZVRECORD::Write() { record_impl_->Write(); }
void CZVRECORD::Update() { record_impl_->Update(); }
void CZVRECORD::Delete() { record_impl_->Delete(); }
void CZVRECORD::Lock(int16_t mode) const { record_impl_->Lock(mode); }
void CZVRECORD::Unlock(int16_t mode) const { record_impl_->Unlock(mode); }
int CZVRECORD::IsLockMo() const { return record_impl_->IsLockMo(); }
void CZVRECORD::AddLock(CZVLOCK* lock) { record_impl_->AddLock(lock); }
void CZVRECORD::ReleaseLock() { record_impl_->ReleaseLock(); }
int16_t CZVRECORD::GetIndMod() const { return record_impl_->GetIndMod(); }
int16_t CZVRECORD::GetProtection() const { return record_impl_->GetProtection(); }
void CZVRECORD::SetProtection(int16_t protection) { record_impl_->SetProtection(protection); }
uint16_t CZVRECORD::GetModification() const { return record_impl_->GetModification(); }
void CZVRECORD::SetModification(uint16_t date) { record_impl_->SetModification(date); }
int32_t CZVRECORD::GetCreator() const { return record_impl_->GetCreator(); }
void CZVRECORD::SetCreator(int32_t creator) { record_impl_->SetCreator(creator); }
int32_t CZVRECORD::GetReplication() const { return record_impl_->GetReplication(); }
void CZVRECORD::SetReplication(int32_t replication) { record_impl_->SetReplication(replication); }
// The reference is to an entry the record caches. AddLog destroys that entry, so the reference
// must not be used after it.
CZVLOG& CZVRECORD::GetLog() { return record_impl_->GetLog(); }
void CZVRECORD::AddLog(const CZVLOG& log) { record_impl_->AddLog(log); }
void CZVRECORD::Synchronize() { record_impl_->Synchronize(); }
int CZVRECORD::IsSynchronize() const { return record_impl_->IsSynchronize(); }
CZVRECORDAUX* CZVRECORD::CreateAuxData() const { return record_impl_->CreateAuxData(); }
// Only the given field is computed, while the overload without argument goes through all the
// fields of the file.
void CZVRECORD::EvaluateAuxData(int16_t field) { record_impl_->EvaluateAuxData(field); }
void CZVRECORD::EvaluateAuxData() { record_impl_->EvaluateAuxData(); }
void CZVRECORD::RecordNotify(int16_t phase, int16_t code) const { record_impl_->RecordNotify(phase, code); }
CZVRECORD& CZVRECORD::GetOldValue() { return record_impl_->GetOldValue(); }
