/*
 * Holds the id, texts and folder of one standard path and hands out copies of the folder, making
 * it on disk only when asked.
 */
#include "engine/standard_path.h"

#include <cstring>

#include "engine/standard_folders.h"
#include "foundation/failinfo.h"
#include "foundation/file_api.h"

namespace ZorvikCore {

CSTANDARDPATHZORVIKIMPL::CSTANDARDPATHZORVIKIMPL(uint16_t id, const char* label, const char* name,
                                                 const PATHREF& folder)
    : id_(id), label_(label ? label : ""), name_(name ? name : ""), folder_(folder) {
  // The path is later read as a C string, so its end is forced here.
  folder_.path[kPathSize - 1] = '\0';
}

PATHREF* CSTANDARDPATHZORVIKIMPL::GetPath(PATHREF* out, int32_t create) {
  if (create != 0 && !FileExistDir(folder_.path, 0)) {
    // A failure raises before out is written.
    if (const int16_t status = CreateDirectoryTree(folder_.path); status != 0) Raise(status);
  }
  if (out) *out = folder_;
  return out;
}

}  // namespace ZorvikCore

namespace ZorvikObjet {

CSTANDARDPATH::CSTANDARDPATH(uint16_t id, const char* label, const char* name, const PATHREF& folder)
    : impl_(std::make_unique<ZorvikCore::CSTANDARDPATHZORVIKIMPL>(id, label, name, folder)) {}

}  // namespace ZorvikObjet
