#include "objects/buffer_copy.h"
#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_record.h"

CZVRECORDINTF::CZVRECORDINTF() = default;
CZVRECORDINTF::CZVRECORDINTF(const CZVRECORDINTF&) {}
CZVRECORDINTF::~CZVRECORDINTF() = default;
CZVRECORDINTF& CZVRECORDINTF::operator=(const CZVRECORDINTF&) { return *this; }

CZVRECORD::CZVRECORD() : record_impl_(CZORVIKFACTORY::GetInstance().CreateRecordImpl(this)) {}

CZVRECORD::CZVRECORD(int16_t file, CZVDATABASE* database)
    : record_impl_(CZORVIKFACTORY::GetInstance().CreateRecordImpl(this, file, database)) {}

CZVRECORD::CZVRECORD(CZVFILE& file)
    : record_impl_(CZORVIKFACTORY::GetInstance().CreateRecordImpl(this, &file)) {}

CZVRECORD::CZVRECORD(const CZVRECORD& other)
    : CZVRECORDINTF(other), record_impl_(other.record_impl_->Clone(this)) {}

CZVRECORD::~CZVRECORD() { delete record_impl_; }

CZVRECORD& CZVRECORD::operator=(const CZVRECORD& other) {
  CopyBufferData(*this, other);
  return *this;
}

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

int16_t CZVRECORD::GetFileNum() const { return record_impl_->GetFileNum(); }
