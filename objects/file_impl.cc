#include "objects/file_impl.h"

#include "capi/notify.h"
#include "capi/op_codes.h"
#include "capi/zv_notify.h"
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"

namespace {

using ZorvikCore::CZORVIK;

constexpr int16_t kNotLocked = -2504;

void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

}  // namespace

CFILEZORVIKIMPL::CFILEZORVIKIMPL(CZVFILE* owner, int16_t file, CZVDATABASE& database)
    : file_(file), open_(&database), owner_(owner) {}

CZVINDEX& CFILEZORVIKIMPL::GetIndex(int16_t n) const {
  const int16_t index =
      Bracket(opcode::kOpGetIndIndex, file_, [&](CZORVIK& e) { return e.GetFileIndexNumber(file_, n); });
  return open_.Database().GetIndex(index);
}

int16_t CFILEZORVIKIMPL::GetNbIndex() const {
  return Bracket(opcode::kOpGetIndexNb, file_, [&](CZORVIK& e) { return e.GetIndexNb(file_); });
}

CZVRECORD* CFILEZORVIKIMPL::CreateRecord() const { return open_.Database().CreateRecord(file_); }

int CFILEZORVIKIMPL::HasExternalIdentifiant() const {
  return Bracket(0, 0, [&](CZORVIK& e) { return e.HasExternalIdentifiant(file_) ? 1 : 0; });
}

bool CFILEZORVIKIMPL::SharedOnly() const { return LocksTakeEffect(open_.Engine(), file_); }

void CFILEZORVIKIMPL::Lock(int16_t mode) const {
  if (!SharedOnly()) return;
  Bracket(opcode::kOpLockFile, file_, [&](CZORVIK& e) { e.LockFile(file_, mode); });
}

void CFILEZORVIKIMPL::Unlock(int16_t mode) const {
  if (!SharedOnly()) return;
  const FAILINFO failure =
      CatchFailure([&] { Bracket(opcode::kOpUnLockFile, file_, [&](CZORVIK& e) { e.UnLockFile(file_, mode); }); });
  if (failure.GetErreur() != 0 && failure.GetErreur() != kNotLocked) throw failure;
}

int CFILEZORVIKIMPL::IsInSynchro() const {
  return Bracket(0, 0, [&](CZORVIK& e) { return !IsTemporary() && e.IsFileReplicated(file_) ? 1 : 0; });
}

void CFILEZORVIKIMPL::FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const {
  if (!IsTemporary()) {
    RaiseUnlessOk(ZV_Notify(open_.Handle(), file_, code, value, phase, position));
    return;
  }
  // The engine knows nothing of a temporary file's observers.
  open_.Database();
  if (phase != kPhaseBegin && phase != kPhaseEnd) return;
  NOTIFYVALUES values(file_, value, position, 0, 0);
  owner_->Notify(code, const_cast<uint8_t*>(values.Bytes()));
}
