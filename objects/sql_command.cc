// The command handle: its text, its execution and its parameters.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/file_appl_api.h"
#include "foundation/mem_api.h"
#include "foundation/scope_guard.h"
#include "objects/sql_handle_support.h"

using zvsql::Drop;
using zvsql::Keep;
using zvsql::Kept;
using zvsql::Needed;
using zvsql::Status;

namespace {

// A formatted text and its zero must fit this block.
constexpr size_t kSqlTextSize = 64000;
// The resource type under which ReadSqlText looks up a statement by its id.
constexpr const char* kSqlTextType = "SQLSTR";

// The status form of creation. A failed creation never reaches Keep, so `parameter` then still
// holds what it held before.
template <class T>
int16_t CreateInto(CCOMMANDIMPL* impl, T value, CZVPARAMETER& parameter, char* name) {
  return Status(impl, [&] { Keep(parameter, impl->CreateParameter(value, name)); });
}

// The raising form of CreateInto: the new parameter is the return value, which leaves no room for
// a code, so a missing interface and the component's failures are raised.
template <class T>
CZVPARAMETER CreateKept(CCOMMANDIMPL* impl, T value, const char* name) {
  // The component's interface takes the name as char*, hence the cast. A caller may pass a string
  // literal, so nothing behind this call may write to the name.
  return Kept<CZVPARAMETER>(Needed(impl)->CreateParameter(value, const_cast<char*>(name)));
}

// Appends a parameter to the command's collection; both references the
// component gave go again.
void AppendToParameters(CCOMMANDIMPL* command, CPARAMETERIMPL* parameter) {
  if (!parameter) Raise(zvsql::kErrNoInterface);
  // The only reference taken and dropped in this function is the collection's. The parameter's
  // stays with the caller: AddMade drops the one it made, while AddParameter with a handle leaves
  // the handle its own.
  CPARAMETERSIMPL* parameters = command->GetParameters();
  // Set before the null check, which is harmless because Drop ignores null. The guard also covers
  // an Append that raises.
  ScopeExit drop([parameters] { Drop(parameters); });
  if (!parameters) Raise(zvsql::kErrNoInterface);
  parameters->Append(parameter);
}

// Creates a parameter through `make` and appends it, leaving the caller no handle. `make` runs
// only once the interface is known to be there.
template <class Make>
void AddMade(CCOMMANDIMPL* impl, Make&& make) {
  CCOMMANDIMPL* command = Needed(impl);
  CPARAMETERIMPL* made = make(command);
  // The guard must stand before the append, or a raised failure would leak the new parameter. When
  // `make` gives null, the append raises -2013 and the guard has nothing to release.
  ScopeExit drop([made] { Drop(made); });
  AppendToParameters(command, made);
}

template <class T>
void AddValue(CCOMMANDIMPL* impl, T value, const char* name) {
  AddMade(impl, [&](CCOMMANDIMPL* command) { return command->CreateParameter(value, const_cast<char*>(name)); });
}

// The recordset handle, when given, takes what the component fills in.
template <class Execute>
int16_t ExecuteInto(CCOMMANDIMPL* impl, CZVRECORDSET* recordset, Execute execute) {
  // With a null `recordset` the statement runs and no result is asked for. Otherwise the handle is
  // assigned only after the execution succeeded, so a failure leaves it with its former recordset.
  return Status(impl, [&] {
    if (!recordset) return (impl->*execute)(nullptr);
    CRECORDSETIMPL* given = nullptr;
    // Captured by reference because `given` is filled in after this line; a copy taken here would
    // still be null and the recordset would never be released.
    ScopeExit drop([&given] { Drop(given); });
    (impl->*execute)(&given);
    // The handle adds its own reference and the guard then drops the component's: a recordset
    // given with count 1 goes to 2 and back to 1. If the component fills in nothing, `given` is
    // still null and the handle becomes empty.
    SqlHandleAccess::Assign(*recordset, given);
  });
}

// The resource text, zero-terminated within the resource's bytes; false
// when the module gives nothing.
bool ReadSqlText(HINSTANCE module, uint16_t id, std::string* text) {
  FILEMEMBLOCK block = nullptr;
  uint32_t size = 0;
  if (FileResRead(module, kSqlTextType, id, &block, &size) != 0 || !block) return false;
  // From here on each return frees the block, also the one after a failed lock.
  ScopeExit free_block([block] { ZvMemFree(block); });
  const char* bytes = static_cast<const char*>(ZvMemLock(block));
  if (!bytes) return false;
  // The text ends at the first zero or at the resource's size, whichever comes first: the five
  // bytes A B C 0 D give "ABC", and five bytes without a zero give all five. The copy has to be
  // made while the block is locked.
  text->assign(bytes, strnlen(bytes, size));
  ZvMemUnlock(block);
  return true;
}

}  // namespace

// Each command handle holds one counted reference. Assigning a raw interface adds a reference
// instead of taking over the caller's, which is why Keep and Kept drop the given one afterwards.
ZV_SQL_HANDLE_MEMBERS(CZVCOMMAND, CCOMMANDIMPL)

int16_t CZVCOMMAND::SetText(char* text) {
  return Status(impl_, [&] { impl_->SetText(text); });
}

// The resource text is a printf format, so the arguments must match its conversions in number and
// type, and the compiler cannot check this. A percent sign meant for SQL is doubled in the
// resource: LIKE 'A%%' becomes LIKE 'A%'.
int16_t CZVCOMMAND::SetText(HINSTANCE module, uint16_t id, ...) {
  // Checked here so that no memory is taken and no resource read for a handle that has no command.
  if (!impl_) return zvsql::kErrNoInterface;
  // The non-throwing new lets a failed allocation come back as a code like the other failures of
  // this method. The block is too large to put on the stack lightly.
  std::unique_ptr<char[]> block(new (std::nothrow) char[kSqlTextSize]());
  if (!block) return kErrOutOfMemory;
  std::string format;
  if (!ReadSqlText(module, id, &format)) return kErrOutOfMemory;
  va_list args;
  va_start(args, id);
  // The result is the length the whole text would need, without its zero, even when the block was
  // too short. So 63999 characters fit and 64000 are refused below.
  const int length = std::vsnprintf(block.get(), kSqlTextSize, format.c_str(), args);
  va_end(args);
  // A text cut to the block would run another statement than the one asked.
  if (length < 0 || static_cast<size_t>(length) >= kSqlTextSize) return ZorvikCore::kErrUnavailable;
  return Status(impl_, [&] { impl_->SetText(block.get()); });
}

// No size goes along with the buffer, so the caller must provide room for the whole text and its
// zero.
int16_t CZVCOMMAND::GetText(char* buffer) const {
  return Status(impl_, [&] { impl_->GetText(buffer); });
}

// Pass null for `recordset` when the procedure's rows are not wanted.
int16_t CZVCOMMAND::ExecuteProcedure(CZVRECORDSET* recordset) {
  return ExecuteInto(impl_, recordset, &CCOMMANDIMPL::ExecuteProcedure);
}

// Differs from ExecuteProcedure only in the component method handed to ExecuteInto; the rules for
// the recordset are the same.
int16_t CZVCOMMAND::ExecuteRequete(CZVRECORDSET* recordset) {
  return ExecuteInto(impl_, recordset, &CCOMMANDIMPL::ExecuteRequete);
}

int16_t CZVCOMMAND::GetParameters(CZVPARAMETERS& parameters) const {
  return Status(impl_, [&] { Keep(parameters, impl_->GetParameters()); });
}

// Raises where the overload above returns a code. The handle refers to the component's collection,
// not to a copy made here.
CZVPARAMETERS CZVCOMMAND::GetParameters() const { return Kept<CZVPARAMETERS>(Needed(impl_)->GetParameters()); }

// The overloads pass the value on in its own type, and that type selects the component's method.
// Adding a type here needs a component method that accepts it.
int16_t CZVCOMMAND::CreateParameter(char* value, CZVPARAMETER& parameter, char* name) const {
  return CreateInto(impl_, value, parameter, name);
}
int16_t CZVCOMMAND::CreateParameter(int16_t value, CZVPARAMETER& parameter, char* name) const {
  return CreateInto(impl_, value, parameter, name);
}
int16_t CZVCOMMAND::CreateParameter(int32_t value, CZVPARAMETER& parameter, char* name) const {
  return CreateInto(impl_, value, parameter, name);
}
int16_t CZVCOMMAND::CreateParameter(double value, CZVPARAMETER& parameter, char* name) const {
  return CreateInto(impl_, value, parameter, name);
}
// Kept apart from int16_t so that large values survive: 40000 arrives as 40000, where a conversion
// to int16_t would make it -25536.
int16_t CZVCOMMAND::CreateParameter(uint16_t value, CZVPARAMETER& parameter, char* name) const {
  return CreateInto(impl_, value, parameter, name);
}
int16_t CZVCOMMAND::CreateParameter(KVTIME value, CZVPARAMETER& parameter, char* name) const {
  return CreateInto(impl_, value, parameter, name);
}

// A date is an int32_t like an ordinary number, so overloading could not tell the two apart; the
// separate name does.
int16_t CZVCOMMAND::CreateParameterLDate(int32_t date, CZVPARAMETER& parameter, char* name) const {
  return Status(impl_, [&] { Keep(parameter, impl_->CreateParameterLDate(date, name)); });
}

// The handle stands between `a` and `b` here, but the component gets the two numbers side by side.
// Both have the same type, so swapping them would compile unnoticed.
int16_t CZVCOMMAND::CreateOutParameter(int16_t a, CZVPARAMETER& parameter, int16_t b, char* name) const {
  return Status(impl_, [&] { Keep(parameter, impl_->CreateOutParameter(a, b, name)); });
}

// These overloads return the parameter and raise on failure, so they suit use inside an
// expression.
CZVPARAMETER CZVCOMMAND::CreateParameter(char* value, const char* name) const {
  return CreateKept(impl_, value, name);
}
CZVPARAMETER CZVCOMMAND::CreateParameter(int16_t value, const char* name) const {
  return CreateKept(impl_, value, name);
}
CZVPARAMETER CZVCOMMAND::CreateParameter(int32_t value, const char* name) const {
  return CreateKept(impl_, value, name);
}
CZVPARAMETER CZVCOMMAND::CreateParameter(double value, const char* name) const {
  return CreateKept(impl_, value, name);
}
CZVPARAMETER CZVCOMMAND::CreateParameter(uint16_t value, const char* name) const {
  return CreateKept(impl_, value, name);
}
CZVPARAMETER CZVCOMMAND::CreateParameter(KVTIME value, const char* name) const {
  return CreateKept(impl_, value, name);
}

CZVPARAMETER CZVCOMMAND::CreateParameterLDate(int32_t date, const char* name) const {
  return Kept<CZVPARAMETER>(Needed(impl_)->CreateParameterLDate(date, const_cast<char*>(name)));
}

CZVPARAMETER CZVCOMMAND::CreateOutParameter(int16_t a, int16_t b, const char* name) const {
  return Kept<CZVPARAMETER>(Needed(impl_)->CreateOutParameter(a, b, const_cast<char*>(name)));
}

// Creates and appends in one step through AddMade; failures are raised. The methods can be const
// because they change the component's collection and not the handle's pointer.
void CZVCOMMAND::AddParameter(char* value, const char* name) const { AddValue(impl_, value, name); }
void CZVCOMMAND::AddParameter(int16_t value, const char* name) const { AddValue(impl_, value, name); }
void CZVCOMMAND::AddParameter(int32_t value, const char* name) const { AddValue(impl_, value, name); }
void CZVCOMMAND::AddParameter(double value, const char* name) const { AddValue(impl_, value, name); }
void CZVCOMMAND::AddParameter(uint16_t value, const char* name) const { AddValue(impl_, value, name); }
void CZVCOMMAND::AddParameter(KVTIME value, const char* name) const { AddValue(impl_, value, name); }

// Calls AddMade directly because AddValue would treat the date as a plain int32_t.
void CZVCOMMAND::AddParameterLDate(int32_t date, const char* name) const {
  AddMade(impl_, [&](CCOMMANDIMPL* command) { return command->CreateParameterLDate(date, const_cast<char*>(name)); });
}

// The given handle keeps its reference and stays usable after the append. An empty handle raises
// -2013 here, whereas CZVPARAMETERS::Append ignores it.
void CZVCOMMAND::AddParameter(const CZVPARAMETER& parameter) const {
  AppendToParameters(Needed(impl_), SqlHandleAccess::Impl(parameter));
}

// The tag methods and IsOrdered return no status, so a missing interface raises -2013 and
// component failures pass to the caller.
void CZVCOMMAND::SetTagEnable(const char* tag, int enable) { Needed(impl_)->SetTagEnable(tag, enable); }

int CZVCOMMAND::IsTagEnable(const char* tag) const { return Needed(impl_)->IsTagEnable(tag); }

int CZVCOMMAND::IsOrdered() const { return Needed(impl_)->IsOrdered(); }
