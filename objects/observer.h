// Observers and the objects they watch: database, file and vrac objects
// pass the engine's notifications and their own closing to the observers
// attached to them.
#pragma once

#include <cstdint>

#include "platform/export.h"

class COBSERVABLE;
class COBSERVABLEIMPL;

// The application derives its observers from it.
class ZV_EXPORT COBSERVER {
 public:
  COBSERVER(const COBSERVER& other);
  virtual ~COBSERVER();
  // `data` points to the notification's values: a (i16), b (i16), c (i32),
  // d (i16), e (i32), packed in that order.
  virtual void Update(COBSERVABLE* source, int16_t code, void* data) = 0;
  // Observers hold nothing to copy.
  COBSERVER& operator=(const COBSERVER& other);

 protected:
  COBSERVER();
};

class ZV_EXPORT COBSERVABLE {
 public:
  virtual ~COBSERVABLE();
  // Attaching one observer twice makes it hear each notification twice.
  virtual void Attach(COBSERVER* observer);
  // Removes the first entry of the observer; one not attached is ignored.
  virtual void Detach(COBSERVER* observer);
  // Calls every attached observer, the last attached first. An observer
  // detached during the walk is not called after it, one attached during
  // it not before the next notification. Failures of observers pass on.
  virtual void Notify(int16_t code, void* data) const;

 protected:
  COBSERVABLE();
  // A copy watches alone: observers stay with their object.
  COBSERVABLE(const COBSERVABLE& other);
  COBSERVABLE& operator=(const COBSERVABLE& other);

 private:
  COBSERVABLEIMPL* observable_impl_;
};
