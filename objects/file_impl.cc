/*
 * Carries out the file object's operations on one file number of an open database, mostly through
 * the C API and otherwise by engine calls inside Bracket. Whether the number is temporary decides
 * much of the behaviour: a temporary file owns its index objects and tells its observers itself,
 * while a permanent one uses the database's index objects and the engine's notification. Lock
 * calls first ask SharedOnly and do nothing where locks have no effect. Auxiliary field queries go
 * from an ordinal to the stored definition and read single values out of it.
 */
#include "objects/file_impl.h"

#include <cstring>

#include "capi/notify.h"
#include "capi/op_codes.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_cursor.h"
#include "capi/zv_indexes.h"
#include "capi/zv_info.h"
#include "capi/zv_locks.h"
#include "capi/zv_notify.h"
#include "capi/zv_sql.h"
#include "capi/zv_temp.h"
#include "engine/descriptors.h"
#include "engine/string_cells.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"
#include "foundation/table_layouts.h"
#include "capi/library_engine.h"
#include "objects/c_status.h"
#include "objects/library_objects.h"
#include "objects/object_op_codes.h"
#include "objects/objects_errors.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_lock.h"
#include "objects/zv_index.h"

namespace {

using ZorvikCore::CZORVIK;
namespace Def = ZorvikCore::AuxDefLayout;

// A formula is stored in one string cell, which holds no longer text.
constexpr size_t kMaxFormula = ZorvikCore::kMaxStringText;
// Highest evaluation option that SetAuxDataEvalOption accepts; the lowest is 0.
constexpr int16_t kLastEvalOption = 3;

}  // namespace

// A permanent file needs no more than its members. The body may call IsTemporary because file_ is
// already set by then.
CFILEZORVIKIMPL::CFILEZORVIKIMPL(CZVFILE* owner, int16_t file, CZVDATABASE& database)
    : file_(file), open_(&database), owner_(owner) {
  if (!IsTemporary()) return;
  // The index numbers are gathered inside one Bracket, and the index objects are made only after
  // it has ended.
  const std::vector<int16_t> numbers = Bracket(opcode::kOpGetIndIndex, file_, [&](CZORVIK& e) {
    std::vector<int16_t> found;
    const int16_t count = e.GetIndexNb(file_);
    for (int16_t n = 0; n < count; ++n) found.push_back(e.GetFileIndexNumber(file_, n));
    return found;
  });
  // A constructor that raises does not get its destructor run, so this guard deletes the index
  // objects made so far.
  UndoOnFailure drop([&] { DeleteIndexObjects(indexes_); });
  for (int16_t number : numbers) indexes_.push_back(new LibraryIndex(number, *owner_, database));
}

CFILEZORVIKIMPL::~CFILEZORVIKIMPL() {
  DeleteIndexObjects(indexes_);
  // The index objects go before the file they describe. The handle is used only while the open is
  // still bound, and the status is not looked at because a destructor should not raise.
  if (IsTemporary() && open_.IsBound()) ZV_DisposeFile(open_.Handle(), file_);
}

CZVINDEX& CFILEZORVIKIMPL::GetIndex(int16_t n) const {
  if (IsTemporary()) {
    // Called for its effect alone; what it raises comes ahead of a bad index number.
    open_.Database();
    if (n < 0 || static_cast<size_t>(n) >= indexes_.size()) Raise(ZorvikCore::kErrBadIndexNumber);
    return *indexes_[static_cast<size_t>(n)];
  }
  // For a permanent file n is a position among the file's own indexes, which the C API turns into
  // the database's index number. If the file's second index is number 7, n = 1 gives the
  // database's object for 7.
  int16_t index = -1;
  RaiseUnlessOk(ZV_GetIndIndex(Handle(), file_, n, &index));
  return open_.Database().GetIndex(index);
}

int16_t CFILEZORVIKIMPL::GetNbIndex() const {
  int16_t count = 0;
  RaiseUnlessOk(ZV_GetIndexNb(Handle(), file_, &count));
  return count;
}

void CFILEZORVIKIMPL::GetSqlName(char* name) const {
  // The handle is fetched before the test, so an error from the open is reported ahead of the
  // refusal of a permanent file.
  const int16_t handle = Handle();
  if (!IsTemporary()) Raise(ZorvikCore::kErrUnavailable);
  RaiseUnlessOk(ZV_SqlGetFileName(handle, file_, name));
}

CZVRECORD* CFILEZORVIKIMPL::CreateRecord() const { return open_.Database().CreateRecord(file_); }

// Of the segments only their count is passed on; neither the descriptions nor the command is read.
CZVINDEX* CFILEZORVIKIMPL::CreateIndexSql(int16_t count, const DEFSSINDEX*, CZVCOMMAND&) const {
  // The library's engine makes no SQL index: its call answers -2430.
  return NewTemporaryIndex(GetDatabase(),
                           [&](int16_t* number) { return ZV_SqlNewIndex(Handle(), file_, count, 0, 0, number); });
}

// Builds the lock on the owning file object and gives it to the caller to delete. The default case
// raises, so no mode leaves the method without a result.
CZVLOCK* CFILEZORVIKIMPL::CreateLock(int16_t mode, int lockNow) {
  switch (mode) {
    case 0:
      return new CZVLOCKFILESH(*owner_, lockNow);
    case 1:
      return new CZVLOCKFILEEX(*owner_, lockNow);
    case 2:
      return new CZVLOCKFILEDL(*owner_, lockNow);
    case 3:
      return new CZVLOCKFILEMO(*owner_, lockNow);
    default:
      Raise(ZorvikCore::kErrUnavailable);
  }
}

int CFILEZORVIKIMPL::HasIdentifiant() const {
  return Bracket(0, 0, [&](CZORVIK& e) { return AsLibraryEngine(e).HasIdentifiant(file_) != 0 ? 1 : 0; });
}

int CFILEZORVIKIMPL::HasExternalIdentifiant() const {
  return Bracket(0, 0, [&](CZORVIK& e) { return e.HasExternalIdentifiant(file_) ? 1 : 0; });
}

// The engine supplies only a number; the index object itself belongs to the database.
CZVINDEX& CFILEZORVIKIMPL::GetIdentifiantIndex() const {
  const int16_t index = Bracket(0, 0, [&](CZORVIK& e) { return AsLibraryEngine(e).GetIdentifiantIndex(file_); });
  return open_.Database().GetIndex(index);
}

CZVINDEX& CFILEZORVIKIMPL::GetExternalIdentifiantIndex() const {
  const int16_t index = Bracket(0, 0, [&](CZORVIK& e) { return e.GetExternalIdentifiantIndex(file_); });
  return open_.Database().GetIndex(index);
}

int16_t CFILEZORVIKIMPL::GetLen() const {
  int16_t length = 0;
  RaiseUnlessOk(ZV_GetRecordLen(Handle(), file_, &length));
  return length;
}

// The status doubles as the answer: below zero it is an error and raised, while zero or more is
// returned as it is.
int CFILEZORVIKIMPL::IsValidPos(int32_t position) const {
  const int16_t status = ZV_IsValidPos(Handle(), file_, position);
  if (status < 0) Raise(status);
  return status;
}

// Asked afresh on each call, so the answer follows the present state of the open.
bool CFILEZORVIKIMPL::SharedOnly() const { return LocksTakeEffect(open_.Engine(), file_); }

void CFILEZORVIKIMPL::Lock(int16_t mode) const {
  if (SharedOnly()) RaiseUnlessOk(ZV_LockFile(Handle(), file_, mode));
}

void CFILEZORVIKIMPL::Unlock(int16_t mode) const {
  // The status of a release goes through RaiseUnlessLocked and not RaiseUnlessOk as in Lock; the
  // record methods below make the same distinction.
  if (SharedOnly()) RaiseUnlessLocked(ZV_UnLockFile(Handle(), file_, mode));
}

// Where locks have no effect the answer is 0, and the C API is not asked.
int CFILEZORVIKIMPL::IsLockDl() const { return SharedOnly() ? Answer(ZV_IsFileLockDl(Handle(), file_)) : 0; }
int CFILEZORVIKIMPL::IsLockMo() const { return SharedOnly() ? Answer(ZV_IsFileLockMo(Handle(), file_)) : 0; }

void CFILEZORVIKIMPL::LockRecord(int16_t mode, int32_t position) const {
  if (SharedOnly()) RaiseUnlessOk(ZV_LockRecord(Handle(), file_, mode, position));
}

void CFILEZORVIKIMPL::UnlockRecord(int16_t mode, int32_t position) const {
  if (SharedOnly()) RaiseUnlessLocked(ZV_UnLockRecord(Handle(), file_, mode, position));
}

int CFILEZORVIKIMPL::IsLockRecordMo(int32_t position) const {
  return SharedOnly() ? Answer(ZV_IsRecLockMo(Handle(), file_, position)) : 0;
}

// A temporary file takes no part in synchronisation, so the call returns without touching the
// engine.
void CFILEZORVIKIMPL::SynchroBegin() {
  if (IsTemporary()) return;
  Bracket(opcode::kOpFileSynchroBegin, file_, [&](CZORVIK& e) { e.FileSynchroBegin(file_); });
}

void CFILEZORVIKIMPL::SynchroEnd() {
  if (IsTemporary()) return;
  Bracket(opcode::kOpFileSynchroEnd, file_, [&](CZORVIK& e) { e.FileSynchroEnd(file_); });
}

int CFILEZORVIKIMPL::IsInSynchro() const {
  // The temporary test stands first, so the engine is never asked whether a temporary number is
  // replicated.
  return Bracket(0, 0, [&](CZORVIK& e) { return !IsTemporary() && e.IsFileReplicated(file_) ? 1 : 0; });
}

int16_t CFILEZORVIKIMPL::GetAuxDataLen() const {
  int16_t length = 0;
  RaiseUnlessOk(ZV_GetAuxDataLen(Handle(), file_, &length));
  return length;
}

int16_t CFILEZORVIKIMPL::GetAuxDataNbField() const {
  int16_t count = 0;
  RaiseUnlessOk(ZV_GetAuxDataNbField(Handle(), file_, &count));
  return count;
}

void CFILEZORVIKIMPL::GetAuxDataStruct(DEFAUXFIELD* fields) const {
  RaiseUnlessOk(ZV_GetAuxDataStruct(Handle(), file_, fields));
}

int16_t CFILEZORVIKIMPL::GetAuxDataFStruct(int16_t i, DEFAUXFIELD* field) const {
  return Answer(ZV_GetAuxDataFStruct(Handle(), file_, i, field));
}

int16_t CFILEZORVIKIMPL::GetAuxFieldInd(const char* name) const {
  const int16_t handle = Handle();
  if (!name) Raise(ZorvikCore::kErrUnavailable);
  DEFAUXFIELD by_name{};
  // The field starts zeroed and at most its own size is copied. A shorter name ends in zeros; one
  // that fills the field has no terminator, and anything longer is cut.
  std::memcpy(by_name.name, name, strnlen(name, sizeof by_name.name));
  int16_t i = -1;
  // An answer of zero means that i was filled in. Another answer that is not raised gives -1, so
  // callers must test for it before using the ordinal.
  return Answer(ZV_GetAuxFieldInd(handle, file_, &by_name, &i)) == 0 ? i : int16_t{-1};
}

void CFILEZORVIKIMPL::SetAuxDataStruct(int16_t count, const DEFAUXFIELD* fields) {
  RaiseUnlessOk(ZV_SetAuxDataStruct(Handle(), file_, count, fields));
}

// Copies the bytes because an offset in the definition need not be aligned for a 16-bit read; U32
// does likewise for 32 bits.
uint16_t CFILEZORVIKIMPL::AuxDefinition::U16(int at) const {
  uint16_t value = 0;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

uint32_t CFILEZORVIKIMPL::AuxDefinition::U32(int at) const {
  uint32_t value = 0;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

CFILEZORVIKIMPL::AuxDefinition CFILEZORVIKIMPL::AuxField(int16_t i) const {
  return Bracket(opcode::kOpGetAuxDataFStruct, file_, [&](CZORVIK& e) {
    // The engine fills the bytes without being told their size, so a layout of another size must
    // stop the build.
    static_assert(sizeof(AuxDefinition::bytes) == Def::kSize);
    AuxDefinition def{};
    // The engine's tables are in host order.
    if (IsTemporary() || e.GetAuxDataFStruct(file_, i, def.bytes) != 0) Raise(ZorvikCore::kErrUnavailable);
    return def;
  });
}

// Read as unsigned and cast back, so the stored bits keep their sign: 0xFFFF comes out as -1.
int16_t CFILEZORVIKIMPL::GetAuxFieldLen(int16_t i) const { return static_cast<int16_t>(AuxField(i).U16(Def::kLength)); }
int16_t CFILEZORVIKIMPL::GetAuxFieldType(int16_t i) const { return static_cast<int16_t>(AuxField(i).U16(Def::kType)); }

void CFILEZORVIKIMPL::GetAuxFieldName(int16_t i, char* name) const {
  const AuxDefinition def = AuxField(i);
  if (!name) Raise(ZorvikCore::kErrUnavailable);
  // A name of all 32 characters has no zero of its own.
  std::memcpy(name, def.bytes + Def::kName, Def::kNameSize);
  // Written at position 32, which makes the least buffer for a name 33 bytes.
  name[Def::kNameSize] = '\0';
}

int16_t CFILEZORVIKIMPL::AuxFieldNumber(int16_t i) const { return static_cast<int16_t>(AuxField(i).U16(Def::kNumber)); }

void CFILEZORVIKIMPL::GetAuxFieldFormule(int16_t i, char* text) const {
  // The lookup turns the ordinal into the field's number, and also raises for an unknown field or
  // a temporary file before the text pointer is tested. The field at ordinal 2 may well have
  // number 5, so i itself must not go to the engine.
  const int16_t number = AuxFieldNumber(i);
  if (!text) Raise(ZorvikCore::kErrUnavailable);
  Bracket(opcode::kOpGetAuxFieldFormule, file_, [&](CZORVIK& e) { e.GetAuxFieldFormule(file_, number, text); });
}

// A null text removes the formula.
void CFILEZORVIKIMPL::SetAuxFieldFormule(int16_t i, const char* text) {
  const int16_t number = AuxFieldNumber(i);
  // A text of exactly the maximum length still fits; only a longer one is refused.
  if (text && std::strlen(text) > kMaxFormula) Raise(ZorvikCore::kErrUnavailable);
  Bracket(opcode::kOpSetAuxFieldFormule, file_, [&](CZORVIK& e) { e.SetAuxFieldFormule(file_, number, text); });
}

// Only the lowest flag bit counts: flags of 3 give 1, flags of 2 give 0.
int CFILEZORVIKIMPL::IsAuxFieldCalculable(int16_t i) const { return (AuxField(i).U16(Def::kFlags) & 1) != 0 ? 1 : 0; }

int32_t CFILEZORVIKIMPL::GetAuxFieldCreator(int16_t i) const {
  return static_cast<int32_t>(AuxField(i).U32(Def::kCreator));
}

void CFILEZORVIKIMPL::SetAuxFieldCreator(int16_t i, int32_t creator) {
  const int16_t number = AuxFieldNumber(i);
  Bracket(opcode::kOpSetAuxFieldCreator, file_,
          [&](CZORVIK& e) { e.SetAuxFieldCreator(file_, number, static_cast<uint32_t>(creator)); });
}

// Looks for one field that this database may calculate, and stops at the first it finds. The
// engine is asked directly here, without Bracket and so without an operation code for each field.
int CFILEZORVIKIMPL::IsAuxDataCalculable() const {
  if (IsTemporary()) return 0;
  CZORVIK& e = open_.Engine();
  const uint32_t creator = static_cast<uint32_t>(open_.Database().GetAuxDataCreator());
  const int16_t count = AsLibraryEngine(e).GetAuxDataNbField(file_);
  for (int16_t i = count - 1; i >= 0; --i) {
    AuxDefinition def{};
    // A definition that cannot be read is passed over, whereas AuxField would raise and end the
    // search.
    if (e.GetAuxDataFStruct(file_, i, def.bytes) != 0) continue;
    const uint32_t by = def.U32(Def::kCreator);
    // Creator 0 is accepted for every database, another creator only if it is this database's own.
    if ((by == 0 || by == creator) && (def.U16(Def::kFlags) & 1) != 0) return 1;
  }
  return 0;
}

void CFILEZORVIKIMPL::SetAuxDataEvalOption(int16_t option) {
  if (IsTemporary() || option < 0 || option > kLastEvalOption) Raise(ZorvikCore::kErrUnavailable);
  // Kept in this object alone; the engine is not told, so another object for the same file has its
  // own option.
  eval_option_ = option;
}

int32_t CFILEZORVIKIMPL::GetNbElem() const {
  int32_t count = 0;
  RaiseUnlessOk(ZV_GetNbElem(Handle(), file_, 0, &count));
  return count;
}

// For a temporary file the Bracket still runs with its code, but the engine's registration is left
// out. UnRegisterFile mirrors this.
void CFILEZORVIKIMPL::RegisterFile() {
  Bracket(opcode::kOpRegisterFile, file_, [&](CZORVIK& e) {
    if (!IsTemporary()) e.RegisterFile(file_);
  });
}

void CFILEZORVIKIMPL::UnRegisterFile() {
  Bracket(opcode::kOpUnRegisterFile, file_, [&](CZORVIK& e) {
    if (!IsTemporary()) e.UnRegisterFile(file_);
  });
}

void CFILEZORVIKIMPL::FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const {
  if (!IsTemporary()) {
    // The C API takes the value before the phase and the position last, unlike this method's own
    // parameters; keep the order when changing either.
    RaiseUnlessOk(ZV_Notify(Handle(), file_, code, value, phase, position));
    return;
  }
  // The engine knows nothing of a temporary file's observers.
  open_.Database();
  // Any other phase is dropped without an error. Begin and end lead to the same call, since the
  // phase is not among the values handed on.
  if (phase != kPhaseBegin && phase != kPhaseEnd) return;
  // The values live only until Notify returns, so an observer must copy what it wants to keep.
  NOTIFYVALUES values(file_, value, position, 0, 0);
  owner_->Notify(code, const_cast<uint8_t*>(values.Bytes()));
}

// Hands the data pointer to the file object's observers as it came, for permanent and temporary
// files alike.
void CFILEZORVIKIMPL::NotifyObservers(int16_t code, void* data) { owner_->Notify(code, data); }
