// The vrac object's implementation over the engine object of its database.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/share_object.h"
#include "objects/impl_interfaces.h"
#include "objects/open_token.h"

class CVRACZORVIKIMPL : public CVRACIMPL {
 public:
  CVRACZORVIKIMPL(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database);
  CVRACIMPL* Clone(CZVVRAC* owner) const override;
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  int16_t GetVracNum() const override { return vrac_; }
  int Exist() const override;
  void Read() override;
  void ReleaseLock() override { locks_.clear(); }

 private:
  int16_t vrac_;
  OpenBinding open_;
  CZVVRAC* owner_;
  // Lock objects handed to the vrac, held until it lets them go.
  std::vector<CSHAREREF<CSHAREOBJECT>> locks_;
};
