#include "engine/standard_path_registry.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/file_api.h"
#include "platform/paths.h"

namespace ZorvikCore {
namespace {

// A result that does not fit with its zero is an empty text, as the path
// functions of the File API give.
void CopyOrEmpty(char* out, const std::string& text) {
  if (text.size() >= static_cast<size_t>(kPathSize)) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// The text between the two '%' of a standard form and the rest after them
// (without one leading separator); false when the text has no such form.
bool SplitStandardForm(const std::string& text, std::string* name, std::string* rest) {
  if (text.empty() || text[0] != '%') return false;
  const size_t close = text.find('%', 1);
  if (close == std::string::npos || close == 1) return false;
  *name = text.substr(1, close - 1);
  *rest = text.substr(close + 1);
  if (!rest->empty() && platform::IsSeparator(rest->front())) rest->erase(0, 1);
  return true;
}

// The components of `path` below `folder`, which is a base of it. Both are
// taken in the form FileIsBasePath compares them in, so that a folder
// reached through a link counts its own components.
std::string StoredRest(const char* folder, const char* path) {
  std::string base, full;
  if (!platform::ComparisonForm(folder, &base) || !platform::ComparisonForm(path, &full)) return {};
  if (full.size() <= base.size()) return {};
  std::string rest;
  // The stored form separates components by '\', which both builds read.
  for (char c : full.substr(base.size() + 1)) rest += c == '/' ? '\\' : c;
  return rest;
}

}  // namespace

CSTANDARDPATH* CSTANDARDPATHREGISTRYZORVIKIMPL::Register(CSTANDARDPATH* path) {
  if (!path) return nullptr;
  std::unique_lock lock(mutex_);
  for (const auto& registered : paths_)
    if (registered->GetId() == path->GetId()) return registered.Get();
  paths_.emplace_back(path);
  return nullptr;
}

void CSTANDARDPATHREGISTRYZORVIKIMPL::Unregister(CSTANDARDPATH* path) {
  if (!path) return;
  // The references go after the lock: the last one deletes the object.
  std::vector<KVCore::CSHAREREF<CSTANDARDPATH>> dropped;
  std::unique_lock lock(mutex_);
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (it->Get() == path) {
      dropped.push_back(std::move(*it));
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
}

CSTANDARDPATH* CSTANDARDPATHREGISTRYZORVIKIMPL::FindByNameLocked(const char* name) {
  if (!name) return nullptr;
  for (const auto& path : paths_)
    if (strcasecmp(path->GetName(), name) == 0) return path.Get();
  return nullptr;
}

CSTANDARDPATH* CSTANDARDPATHREGISTRYZORVIKIMPL::FindByName(const char* name) {
  std::shared_lock lock(mutex_);
  return FindByNameLocked(name);
}

CSTANDARDPATH* CSTANDARDPATHREGISTRYZORVIKIMPL::FindById(uint16_t id) {
  std::shared_lock lock(mutex_);
  for (const auto& path : paths_)
    if (path->GetId() == id) return path.Get();
  return nullptr;
}

void CSTANDARDPATHREGISTRYZORVIKIMPL::ExpandStandardPath(PATHREF* out, const char* text) {
  if (!out) return;
  out->path[0] = '\0';
  if (!text) return;
  std::string name, rest;
  if (SplitStandardForm(text, &name, &rest)) {
    std::shared_lock lock(mutex_);
    if (CSTANDARDPATH* path = FindByNameLocked(name.c_str())) {
      PATHREF folder;
      path->GetPath(&folder, 0);
      FileMakePath(folder.path, platform::NativePath(rest.c_str()).c_str(), out->path);
      return;
    }
  }
  // A plain path, or a name nobody registered: the text is the path.
  CopyOrEmpty(out->path, text);
}

void CSTANDARDPATHREGISTRYZORVIKIMPL::MakeStandardPath(const PATHREF* path, char* out) {
  if (!out) return;
  out[0] = '\0';
  if (!path || strnlen(path->path, kPathSize) == static_cast<size_t>(kPathSize)) return;
  if (FilePathIsNull(path->path)) return;
  std::shared_lock lock(mutex_);
  // The registered folder that holds the path, the longest one first.
  CSTANDARDPATH* best = nullptr;
  PATHREF best_folder;
  size_t best_length = 0;
  for (const auto& registered : paths_) {
    if (!*registered->GetName()) continue;
    PATHREF folder;
    registered->GetPath(&folder, 0);
    const size_t length = std::strlen(folder.path);
    if ((!best || length > best_length) && FileIsBasePath(folder.path, path->path)) {
      best = registered.Get();
      best_folder = folder;
      best_length = length;
    }
  }
  if (!best) return CopyOrEmpty(out, path->path);
  std::string text = std::string("%") + best->GetName() + "%";
  const std::string rest = StoredRest(best_folder.path, path->path);
  if (!rest.empty()) text += "\\" + rest;
  CopyOrEmpty(out, text);
}

}  // namespace ZorvikCore

namespace ZorvikObjet {

CSTANDARDPATHREGISTRY::CSTANDARDPATHREGISTRY()
    : impl_(std::make_unique<ZorvikCore::CSTANDARDPATHREGISTRYZORVIKIMPL>()) {}

CSTANDARDPATHREGISTRY::~CSTANDARDPATHREGISTRY() = default;

}  // namespace ZorvikObjet
