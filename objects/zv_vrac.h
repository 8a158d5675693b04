// Vrac objects: the application derives its vrac class from CZVVRAC, owns
// the vrac's buffer and may override the hooks.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "platform/export.h"

class CVRACIMPL;
class CZVDATABASE;
class CZVLOCK;
struct ObjectAccess;

class ZV_EXPORT CZVVRAC : public COBSERVABLE {
 public:
  ~CZVVRAC() override;
  virtual void ValidFields();
  // Clears the buffer.
  virtual void Initialize();
  virtual void BeforeWrite();
  virtual void AfterWrite();
  virtual void BeforeDelete();
  virtual void AfterDelete();
  virtual const void* GetBuffer() const = 0;
  virtual void* GetBuffer() = 0;
  virtual int16_t GetBufferLen() const = 0;

  // Binds the vrac to the open database (nothing when bound to it already).
  void AttachDatabase(CZVDATABASE& database);
  void DetachDatabase();
  // -2013 for an unbound vrac, or one whose database was closed: so every
  // method below but Delete.
  CZVDATABASE& GetDatabase() const;
  int16_t GetVracNum() const;
  // A new lock object of the vrac, owned by the caller; mode 3 only.
  CZVLOCK* CreateLock(int16_t mode, int lockNow);
  // Whether the vrac is stored.
  int Exist() const;
  // The stored vrac into the buffer, in the application's form.
  void Read();
  // The buffer stored, between the hooks BeforeWrite and AfterWrite; the
  // lock objects the vrac holds go afterwards, also on failure.
  void Write();
  // Removes the stored vrac between BeforeDelete and AfterDelete; never
  // fails: whatever stops it, the locks go.
  void Delete();
  // Nothing unless the database is shared (mode 0); not held is no
  // failure for Unlock.
  void Lock(int16_t mode) const;
  void Unlock(int16_t mode) const;
  // The vrac keeps a counted reference until ReleaseLock.
  void AddLock(CZVLOCK* lock);
  void ReleaseLock();
  // Tells the database's observers and the library's callback of a change
  // (codes 7 to 9, phases 1 and 3).
  void VracNotify(int16_t phase, int16_t code) const;
  // The vrac as stored, read once and kept until the next hook.
  CZVVRAC& GetOldValue();
  // Zeroes GetBufferLen() bytes of the buffer.
  void Clear();
  // The data only: the shorter of the two buffers' lengths is copied.
  CZVVRAC& operator=(const CZVVRAC& other);

 protected:
  CZVVRAC(int16_t vrac, CZVDATABASE* database);
  CZVVRAC(const CZVVRAC& other);

 private:
  friend struct ObjectAccess;
  CVRACIMPL* vrac_impl_;
};
