#include "foundation/scope_guard.h"
#include "objects/impl_interfaces.h"
#include "objects/open_token.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_file.h"

CZVFILE::CZVFILE(int16_t file, CZVDATABASE& database)
    : file_impl_(CZORVIKFACTORY::GetInstance().CreateFileImpl(this, file, &database)) {}

CZVFILE::~CZVFILE() { delete file_impl_; }

void CZVFILE::Attach(COBSERVER* observer) {
  file_impl_->RegisterFile();
  UndoOnFailure unregister([&] { file_impl_->UnRegisterFile(); });
  COBSERVABLE::Attach(observer);
}

void CZVFILE::Detach(COBSERVER* observer) {
  COBSERVABLE::Detach(observer);
  // Observers detach themselves when they go, often after the close: an
  // ended open has no registration to give back.
  if (file_impl_->Open().IsBound()) file_impl_->UnRegisterFile();
}

CZVDATABASE& CZVFILE::GetDatabase() const { return file_impl_->GetDatabase(); }
CZVINDEX& CZVFILE::GetIndex(int16_t n) const { return file_impl_->GetIndex(n); }
int16_t CZVFILE::GetNbIndex() const { return file_impl_->GetNbIndex(); }
int16_t CZVFILE::GetFileNum() const { return file_impl_->GetFileNum(); }
void CZVFILE::GetSqlName(char* name) const { file_impl_->GetSqlName(name); }
CZVRECORD* CZVFILE::CreateRecord() const { return file_impl_->CreateRecord(); }
CZVINDEX* CZVFILE::CreateIndexSql(int16_t count, const DEFSSINDEX* segments, CZVCOMMAND& command) const { return file_impl_->CreateIndexSql(count, segments, command); }
CZVLOCK* CZVFILE::CreateLock(int16_t mode, int lockNow) { return file_impl_->CreateLock(mode, lockNow); }
int CZVFILE::HasIdentifiant() const { return file_impl_->HasIdentifiant(); }
int CZVFILE::HasExternalIdentifiant() const { return file_impl_->HasExternalIdentifiant(); }
CZVINDEX& CZVFILE::GetIdentifiantIndex() const { return file_impl_->GetIdentifiantIndex(); }
CZVINDEX& CZVFILE::GetExternalIdentifiantIndex() const { return file_impl_->GetExternalIdentifiantIndex(); }
int CZVFILE::IsTemporary() const { return file_impl_->IsTemporary(); }
int16_t CZVFILE::GetLen() const { return file_impl_->GetLen(); }
int CZVFILE::IsValidPos(int32_t position) const { return file_impl_->IsValidPos(position); }
void CZVFILE::Lock(int16_t mode) const { file_impl_->Lock(mode); }
void CZVFILE::Unlock(int16_t mode) const { file_impl_->Unlock(mode); }
int CZVFILE::IsLockDl() const { return file_impl_->IsLockDl(); }
int CZVFILE::IsLockMo() const { return file_impl_->IsLockMo(); }
void CZVFILE::LockRecord(int16_t mode, int32_t position) const { file_impl_->LockRecord(mode, position); }
void CZVFILE::UnlockRecord(int16_t mode, int32_t position) const { file_impl_->UnlockRecord(mode, position); }
int CZVFILE::IsLockRecordMo(int32_t position) const { return file_impl_->IsLockRecordMo(position); }
void CZVFILE::SynchroBegin() { file_impl_->SynchroBegin(); }
void CZVFILE::SynchroEnd() { file_impl_->SynchroEnd(); }
int CZVFILE::IsInSynchro() const { return file_impl_->IsInSynchro(); }
int16_t CZVFILE::GetAuxDataLen() const { return file_impl_->GetAuxDataLen(); }
int16_t CZVFILE::GetAuxDataNbField() const { return file_impl_->GetAuxDataNbField(); }
void CZVFILE::GetAuxDataStruct(DEFAUXFIELD* fields) const { file_impl_->GetAuxDataStruct(fields); }
int16_t CZVFILE::GetAuxDataFStruct(int16_t i, DEFAUXFIELD* field) const { return file_impl_->GetAuxDataFStruct(i, field); }
int16_t CZVFILE::GetAuxFieldInd(const char* name) const { return file_impl_->GetAuxFieldInd(name); }
void CZVFILE::SetAuxDataStruct(int16_t count, const DEFAUXFIELD* fields) { file_impl_->SetAuxDataStruct(count, fields); }
int16_t CZVFILE::GetAuxFieldLen(int16_t i) const { return file_impl_->GetAuxFieldLen(i); }
int16_t CZVFILE::GetAuxFieldType(int16_t i) const { return file_impl_->GetAuxFieldType(i); }
void CZVFILE::GetAuxFieldName(int16_t i, char* name) const { file_impl_->GetAuxFieldName(i, name); }
void CZVFILE::GetAuxFieldFormule(int16_t i, char* text) const { file_impl_->GetAuxFieldFormule(i, text); }
void CZVFILE::SetAuxFieldFormule(int16_t i, const char* text) { file_impl_->SetAuxFieldFormule(i, text); }
int CZVFILE::IsAuxFieldCalculable(int16_t i) const { return file_impl_->IsAuxFieldCalculable(i); }
int32_t CZVFILE::GetAuxFieldCreator(int16_t i) const { return file_impl_->GetAuxFieldCreator(i); }
void CZVFILE::SetAuxFieldCreator(int16_t i, int32_t creator) { file_impl_->SetAuxFieldCreator(i, creator); }
int CZVFILE::IsAuxDataCalculable() const { return file_impl_->IsAuxDataCalculable(); }
void CZVFILE::SetAuxDataEvalOption(int16_t option) { file_impl_->SetAuxDataEvalOption(option); }
int16_t CZVFILE::GetAuxDataEvalOption() const { return file_impl_->GetAuxDataEvalOption(); }
int32_t CZVFILE::GetNbElem() const { return file_impl_->GetNbElem(); }
void CZVFILE::FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const { file_impl_->FileNotify(phase, code, position, value); }

