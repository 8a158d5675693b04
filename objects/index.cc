#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_index.h"
#include "objects/zv_file.h"
#include "objects/zv_record.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

CZVINDEX::CZVINDEX(int16_t index, CZVDATABASE& database)
    : index_impl_(CZORVIKFACTORY::GetInstance().CreateIndexImpl(this, index, &database)) {}

CZVINDEX::CZVINDEX(int16_t index, CZVFILE& file, CZVDATABASE& database)
    : index_impl_(CZORVIKFACTORY::GetInstance().CreateIndexImpl(this, index, &file, &database)) {}

CZVINDEX::~CZVINDEX() { delete index_impl_; }

CZVDATABASE& CZVINDEX::GetDatabase() const { return index_impl_->GetDatabase(); }
CZVFILE& CZVINDEX::GetFile() const { return index_impl_->GetFile(); }
int16_t CZVINDEX::GetIndexNum() const { return index_impl_->GetIndexNum(); }
int16_t CZVINDEX::GetFileNum() const { return index_impl_->GetFileNum(); }
int16_t CZVINDEX::GetIndice() const { return index_impl_->GetIndice(); }
CZVINDEX* CZVINDEX::CreateIndex(int16_t count, const DEFSSINDEX* segments, void* user, int32_t start, int32_t end,
                                int16_t (*filter)(void*, void*)) const {
  return index_impl_->CreateIndex(count, segments, user, start, end, filter);
}
void CZVINDEX::GetSqlName(char* name) const { index_impl_->GetSqlName(name); }
int CZVINDEX::IsTemporary() const { return index_impl_->IsTemporary(); }
int16_t CZVINDEX::GetDescription(DEFSSINDEX* segments) const { return index_impl_->GetDescription(segments); }
int16_t CZVINDEX::GetFlag() const { return index_impl_->GetFlag(); }
int16_t CZVINDEX::GetLen() const { return index_impl_->GetLen(); }
int CZVINDEX::Cmp(const void* a, const void* b) const { return index_impl_->Cmp(a, b); }
void CZVINDEX::GetValue(const CZVRECORD& record, void* key) const { index_impl_->GetValue(record, key); }
void CZVINDEX::SetValue(CZVRECORD& record, const void* key) { index_impl_->SetValue(record, key); }
int CZVINDEX::IsInIndex(int32_t position) const { return index_impl_->IsInIndex(position); }
int CZVINDEX::IsModified(int32_t position) const { return index_impl_->IsModified(position); }
void CZVINDEX::Lock(int32_t position, int16_t mode) const { index_impl_->Lock(position, mode); }
void CZVINDEX::Unlock(int32_t position, int16_t mode) const { index_impl_->Unlock(position, mode); }
int CZVINDEX::IsLockMo(int32_t position) const { return index_impl_->IsLockMo(position); }
int32_t CZVINDEX::GetPos() const { return index_impl_->GetPos(); }
int32_t CZVINDEX::GetNbElem() const { return index_impl_->GetNbElem(); }
int CZVINDEX::GetFI() const { return index_impl_->GetFI(); }
int32_t CZVINDEX::GetAbsolutePosition(int32_t position) const { return index_impl_->GetAbsolutePosition(position); }
int32_t CZVINDEX::Count(int32_t from, int32_t to) const { return index_impl_->Count(from, to); }
int16_t CZVINDEX::LastFirst(int32_t position) const { return index_impl_->LastFirst(position); }
void CZVINDEX::SetPos(int32_t position, CZVRECORD* record) { index_impl_->SetPos(position, record); }
void CZVINDEX::ReadEqual(CZVRECORD& record) { index_impl_->ReadEqual(record); }
int16_t CZVINDEX::ReadGreater(CZVRECORD& record) { return index_impl_->ReadGreater(record); }
int16_t CZVINDEX::ReadEqGreater(CZVRECORD& record) { return index_impl_->ReadEqGreater(record); }
int16_t CZVINDEX::ReadLesser(CZVRECORD& record) { return index_impl_->ReadLesser(record); }
int16_t CZVINDEX::ReadEqLesser(CZVRECORD& record) { return index_impl_->ReadEqLesser(record); }
int16_t CZVINDEX::ReadAbsolute(uint32_t n, CZVRECORD* record) { return index_impl_->ReadAbsolute(n, record); }
int16_t CZVINDEX::ReadRelative(int32_t delta, CZVRECORD* record, uint32_t* n) { return index_impl_->ReadRelative(delta, record, n); }
int16_t CZVINDEX::First(CZVRECORD* record) { return index_impl_->First(record); }
int16_t CZVINDEX::Last(CZVRECORD* record) { return index_impl_->Last(record); }
int16_t CZVINDEX::Previous(CZVRECORD* record) { return index_impl_->Previous(record); }
int16_t CZVINDEX::Next(CZVRECORD* record) { return index_impl_->Next(record); }
int CZVINDEX::Exist(const CZVRECORD& record) const { return index_impl_->Exist(record); }
void CZVINDEX::Add(const CZVRECORD& record) { index_impl_->Add(record); }
int32_t CZVINDEX::WalkTree() const { return index_impl_->WalkTree(); }

int CZVINDEX::Cmp(const CZVRECORD& a, const CZVRECORD& b) const { return a.Cmp(*this, b); }

CZVINDEXDYNITERATOR<CZVRECORD>* CZVINDEX::CreateForwardIterator() {
  if (GetFile().IsTemporary()) Raise(ZorvikCore::kErrBadFileNumber);
  return new CZVINDEXDYNITERATOR<CZVRECORD>(*this);
}

CZVLISTINDEXDYNITERATOR<CZVRECORD>* CZVINDEX::CreateListIterator() {
  if (GetFile().IsTemporary()) Raise(ZorvikCore::kErrBadFileNumber);
  return new CZVLISTINDEXDYNITERATOR<CZVRECORD>(*this);
}
