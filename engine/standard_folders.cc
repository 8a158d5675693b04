/*
 * Asks the platform for a standard folder, trims it and makes it when missing, falling back to the
 * program's own folder when it cannot be used. Five of the public routines differ only in the
 * platform function they pass to the shared helper. The common files folder goes its own way: it
 * is neither made nor replaced.
 */
#include "engine/standard_folders.h"

#include <cstring>
#include <string>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace ZorvikCore {
namespace {

// Trailing slashes go, but a lone "/" stays: "/srv/data//" becomes "/srv/data".
std::string Trimmed(const std::string& folder) {
  std::string path = platform::NativePath(folder.c_str());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder, made when missing; the program's folder with status 1 when
// there is none, it is no full path, it is too long or it cannot be made.
int16_t MadeFolder(std::string (*folder_of)(), char* out) {
  if (!out) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  return GuardedStatus([&]() -> int16_t {
    const std::string folder = Trimmed(folder_of());
    // The form and length are checked before anything is made on disk. The existence test comes
    // before the creation because CreateDirectoryTree reports an existing folder as an error.
    if (!folder.empty() && folder.front() == '/' && folder.size() < platform::kMaxPath &&
        (FileExistDir(folder.c_str(), 0) || CreateDirectoryTree(folder.c_str()) == 0)) {
      std::memcpy(out, folder.c_str(), folder.size() + 1);
      return 0;
    }
    if (const int16_t status = FileGetApplPath(nullptr, out); status != 0) Raise(status);
    return 1;
  });
}

}  // namespace

int16_t GetApplDataFolder(char* out) { return MadeFolder(&platform::RoamingDataFolder, out); }
int16_t GetSharedApplDataFolder(char* out) { return MadeFolder(&platform::CommonDataFolder, out); }
int16_t GetUserDocumentsFolder(char* out) { return MadeFolder(&platform::DocumentsFolder, out); }
int16_t GetSharedDocumentsFolder(char* out) { return MadeFolder(&platform::CommonDocumentsFolder, out); }
int16_t GetProgramsFolder(char* out) { return MadeFolder(&platform::ProgramsFolder, out); }

int16_t GetCommonFilesFolder(char* out) {
  const int16_t missing = zvfile::SystemStatus(platform::kErrFileNotFound);
  if (!out) return missing;
  // Emptied first, so a missing folder leaves an empty text.
  out[0] = '\0';
  const std::string folder = platform::ExistingCommonFilesFolder();
  if (folder.empty()) return missing;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return 0;
}

int16_t CreateDirectoryTree(const char* path) {
  if (!path || !*path) return zvfile::SystemStatus(platform::kErrPathNotFound);
  if (platform::MakeDirectoryTree(path)) return 0;
  // Read straight after the failure, before another system call can replace it.
  return zvfile::SystemStatus(platform::GetLastSystemError());
}

}  // namespace ZorvikCore
