/*
 * Forwards the calls on a file object to an implementation object that the factory chooses, so
 * callers depend on this class alone. The implementation is made in the constructor, owned through
 * file_impl_ and deleted with the file object. Results and raised errors pass through unchanged,
 * and no argument is checked here.
 */
#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_file.h"

// The implementation receives this while file_impl_ is still unset. It may keep the pointer or
// hand it on, but must not call the forwarding methods during its own construction.
CZVFILE::CZVFILE(int16_t file, CZVDATABASE& database)
    : file_impl_(CZORVIKFACTORY::GetInstance().CreateFileImpl(this, file, &database)) {}

// With CFILEZORVIKIMPL behind it, this also deletes a temporary file's index objects and removes
// the file itself while its open lives.
CZVFILE::~CZVFILE() { delete file_impl_; }

CZVDATABASE& CZVFILE::GetDatabase() const { return file_impl_->GetDatabase(); }
// A reference to an index object that belongs to the implementation or the database; the caller
// must not delete it.
CZVINDEX& CZVFILE::GetIndex(int16_t n) const { return file_impl_->GetIndex(n); }
int16_t CZVFILE::GetNbIndex() const { return file_impl_->GetNbIndex(); }
int16_t CZVFILE::GetFileNum() const { return file_impl_->GetFileNum(); }
CZVRECORD* CZVFILE::CreateRecord() const { return file_impl_->CreateRecord(); }
int CZVFILE::HasExternalIdentifiant() const { return file_impl_->HasExternalIdentifiant(); }
int CZVFILE::IsTemporary() const { return file_impl_->IsTemporary(); }
void CZVFILE::Lock(int16_t mode) const { file_impl_->Lock(mode); }
void CZVFILE::Unlock(int16_t mode) const { file_impl_->Unlock(mode); }
int CZVFILE::IsInSynchro() const { return file_impl_->IsInSynchro(); }
void CZVFILE::FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const {
  file_impl_->FileNotify(phase, code, position, value);
}
// CFILEZORVIKIMPL makes a new lock object for each call and keeps no pointer to it, so the caller
// has to delete it.
CZVLOCK* CZVFILE::CreateLock(int16_t mode, int lockNow) { return file_impl_->CreateLock(mode, lockNow); }
void CZVFILE::UnlockRecord(int16_t mode, int32_t position) const { file_impl_->UnlockRecord(mode, position); }
int16_t CZVFILE::GetAuxDataNbField() const { return file_impl_->GetAuxDataNbField(); }
int16_t CZVFILE::GetAuxFieldLen(int16_t i) const { return file_impl_->GetAuxFieldLen(i); }
int16_t CZVFILE::GetAuxFieldType(int16_t i) const { return file_impl_->GetAuxFieldType(i); }
void CZVFILE::GetAuxFieldName(int16_t i, char* name) const { file_impl_->GetAuxFieldName(i, name); }
void CZVFILE::GetAuxFieldFormule(int16_t i, char* text) const { file_impl_->GetAuxFieldFormule(i, text); }
void CZVFILE::SetAuxFieldFormule(int16_t i, const char* text) { file_impl_->SetAuxFieldFormule(i, text); }
int CZVFILE::IsAuxFieldCalculable(int16_t i) const { return file_impl_->IsAuxFieldCalculable(i); }
int32_t CZVFILE::GetAuxFieldCreator(int16_t i) const { return file_impl_->GetAuxFieldCreator(i); }
int CZVFILE::IsAuxDataCalculable() const { return file_impl_->IsAuxDataCalculable(); }
void CZVFILE::SetAuxDataEvalOption(int16_t option) { file_impl_->SetAuxDataEvalOption(option); }
int16_t CZVFILE::GetAuxDataEvalOption() const { return file_impl_->GetAuxDataEvalOption(); }
