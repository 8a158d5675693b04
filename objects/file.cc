#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_file.h"

CZVFILE::CZVFILE(int16_t file, CZVDATABASE& database)
    : file_impl_(CZORVIKFACTORY::GetInstance().CreateFileImpl(this, file, &database)) {}

CZVFILE::~CZVFILE() { delete file_impl_; }

CZVDATABASE& CZVFILE::GetDatabase() const { return file_impl_->GetDatabase(); }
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
