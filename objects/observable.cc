/*
 * Passes the calls on an observable object to an implementation that its constructor gets from the
 * factory and its destructor deletes. Copy construction asks the factory for another
 * implementation and assignment changes nothing, so no pointer is handed from one object to the
 * other.
 */
#include "objects/impl_interfaces.h"
#include "objects/observer.h"
#include "objects/zorvik_factory.h"

COBSERVER::COBSERVER() = default;
COBSERVER::COBSERVER(const COBSERVER&) {}
COBSERVER::~COBSERVER() = default;
COBSERVER& COBSERVER::operator=(const COBSERVER&) { return *this; }

COBSERVABLE::COBSERVABLE() : observable_impl_(CZORVIKFACTORY::GetInstance().CreateObservableImpl(this)) {}

COBSERVABLE::COBSERVABLE(const COBSERVABLE&) : COBSERVABLE() {}

COBSERVABLE& COBSERVABLE::operator=(const COBSERVABLE&) { return *this; }

COBSERVABLE::~COBSERVABLE() { delete observable_impl_; }

void COBSERVABLE::Attach(COBSERVER* observer) { observable_impl_->Attach(observer); }
void COBSERVABLE::Detach(COBSERVER* observer) { observable_impl_->Detach(observer); }
void COBSERVABLE::Notify(int16_t code, void* data) const { observable_impl_->Notify(code, data); }
