#include "objects/zorvik_factory.h"

#include "objects/observable_impl.h"

CZORVIKFACTORY& CZORVIKFACTORY::GetInstance() {
  // The library is used from one thread at a time.
  static CZORVIKFACTORY* instance = nullptr;
  if (!instance) instance = new CZORVIKFACTORY;
  return *instance;
}

COBSERVABLEIMPL* CZORVIKFACTORY::CreateObservableImpl(COBSERVABLE* owner) const {
  return new COBSERVABLEZORVIKIMPL(owner);
}
