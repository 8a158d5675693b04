// The record's identifier, external-identifier, scoped-lock, change-log and
// auxiliary-data slots, and the evaluation after a write or update: not
// built yet. Each raises -2430 (or does nothing where a write relies on it)
// until it is.
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "objects/record_impl.h"

namespace {

[[noreturn]] void NotBuiltYet() { Raise(ZorvikCore::kErrUnavailable); }

}  // namespace

CZVLOCK* CRECORDZORVIKIMPL::CreateLock(int16_t, int) { NotBuiltYet(); }
void CRECORDZORVIKIMPL::GetIdentifiant(void*) const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::SetIdentifiant(const void*) { NotBuiltYet(); }
void CRECORDZORVIKIMPL::GetExternalIdentifiant(void*) const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::SetExternalIdentifiant(const void*) { NotBuiltYet(); }
int16_t CRECORDZORVIKIMPL::GetExternalIdentifiantNbPart() const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::GetExternalIdentifiantPart(const void*, int16_t, char*) const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::GetExternalIdentifiantPart(const void*, int16_t, void*) const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::SetExternalIdentifiantPart(void*, int16_t, const char*) const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::SetExternalIdentifiantPart(void*, int16_t, const void*) const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::ReadIdentifiant(const void*) { NotBuiltYet(); }
void CRECORDZORVIKIMPL::ReadExternalIdentifiant(const void*) { NotBuiltYet(); }
void CRECORDZORVIKIMPL::AddLock(CZVLOCK*) { NotBuiltYet(); }
// No lock can be added yet, so there is none to give back.
void CRECORDZORVIKIMPL::ReleaseLock() {}
CZVLOG& CRECORDZORVIKIMPL::GetLog() { NotBuiltYet(); }
void CRECORDZORVIKIMPL::AddLog(const CZVLOG&) { NotBuiltYet(); }
void CRECORDZORVIKIMPL::Synchronize() { NotBuiltYet(); }
int CRECORDZORVIKIMPL::IsSynchronize() const { NotBuiltYet(); }
CZVRECORDAUX* CRECORDZORVIKIMPL::CreateAuxData() const { NotBuiltYet(); }
void CRECORDZORVIKIMPL::EvaluateAuxData(int16_t) { NotBuiltYet(); }
void CRECORDZORVIKIMPL::EvaluateAuxData() { NotBuiltYet(); }
// Nothing is evaluated yet after a write or an update.
void CRECORDZORVIKIMPL::EvaluateAfterChange(int) {}
// No change-log entry is cached yet.
void CRECORDZORVIKIMPL::DropLogCache() noexcept {}
