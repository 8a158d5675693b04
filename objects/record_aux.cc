/*
 * Reads, changes and stores the auxiliary data attached to one record. The object notes the file
 * and position of the record at construction and keeps a local buffer, made on first use, on which
 * the field methods work. Read fills that buffer from the engine and Write stores it, so a change
 * made by SetField or SetValue reaches the database only with the next Write. Engine calls run in
 * a bracket under their operation code.
 */
#include <cstring>
#include <span>

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "foundation/failinfo.h"
#include "objects/aux_field_value.h"
#include "objects/object_access.h"
#include "objects/object_bracket.h"
#include "objects/objects_errors.h"
#include "objects/record_aux_impl.h"
#include "objects/zv_file.h"
#include "objects/zv_record.h"
#include "objects/zv_record_aux.h"

namespace {

void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

}  // namespace

// File number and position are taken once: moving the record afterwards does not move this object.
// The binding is the one of the record's file, so both end with the same open.
CRECORDAUXZORVIKIMPL::CRECORDAUXZORVIKIMPL(const CZVRECORD& record)
    : file_number_(record.GetFileNum()),
      open_(ObjectAccess::Impl(record.GetFile()).Open()),
      file_(&record.GetFile()),
      position_(record.GetPos()) {}

template <class Body>
decltype(auto) CRECORDAUXZORVIKIMPL::Call(int16_t code, Body&& body) const {
  // open_.Engine() raises on an ended open before the bracket starts, so the body does not run
  // against a freed engine.
  return EngineBracket(open_.Engine(), code, file_number_, static_cast<Body&&>(body));
}

CZVFILE& CRECORDAUXZORVIKIMPL::GetFile() const {
  // Called for its check alone: it raises once the open has ended, before the plain pointer file_
  // is handed out.
  open_.Database();
  return *file_;
}

uint8_t* CRECORDAUXZORVIKIMPL::Buffer() const {
  if (!buffer_made_) {
    // A negative length counts as none: cast directly, -1 would become the largest size_t and the
    // allocation would fail.
    buffer_.assign(static_cast<size_t>(std::max<int16_t>(GetLen(), 0)), 0);
    // Set after the allocation, so a GetLen that raises is tried again on the next call. The flag
    // also tells a buffer of length 0 from one not made yet.
    buffer_made_ = true;
  }
  return buffer_.data();
}

int16_t CRECORDAUXZORVIKIMPL::GetLen() const {
  return Call(opcode::kOpGetAuxDataLen, [&](ZorvikCore::CZORVIK& e) {
    return static_cast<int16_t>(e.GetAuxDataLen(file_number_));
  });
}

int16_t CRECORDAUXZORVIKIMPL::Read() {
  // Made before the bracket, because the first use calls GetLen, which opens a bracket of its own
  // with another operation code.
  uint8_t* buffer = Buffer();
  return Call(opcode::kOpGetAuxData, [&](ZorvikCore::CZORVIK& e) {
    const int16_t status = e.GetAuxData(file_number_, static_cast<uint32_t>(position_), buffer);
    // Converts only what was really read. A failed read comes back as the status, while a failed
    // conversion raises.
    if (status == 0) RaiseUnlessOk(AsLibraryEngine(e).Converter().CvtGetAuxData(file_number_, buffer));
    return status;
  });
}

void CRECORDAUXZORVIKIMPL::Write() {
  const uint8_t* buffer = Buffer();
  Call(opcode::kOpSetAuxData, [&](ZorvikCore::CZORVIK& e) {
    // The conversion works in place, so it gets a copy. Converting buffer_ itself would leave the
    // fields in stored form, and a second Write would convert them again.
    std::vector<uint8_t> block(buffer, buffer + buffer_.size());
    RaiseUnlessOk(AsLibraryEngine(e).Converter().CvtSetAuxData(file_number_, block.data()));
    RaiseUnlessOk(e.SetAuxData(file_number_, static_cast<uint32_t>(position_), block.data(), 0));
  });
}

void CRECORDAUXZORVIKIMPL::Delete() {
  // A null block takes the place of the data that Write passes. The local buffer keeps its
  // content, so the fields can still be read and written back.
  Call(opcode::kOpSetAuxData, [&](ZorvikCore::CZORVIK& e) {
    RaiseUnlessOk(e.SetAuxData(file_number_, static_cast<uint32_t>(position_), nullptr, 0));
  });
}

// Judges the local buffer, not the database, so Read must come first if the stored data is meant.
// With 3 fields the loop tests 2, 1 and 0; with none it starts at -1 and the answer is 1.
int CRECORDAUXZORVIKIMPL::IsEmpty() const {
  // From the last field down, stopping at the first that holds a value.
  for (int16_t i = static_cast<int16_t>(GetNbField() - 1); i >= 0; --i) {
    const auto* value = static_cast<const uint8_t*>(GetField(i));
    const int16_t length = GetFieldLen(i);
    if (AuxFieldHoldsValue(GetFieldType(i), std::span(value, static_cast<size_t>(std::max<int16_t>(length, 0)))))
      return 0;
  }
  return 1;
}

void CRECORDAUXZORVIKIMPL::SetValue(const void* value) {
  RequireBuffer(value);
  uint8_t* buffer = Buffer();
  // The size is known only once Buffer() has run. The caller's block must hold at least GetLen()
  // bytes.
  std::memcpy(buffer, value, buffer_.size());
}

void* CRECORDAUXZORVIKIMPL::GetField(int16_t i) const {
  uint8_t* buffer = Buffer();
  return Call(opcode::kOpGetAuxDataField, [&](ZorvikCore::CZORVIK& e) {
    return AsLibraryEngine(e).GetAuxDataFieldPtr(file_number_, i, buffer);
  });
}

void CRECORDAUXZORVIKIMPL::SetField(int16_t i, const void* value) {
  RequireBuffer(value);
  uint8_t* buffer = Buffer();
  Call(opcode::kOpSetAuxDataField, [&](ZorvikCore::CZORVIK& e) {
    AsLibraryEngine(e).SetAuxDataField(file_number_, i, buffer, value);
  });
}

int16_t CRECORDAUXZORVIKIMPL::GetFieldType(int16_t i) const { return GetFile().GetAuxFieldType(i); }
int16_t CRECORDAUXZORVIKIMPL::GetFieldLen(int16_t i) const { return GetFile().GetAuxFieldLen(i); }
void CRECORDAUXZORVIKIMPL::GetFieldName(int16_t i, char* name) const { GetFile().GetAuxFieldName(i, name); }

int16_t CRECORDAUXZORVIKIMPL::GetFieldInd(const char* name) const {
  RequireBuffer(name);
  return Call(opcode::kOpGetAuxFieldInd, [&](ZorvikCore::CZORVIK& e) {
    int16_t ordinal = -1;
    // A failing lookup is answered with -1 instead of raising, so callers must test the result
    // before using it as a field number.
    return AsLibraryEngine(e).GetAuxFieldInd(file_number_, name, &ordinal) == 0 ? ordinal : int16_t{-1};
  });
}

int16_t CRECORDAUXZORVIKIMPL::GetNbField() const {
  return Call(opcode::kOpGetAuxDataNbField,
              [&](ZorvikCore::CZORVIK& e) { return AsLibraryEngine(e).GetAuxDataNbField(file_number_); });
}

// The handle object.

CZVRECORDAUX::CZVRECORDAUX(const CZVRECORD& record) : aux_impl_(new CRECORDAUXZORVIKIMPL(record)) {}
CZVRECORDAUX::~CZVRECORDAUX() { delete aux_impl_; }

CZVDATABASE& CZVRECORDAUX::GetDatabase() const { return aux_impl_->GetDatabase(); }
CZVFILE& CZVRECORDAUX::GetFile() const { return aux_impl_->GetFile(); }
int16_t CZVRECORDAUX::GetFileNum() const { return aux_impl_->GetFileNum(); }
int32_t CZVRECORDAUX::GetPos() const { return aux_impl_->GetPos(); }
int16_t CZVRECORDAUX::Read() { return aux_impl_->Read(); }
void CZVRECORDAUX::Write() { aux_impl_->Write(); }
void CZVRECORDAUX::Delete() { aux_impl_->Delete(); }
int CZVRECORDAUX::IsEmpty() const { return aux_impl_->IsEmpty(); }
void* CZVRECORDAUX::GetValue() const { return aux_impl_->GetValue(); }
void CZVRECORDAUX::SetValue(const void* value) { aux_impl_->SetValue(value); }
int16_t CZVRECORDAUX::GetLen() const { return aux_impl_->GetLen(); }
void* CZVRECORDAUX::GetField(int16_t i) const { return aux_impl_->GetField(i); }
void CZVRECORDAUX::SetField(int16_t i, const void* value) { aux_impl_->SetField(i, value); }
int16_t CZVRECORDAUX::GetFieldType(int16_t i) const { return aux_impl_->GetFieldType(i); }
int16_t CZVRECORDAUX::GetFieldLen(int16_t i) const { return aux_impl_->GetFieldLen(i); }
void CZVRECORDAUX::GetFieldName(int16_t i, char* name) const { aux_impl_->GetFieldName(i, name); }
int16_t CZVRECORDAUX::GetFieldInd(const char* name) const { return aux_impl_->GetFieldInd(name); }
int16_t CZVRECORDAUX::GetNbField() const { return aux_impl_->GetNbField(); }
