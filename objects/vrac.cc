/*
 * Forwards the work of a vrac object to an implementation object that the library's factory makes
 * for it. The object owns that implementation from construction to destruction and passes itself
 * along as its owner. Reading, writing, locking and database calls go straight through, with no
 * check or failure handling here. Clearing and assignment work on the object's own buffer instead,
 * and the hooks around writing and deleting do nothing by default.
 */
#include "objects/buffer_copy.h"
#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_vrac.h"

// `this` is handed over while the object is still being built, so the members of a derived class
// do not exist yet. The database pointer is passed on as it is.
CZVVRAC::CZVVRAC(int16_t vrac, CZVDATABASE* database)
    : vrac_impl_(CZORVIKFACTORY::GetInstance().CreateVracImpl(this, vrac, database)) {}

// The copy needs an implementation of its own, bound to the new owner: sharing the pointer would
// delete it twice.
CZVVRAC::CZVVRAC(const CZVVRAC& other) : COBSERVABLE(other), vrac_impl_(other.vrac_impl_->Clone(this)) {}

CZVVRAC::~CZVVRAC() { delete vrac_impl_; }

// Copies buffer data only. The target keeps its own implementation object, so no Clone or delete
// happens here.
CZVVRAC& CZVVRAC::operator=(const CZVVRAC& other) {
  CopyBufferData(*this, other);
  return *this;
}

void CZVVRAC::ValidFields() {}
// Starts from a cleared buffer.
void CZVVRAC::Initialize() { Clear(); }
void CZVVRAC::BeforeWrite() {}
void CZVVRAC::AfterWrite() {}
void CZVVRAC::BeforeDelete() {}
void CZVVRAC::AfterDelete() {}
void CZVVRAC::Clear() { ClearBuffer(*this); }

void CZVVRAC::AttachDatabase(CZVDATABASE& database) { vrac_impl_->AttachDatabase(database); }
void CZVVRAC::DetachDatabase() { vrac_impl_->DetachDatabase(); }
CZVDATABASE& CZVVRAC::GetDatabase() const { return vrac_impl_->GetDatabase(); }
int16_t CZVVRAC::GetVracNum() const { return vrac_impl_->GetVracNum(); }
CZVLOCK* CZVVRAC::CreateLock(int16_t mode, int lockNow) { return vrac_impl_->CreateLock(mode, lockNow); }
int CZVVRAC::Exist() const { return vrac_impl_->Exist(); }
void CZVVRAC::Read() { vrac_impl_->Read(); }
void CZVVRAC::Write() { vrac_impl_->Write(); }
void CZVVRAC::Delete() { vrac_impl_->Delete(); }
// Lock and Unlock can be const because they act through the pointer and leave the object's own
// members alone.
void CZVVRAC::Lock(int16_t mode) const { vrac_impl_->Lock(mode); }
void CZVVRAC::Unlock(int16_t mode) const { vrac_impl_->Unlock(mode); }
void CZVVRAC::AddLock(CZVLOCK* lock) { vrac_impl_->AddLock(lock); }
void CZVVRAC::ReleaseLock() { vrac_impl_->ReleaseLock(); }
void CZVVRAC::VracNotify(int16_t phase, int16_t code) const { vrac_impl_->VracNotify(phase, code); }
CZVVRAC& CZVVRAC::GetOldValue() { return vrac_impl_->GetOldValue(); }
