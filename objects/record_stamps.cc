// Locks, protection and stamps of a record object's stored record, and its
// change reports.
#include "capi/op_codes.h"
#include "engine/engine_errors.h"
#include "foundation/sdate.h"
#include "objects/object_op_codes.h"
#include "objects/record_impl.h"
#include "objects/zv_file.h"

using ZorvikCore::CZORVIK;

namespace {

// The one failure that Unlock accepts.
constexpr int16_t kNotLocked = -2504;
constexpr int16_t kNotifyUpdate = 5;

}  // namespace

void CRECORDZORVIKIMPL::Lock(int16_t mode) const {
  // CurrentEngine is evaluated first, so a record without a position raises even where locks have
  // no effect. Otherwise the call returns quietly without entering the bracket.
  if (!LocksTakeEffect(CurrentEngine(), file_number_)) return;
  Bracket(opcode::kOpLockRecord, [&](CZORVIK& e) { e.LockRecord(file_number_, mode, position_.record); });
}

void CRECORDZORVIKIMPL::Unlock(int16_t mode) const {
  if (!LocksTakeEffect(CurrentEngine(), file_number_)) return;
  // The failure is caught as a value so that its code can be sorted after the bracket has closed.
  const FAILINFO failure = CatchFailure([&] {
    Bracket(opcode::kOpUnLockRecord, [&](CZORVIK& e) { e.UnLockRecord(file_number_, mode, position_.record); });
  });
  // Unlocking a record that is not locked counts as success: -2504 is dropped, and other nonzero
  // codes are thrown on.
  if (failure.GetErreur() != 0 && failure.GetErreur() != kNotLocked) throw failure;
}

int CRECORDZORVIKIMPL::IsLockMo() const {
  if (!LocksTakeEffect(CurrentEngine(), file_number_)) return 0;
  return Bracket(opcode::kOpIsRecLockMo, [&](CZORVIK& e) { return e.IsRecLockMo(file_number_, position_.record); });
}

int16_t CRECORDZORVIKIMPL::GetProtection() const {
  // Called only for its checks; the bracket fetches the engine itself but does not look at the
  // position.
  CurrentEngine();
  return Bracket(opcode::kOpGetRecordProt, [&](CZORVIK& e) {
    uint16_t protection = 0;
    e.GetRecordProt(file_number_, position_.record, &protection);
    // The bits are kept, not the value: 40000 comes out as -25536, and SetProtection casts it back
    // to 40000.
    return static_cast<int16_t>(protection);
  });
}

void CRECORDZORVIKIMPL::SetProtection(int16_t protection) {
  CurrentEngine();
  Bracket(opcode::kOpSetRecordProt, [&](CZORVIK& e) {
    e.SetRecordProt(file_number_, position_.record, static_cast<uint16_t>(protection));
  });
}

CRECORDZORVIKIMPL::Stamps CRECORDZORVIKIMPL::ReadStamps() const {
  CurrentEngine();
  // One engine call fetches all three stamps, and each getter below picks its own from the result.
  return Bracket(opcode::kOpGetRecordModification, [&](CZORVIK& e) {
    CDATE when;
    Stamps stamps;
    e.GetRecordModification(file_number_, position_.record, &when, &stamps.creator, &stamps.replication);
    // The engine gives a full date object, reduced here to the 16-bit form of the object API.
    stamps.date = when.ToSDate();
    return stamps;
  });
}

// The engine keeps the stored stamp wherever a set gives 0.
void CRECORDZORVIKIMPL::WriteStamps(const Stamps& stamps) {
  CurrentEngine();
  Bracket(opcode::kOpSetRecordStamps, [&](CZORVIK& e) {
    const CDATE when(stamps.date);
    e.SetRecordModification(file_number_, position_.record, &when, stamps.creator, stamps.replication);
  });
}

uint16_t CRECORDZORVIKIMPL::GetModification() const { return ReadStamps().date; }
int32_t CRECORDZORVIKIMPL::GetCreator() const { return static_cast<int32_t>(ReadStamps().creator); }
int32_t CRECORDZORVIKIMPL::GetReplication() const { return static_cast<int32_t>(ReadStamps().replication); }
// Each setter fills one stamp and leaves 0 in the other two: SetCreator(7) sends {0, 7, 0}, so
// date and replication stay as stored. It follows that passing 0 to a setter does not clear its
// stamp.
void CRECORDZORVIKIMPL::SetModification(uint16_t date) { WriteStamps({date, 0, 0}); }
void CRECORDZORVIKIMPL::SetCreator(int32_t creator) { WriteStamps({0, static_cast<uint32_t>(creator), 0}); }
void CRECORDZORVIKIMPL::SetReplication(int32_t replication) {
  WriteStamps({0, 0, static_cast<uint32_t>(replication)});
}

void CRECORDZORVIKIMPL::RecordNotify(int16_t phase, int16_t code) const {
  // Only an update reports which indexes changed; other codes send 0, so a word left from an
  // earlier update is not passed along.
  GetFile().FileNotify(phase, code, GetPos(), code == kNotifyUpdate ? GetIndMod() : int16_t{0});
}
