// Scoped locks: a lock of a file, vrac or record taken when the object is
// built (or later) and given back when it goes. A record or vrac object
// can keep one through a counted reference (AddLock) until it lets its
// locks go.
#pragma once

#include <stdint.h>

#include "foundation/share_object.h"
#include "platform/export.h"

class CZVFILE;
class CZVRECORD;
class CZVVRAC;
class OpenBinding;

class ZV_EXPORT CZVLOCK : public CSHAREOBJECT {
 public:
  ~CZVLOCK() override;
  // Both do nothing when they have nothing to do: a second Lock while held,
  // an Unlock while not held. Once the target's database is closed, Lock
  // raises -2013 and Unlock does nothing (the close released the lock).
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

 protected:
  // Bound to the open its target is bound to.
  explicit CZVLOCK(const OpenBinding& open);
  // A copy believes it holds the lock as its source does; no owner holds
  // it yet.
  CZVLOCK(const CZVLOCK& other);
  CZVLOCK& operator=(const CZVLOCK& other);

  // -2013 once the target's database is closed.
  void RequireOpen() const;
  // Whether the lock is still the open's to give back.
  bool Releasable() const;

  int32_t locked_ = 0;

 private:
  OpenBinding* open_;
};

// A lock of a whole file in one mode.
class ZV_EXPORT CZVLOCKFILE : public CZVLOCK {
 public:
  // An unlock failure is dropped: an explicit Unlock reports it.
  ~CZVLOCKFILE() override;
  void Lock() override;
  void Unlock() override;

 protected:
  CZVLOCKFILE(CZVFILE& file, int16_t mode, int lockNow);
  CZVLOCKFILE(const CZVLOCKFILE& other) = default;
  CZVLOCKFILE& operator=(const CZVLOCKFILE& other) = default;

 private:
  CZVFILE* file_;
  int16_t mode_;
};

class ZV_EXPORT CZVLOCKFILESH : public CZVLOCKFILE {
 public:
  CZVLOCKFILESH(CZVFILE& file, int lockNow);
};

class ZV_EXPORT CZVLOCKFILEEX : public CZVLOCKFILE {
 public:
  CZVLOCKFILEEX(CZVFILE& file, int lockNow);
};

class ZV_EXPORT CZVLOCKFILEDL : public CZVLOCKFILE {
 public:
  CZVLOCKFILEDL(CZVFILE& file, int lockNow);
};

class ZV_EXPORT CZVLOCKFILEMO : public CZVLOCKFILE {
 public:
  CZVLOCKFILEMO(CZVFILE& file, int lockNow);
};

class ZV_EXPORT CZVLOCKVRACMO : public CZVLOCK {
 public:
  CZVLOCKVRACMO(CZVVRAC& vrac, int lockNow);
  CZVLOCKVRACMO(const CZVLOCKVRACMO& other) = default;
  CZVLOCKVRACMO& operator=(const CZVLOCKVRACMO& other) = default;
  ~CZVLOCKVRACMO() override;
  void Lock() override;
  void Unlock() override;

 private:
  CZVVRAC* vrac_;
};

// A lock of one record: it keeps the record's file and position when it is
// taken, and releases that record even when the record object has moved on.
class ZV_EXPORT CZVLOCKRECORD : public CZVLOCK {
 public:
  ~CZVLOCKRECORD() override;
  void Lock() override;
  void Unlock() override;

 protected:
  CZVLOCKRECORD(CZVRECORD& record, int16_t mode, int lockNow);
  CZVLOCKRECORD(const CZVLOCKRECORD& other) = default;
  CZVLOCKRECORD& operator=(const CZVLOCKRECORD& other) = default;

 private:
  CZVRECORD* record_;
  int16_t mode_;
  CZVFILE* file_ = nullptr;
  int32_t position_ = 0;
};

class ZV_EXPORT CZVLOCKRECORDMO : public CZVLOCKRECORD {
 public:
  CZVLOCKRECORDMO(CZVRECORD& record, int lockNow);
};

class ZV_EXPORT CZVLOCKRECORDRD : public CZVLOCKRECORD {
 public:
  CZVLOCKRECORDRD(CZVRECORD& record, int lockNow);
};
