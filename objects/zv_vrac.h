// Vrac objects: the application derives its vrac class from CZVVRAC, owns
// the vrac's buffer and may override the hooks.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "platform/export.h"

class CVRACIMPL;
class CZVDATABASE;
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

  CZVDATABASE& GetDatabase() const;
  int16_t GetVracNum() const;
  // Whether the vrac is stored; -2013 when the object has no database.
  int Exist() const;
  // The stored vrac into the buffer, in the application's form.
  void Read();
  // Gives back the lock objects the vrac holds.
  void ReleaseLock();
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
