// The implementation interfaces behind the exported classes: each handle
// object holds one and forwards its public methods to the slot of the same
// name. Local to the library.
#pragma once

#include <cstdint>

class COBSERVABLE;
class COBSERVER;

class COBSERVABLEIMPL {
 public:
  virtual ~COBSERVABLEIMPL() = default;
  virtual void Attach(COBSERVER* observer) = 0;
  virtual void Detach(COBSERVER* observer) = 0;
  virtual void Notify(int16_t code, void* data) const = 0;
};
