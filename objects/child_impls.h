// The vrac object's implementation over the engine object of its database.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/share_object.h"
#include "objects/impl_interfaces.h"
#include "objects/open_token.h"
#include "objects/zv_lock.h"

class CVRACZORVIKIMPL : public CVRACIMPL {
 public:
  CVRACZORVIKIMPL(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database);
  ~CVRACZORVIKIMPL() override;
  CVRACIMPL* Clone(CZVVRAC* owner) const override;
  void AttachDatabase(CZVDATABASE& database) override;
  void DetachDatabase() override;
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  int16_t GetVracNum() const override { return vrac_; }
  CZVLOCK* CreateLock(int16_t mode, int lockNow) override;
  int Exist() const override;
  void Read() override;
  void Write() override;
  void Delete() override;
  void Lock(int16_t mode) const override;
  void Unlock(int16_t mode) const override;
  void AddLock(CZVLOCK* lock) override { locks_.emplace_back(lock); }
  void ReleaseLock() override { locks_.clear(); }
  void CallValidFields() override;
  void CallInitialize() override;
  void CallBeforeWrite() override;
  void CallAfterWrite() override;
  void CallBeforeDelete() override;
  void CallAfterDelete() override;
  void VracNotify(int16_t phase, int16_t code) const override;
  void NotifyObservers(int16_t code, void* data) override;
  CZVVRAC& GetOldValue() override;
  const OpenBinding& Open() const override { return open_; }

 private:
  // The vrac's lock or unlock in `mode` while the database is shared.
  template <class Request>
  void LockRequest(int16_t code, Request&& request) const;

  int16_t vrac_;
  OpenBinding open_;
  CZVVRAC* owner_;
  // The stored vrac as GetOldValue read it, until the next hook drops it.
  std::unique_ptr<CZVVRAC> old_value_;
  // Lock objects handed to the vrac, held until it lets them go.
  std::vector<CSHAREREF<CZVLOCK>> locks_;
};
