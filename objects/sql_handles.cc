// The connection, recordset and collection handles.
#include "objects/sql_handle_support.h"

using zvsql::AnswerOr;
using zvsql::Keep;
using zvsql::Kept;
using zvsql::Needed;
using zvsql::Quietly;
using zvsql::Status;

// --- Connection --------------------------------------------------------------

ZV_SQL_HANDLE_MEMBERS(CZVCONNECTION, CCONNECTIONIMPL)

int16_t CZVCONNECTION::CreateTransaction(CZVTRANSACTION& transaction) {
  // The new transaction is created before `transaction` gives up its old one. If that was the last
  // handle of the old one, the assignment asks for its rollback; if the creation fails, the old
  // transaction is left alone.
  return Status(impl_, [&] { Keep(transaction, impl_->CreateTransaction()); });
}

// Store the result: a discarded one is destroyed at the end of the statement and, being the last
// handle, asks for a rollback at once. Copying it on return does no harm, as the shared count goes
// from 1 to 2 and back to 1.
CZVTRANSACTION CZVCONNECTION::CreateTransaction() {
  return Kept<CZVTRANSACTION>(Needed(impl_)->CreateTransaction());
}

// On failure `command` keeps the command it had.
int16_t CZVCONNECTION::CreateCommand(CZVCOMMAND& command) {
  return Status(impl_, [&] { Keep(command, impl_->CreateCommand()); });
}

CZVCOMMAND CZVCONNECTION::CreateCommand() const { return Kept<CZVCOMMAND>(Needed(impl_)->CreateCommand()); }

// --- Recordset ---------------------------------------------------------------

ZV_SQL_HANDLE_MEMBERS(CZVRECORDSET, CRECORDSETIMPL)

// Without a recordset there is nothing before or after.
int CZVRECORDSET::GetEof() const { return impl_ ? impl_->GetEof() : 1; }

// With both ends answering 1, a loop that runs until GetEof or GetBof ends at once on an empty
// handle. Component failures are not caught in these two, unlike in the move methods.
int CZVRECORDSET::GetBof() const { return impl_ ? impl_->GetBof() : 1; }

// The fields handle gets a reference of its own, separate from the one this recordset handle
// holds.
int16_t CZVRECORDSET::GetFields(CZVFIELDS& fields) const {
  return Status(impl_, [&] { Keep(fields, impl_->GetFields()); });
}

CZVFIELDS CZVRECORDSET::GetFields() const { return Kept<CZVFIELDS>(Needed(impl_)->GetFields()); }

// The four move methods report failures as a code; GetEof and GetBof tell where the recordset
// stands.
int16_t CZVRECORDSET::MoveNext() {
  return Status(impl_, [&] { impl_->MoveNext(); });
}

int16_t CZVRECORDSET::MovePrevious() {
  return Status(impl_, [&] { impl_->MovePrevious(); });
}

int16_t CZVRECORDSET::MoveFirst() {
  return Status(impl_, [&] { impl_->MoveFirst(); });
}

int16_t CZVRECORDSET::MoveLast() {
  return Status(impl_, [&] { impl_->MoveLast(); });
}

int16_t CZVRECORDSET::GetRecordPos(int32_t* position) {
  return Status(impl_, [&] {
    // Asked even when `position` is null, so the caller still learns of a failure. The target is
    // written only after the component answered, and keeps its value otherwise.
    const int32_t at = impl_->GetRecordPos();
    if (position) *position = at;
  });
}

// Raises instead of returning a code, since a code could not be told from a position.
int32_t CZVRECORDSET::GetRecordPos() const { return Needed(impl_)->GetRecordPos(); }

// --- Fields ------------------------------------------------------------------

ZV_SQL_HANDLE_MEMBERS(CZVFIELDS, CFIELDSIMPL)

int32_t CZVFIELDS::Count() const {
  // An empty handle and a failing component both give 0, so a loop over the fields simply does
  // nothing. Use Item or GetFields where the failure itself matters.
  return AnswerOr(impl_, int32_t{0}, int32_t{0}, [&] { return impl_->Count(); });
}

// The index goes to the component unchecked; what it refuses comes back as the code, with `field`
// unchanged.
int16_t CZVFIELDS::Item(int16_t index, CZVFIELD& field) const {
  return Status(impl_, [&] { Keep(field, impl_->Item(index)); });
}

int16_t CZVFIELDS::Item(char* name, CZVFIELD& field) const {
  return Status(impl_, [&] { Keep(field, impl_->Item(name)); });
}

CZVFIELD CZVFIELDS::operator[](int16_t index) const { return Kept<CZVFIELD>(Needed(impl_)->Item(index)); }

CZVFIELD CZVFIELDS::operator[](const char* name) const {
  return Kept<CZVFIELD>(Needed(impl_)->Item(const_cast<char*>(name)));
}

// --- Parameters --------------------------------------------------------------

ZV_SQL_HANDLE_MEMBERS(CZVPARAMETERS, CPARAMETERSIMPL)

int32_t CZVPARAMETERS::Count() const {
  // Unlike the fields' count, this one is -2013 without an interface and 0 when the component
  // fails. Test for a negative count before using it as a size.
  return AnswerOr(impl_, int32_t{zvsql::kErrNoInterface}, int32_t{0}, [&] { return impl_->Count(); });
}

int16_t CZVPARAMETERS::Item(int16_t index, CZVPARAMETER& parameter) const {
  return Status(impl_, [&] { Keep(parameter, impl_->Item(index)); });
}

int16_t CZVPARAMETERS::Item(char* name, CZVPARAMETER& parameter) const {
  return Status(impl_, [&] { Keep(parameter, impl_->Item(name)); });
}

// As with the fields, the operators raise where the Item methods return a code.
CZVPARAMETER CZVPARAMETERS::operator[](int16_t index) const {
  return Kept<CZVPARAMETER>(Needed(impl_)->Item(index));
}

CZVPARAMETER CZVPARAMETERS::operator[](const char* name) const {
  return Kept<CZVPARAMETER>(Needed(impl_)->Item(const_cast<char*>(name)));
}

// An empty parameter handle has nothing to append.
void CZVPARAMETERS::Append(const CZVPARAMETER& parameter) {
  // Borrowed without a new reference; the caller's handle keeps the parameter alive during the
  // call.
  CPARAMETERIMPL* appended = SqlHandleAccess::Impl(parameter);
  if (!appended) return;
  // A failure is swallowed and the caller is not told. CZVCOMMAND::AddParameter reaches the same
  // component method but raises.
  Quietly(impl_, [&] { impl_->Append(appended); });
}

// Neither a missing interface nor a refused index is reported.
void CZVPARAMETERS::Delete(int16_t index) {
  Quietly(impl_, [&] { impl_->Delete(index); });
}
