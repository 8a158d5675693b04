// The library's own factory of implementation objects, made on first use
// and kept for the life of the process.
#pragma once

class COBSERVABLE;
class COBSERVABLEIMPL;

class CZORVIKFACTORY {
 public:
  static CZORVIKFACTORY& GetInstance();
  virtual ~CZORVIKFACTORY() = default;

  COBSERVABLEIMPL* CreateObservableImpl(COBSERVABLE* owner) const;

 private:
  CZORVIKFACTORY() = default;
};
