// The server's registry of named standard folders. A stored path may be
// written relative to one of them: the folder's name between two '%', then
// the rest after a '\' ("%APPLDATAPATH%\bases\clients.zv"); expanding such a
// text gives the full path again.
//
// Lookups take no reference and change nothing, so session threads may look
// up and expand at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "engine/engine_types.h"
#include "engine/standard_path.h"

namespace ZorvikCore {

using ZorvikObjet::CSTANDARDPATH;

class CSTANDARDPATHREGISTRYIMPL {
 public:
  virtual ~CSTANDARDPATHREGISTRYIMPL() = default;
  // The path already registered under the same id, or null when `path` was
  // added (the registry then holds a reference to it).
  virtual CSTANDARDPATH* Register(CSTANDARDPATH* path) = 0;
  // Drops every reference the registry holds to `path`.
  virtual void Unregister(CSTANDARDPATH* path) = 0;
  // Case is ignored.
  virtual CSTANDARDPATH* FindByName(const char* name) = 0;
  virtual CSTANDARDPATH* FindById(uint16_t id) = 0;
  // Both give an empty text for a result that does not fit 260 bytes with
  // its zero, and for a null text or path.
  virtual void ExpandStandardPath(PATHREF* out, const char* text) = 0;
  virtual void MakeStandardPath(const PATHREF* path, char* out) = 0;
};

class CSTANDARDPATHREGISTRYZORVIKIMPL final : public CSTANDARDPATHREGISTRYIMPL {
 public:
  CSTANDARDPATHREGISTRYZORVIKIMPL() = default;
  CSTANDARDPATHREGISTRYZORVIKIMPL(const CSTANDARDPATHREGISTRYZORVIKIMPL&) = delete;
  CSTANDARDPATHREGISTRYZORVIKIMPL& operator=(const CSTANDARDPATHREGISTRYZORVIKIMPL&) = delete;

  CSTANDARDPATH* Register(CSTANDARDPATH* path) override;
  void Unregister(CSTANDARDPATH* path) override;
  CSTANDARDPATH* FindByName(const char* name) override;
  CSTANDARDPATH* FindById(uint16_t id) override;
  void ExpandStandardPath(PATHREF* out, const char* text) override;
  void MakeStandardPath(const PATHREF* path, char* out) override;

 private:
  CSTANDARDPATH* FindByNameLocked(const char* name);

  std::shared_mutex mutex_;
  std::vector<KVCore::CSHAREREF<CSTANDARDPATH>> paths_;  // in registration order
};

}  // namespace ZorvikCore

namespace ZorvikObjet {

class CSTANDARDPATHREGISTRY {
 public:
  CSTANDARDPATHREGISTRY();
  CSTANDARDPATHREGISTRY(const CSTANDARDPATHREGISTRY&) = delete;
  CSTANDARDPATHREGISTRY& operator=(const CSTANDARDPATHREGISTRY&) = delete;
  virtual ~CSTANDARDPATHREGISTRY();

  virtual CSTANDARDPATH* Register(CSTANDARDPATH* path) { return impl_->Register(path); }
  virtual void Unregister(CSTANDARDPATH* path) { impl_->Unregister(path); }
  virtual CSTANDARDPATH* FindByName(const char* name) { return impl_->FindByName(name); }
  virtual CSTANDARDPATH* FindById(uint16_t id) { return impl_->FindById(id); }
  virtual void ExpandStandardPath(PATHREF* out, const char* text) { impl_->ExpandStandardPath(out, text); }
  virtual void MakeStandardPath(const PATHREF* path, char* out) { impl_->MakeStandardPath(path, out); }

 private:
  std::unique_ptr<ZorvikCore::CSTANDARDPATHREGISTRYIMPL> impl_;
};

}  // namespace ZorvikObjet
