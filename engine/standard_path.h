// A named standard folder of the machine, as the server's standard-path
// registry holds it: a counted object whose facade forwards to its
// implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_types.h"
#include "foundation/share_object.h"

namespace ZorvikCore {

class CSTANDARDPATHIMPL {
 public:
  virtual ~CSTANDARDPATHIMPL() = default;
  virtual uint16_t GetId() = 0;
  virtual const char* GetLabel() = 0;
  virtual const char* GetName() = 0;
  // Makes the folder first when `create` is non-zero and it does not exist
  // (a failure is raised as its system error); gives `out`.
  virtual PATHREF* GetPath(PATHREF* out, int32_t create) = 0;
};

class CSTANDARDPATHZORVIKIMPL final : public CSTANDARDPATHIMPL {
 public:
  CSTANDARDPATHZORVIKIMPL(uint16_t id, const char* label, const char* name, const PATHREF& folder);
  uint16_t GetId() override { return id_; }
  const char* GetLabel() override { return label_.c_str(); }
  const char* GetName() override { return name_.c_str(); }
  PATHREF* GetPath(PATHREF* out, int32_t create) override;

 private:
  uint16_t id_;
  std::string label_;
  std::string name_;
  PATHREF folder_;
};

}  // namespace ZorvikCore

namespace ZorvikObjet {

using ZorvikCore::PATHREF;

class CSTANDARDPATHABSTRACT : public KVCore::CSHAREOBJECT {
 public:
  virtual uint16_t GetId() = 0;
  virtual const char* GetLabel() = 0;
  virtual const char* GetName() = 0;
  virtual PATHREF* GetPath(PATHREF* out, int32_t create) = 0;
};

class CSTANDARDPATH : public CSTANDARDPATHABSTRACT {
 public:
  // Starts without a reference, as every shared object.
  CSTANDARDPATH(uint16_t id, const char* label, const char* name, const PATHREF& folder);
  CSTANDARDPATH(const CSTANDARDPATH&) = delete;
  CSTANDARDPATH& operator=(const CSTANDARDPATH&) = delete;

  uint16_t GetId() override { return impl_->GetId(); }
  const char* GetLabel() override { return impl_->GetLabel(); }
  const char* GetName() override { return impl_->GetName(); }
  PATHREF* GetPath(PATHREF* out, int32_t create) override { return impl_->GetPath(out, create); }

 private:
  std::unique_ptr<ZorvikCore::CSTANDARDPATHIMPL> impl_;
};

}  // namespace ZorvikObjet
