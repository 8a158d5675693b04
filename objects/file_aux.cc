// The file object's lock factory, its record unlock and its auxiliary
// fields as the record's evaluation of computed fields asks them.
#include <cstring>

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "foundation/failinfo.h"
#include "foundation/table_layouts.h"
#include "objects/file_impl.h"
#include "objects/object_op_codes.h"
#include "objects/objects_errors.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_lock.h"

namespace {

using ZorvikCore::CZORVIK;
namespace Def = ZorvikCore::AuxDefLayout;

// The evaluation options run from 0 to this value.
constexpr int16_t kLastEvalOption = 3;
constexpr uint16_t kFlagCalculable = 0x01;
// The longest formula a field keeps.
constexpr size_t kMaxFormula = 1024;

// Copies a value out of a definition's bytes. The copy is needed because a field at a given offset
// need not be aligned for T, and a cast pointer could then not be read through.
template <class T>
T At(const uint8_t* def, int offset) {
  T value;
  std::memcpy(&value, def + offset, sizeof value);
  return value;
}

}  // namespace

// The mode picks the lock's class, and the file object, not this implementation, is what the lock
// is built on. A mode outside 0 to 3 raises before anything is allocated.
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

void CFILEZORVIKIMPL::UnlockRecord(int16_t mode, int32_t position) const {
  // Where locks take no effect there is nothing to release, and the engine is not called.
  if (!SharedOnly()) return;
  Bracket(opcode::kOpUnLockRecord, file_,
          [&](CZORVIK& e) { e.UnLockRecord(file_, mode, static_cast<uint32_t>(position)); });
}

// Temporary files have no auxiliary definitions to ask for, so the methods that need one pass
// through here first.
void CFILEZORVIKIMPL::RequirePermanent() const {
  if (IsTemporary()) Raise(ZorvikCore::kErrUnavailable);
}

int16_t CFILEZORVIKIMPL::GetAuxDataNbField() const {
  RequirePermanent();
  return Bracket(opcode::kOpGetAuxDataNbField, file_,
                 [&](CZORVIK& e) { return AsLibraryEngine(e).GetAuxDataNbField(file_); });
}

std::array<uint8_t, CFILEZORVIKIMPL::kAuxDefSize> CFILEZORVIKIMPL::AuxDef(int16_t i) const {
  RequirePermanent();
  std::array<uint8_t, kAuxDefSize> def{};
  Bracket(opcode::kOpGetAuxDataFStruct, file_, [&](CZORVIK& e) {
    // A nonzero answer is raised, so the zero-filled array never reaches a caller as if it were a
    // definition.
    if (e.GetAuxDataFStruct(file_, i, def.data()) != 0) Raise(ZorvikCore::kErrUnavailable);
  });
  return def;
}

// The array that AuxDef returns lives until the end of the full expression, long enough for At to
// copy the value out.
int16_t CFILEZORVIKIMPL::GetAuxFieldLen(int16_t i) const { return At<int16_t>(AuxDef(i).data(), Def::kLength); }
int16_t CFILEZORVIKIMPL::GetAuxFieldType(int16_t i) const { return At<int16_t>(AuxDef(i).data(), Def::kType); }

void CFILEZORVIKIMPL::GetAuxFieldName(int16_t i, char* name) const {
  RequireBuffer(name);
  const auto def = AuxDef(i);
  // 32 characters that need not end inside them.
  std::memcpy(name, def.data() + Def::kName, Def::kNameSize);
  // The terminator goes behind the 32 name bytes, so the caller's buffer needs 33.
  name[Def::kNameSize] = '\0';
}

int CFILEZORVIKIMPL::IsAuxFieldCalculable(int16_t i) const {
  return (At<uint16_t>(AuxDef(i).data(), Def::kFlags) & kFlagCalculable) != 0;
}

int32_t CFILEZORVIKIMPL::GetAuxFieldCreator(int16_t i) const { return At<int32_t>(AuxDef(i).data(), Def::kCreator); }

// Tells whether at least one field is calculable for this database. A temporary file answers 0
// here, where the other field queries raise.
int CFILEZORVIKIMPL::IsAuxDataCalculable() const {
  if (IsTemporary()) return 0;
  const int32_t ours = open_.Database().GetAuxDataCreator();
  // Runs from the last field to the first: a count of 3 visits 2, 1 and 0, and a count of 0 starts
  // at -1 and visits nothing.
  for (int16_t i = static_cast<int16_t>(GetAuxDataNbField() - 1); i >= 0; --i) {
    const auto def = AuxDef(i);
    const int32_t creator = At<int32_t>(def.data(), Def::kCreator);
    // A field counts if its creator is 0 or the database's own, and its calculable bit is set.
    // Flags of 0x05 pass the bit test, 0x04 do not.
    if ((creator == 0 || creator == ours) && (At<uint16_t>(def.data(), Def::kFlags) & kFlagCalculable) != 0) return 1;
  }
  return 0;
}

void CFILEZORVIKIMPL::SetAuxDataEvalOption(int16_t option) {
  if (IsTemporary() || option < 0 || option > kLastEvalOption) Raise(ZorvikCore::kErrUnavailable);
  eval_option_ = option;
}

void CFILEZORVIKIMPL::GetAuxFieldFormule(int16_t i, char* text) const {
  RequireBuffer(text);
  const int16_t number = At<int16_t>(AuxDef(i).data(), Def::kNumber);
  Bracket(opcode::kOpGetAuxFieldFormule, file_, [&](CZORVIK& e) { e.GetAuxFieldFormule(file_, number, text); });
}

void CFILEZORVIKIMPL::SetAuxFieldFormule(int16_t i, const char* text) {
  // The engine names the field by its number, the object API by ordinal.
  const int16_t number = At<int16_t>(AuxDef(i).data(), Def::kNumber);
  // A text of exactly 1024 characters is accepted and 1025 is refused. Null skips the length test
  // and goes to the engine.
  if (text && std::strlen(text) > kMaxFormula) Raise(ZorvikCore::kErrUnavailable);
  Bracket(opcode::kOpSetAuxFieldFormule, file_, [&](CZORVIK& e) { e.SetAuxFieldFormule(file_, number, text); });
}
