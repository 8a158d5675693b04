// The temporary, preferences and system folders, and temporary files.
#include <string>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

using zvfile::FailSystem;
using zvfile::FailSystemUnless;
using zvfile::FailWin;

namespace {

constexpr const char kTempPrefix[] = "KVTMP";

// A folder with a final separator, or status 1 and an empty string when
// there is none or it does not fit.
int16_t FolderOut(std::string folder, char* out) {
  if (!out) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (folder.empty() || folder.size() >= platform::kMaxPath) {
    out[0] = '\0';
    return kStatusNotFound;
  }
  zvfile::CopyOutOrEmpty(out, folder);
  return kStatusOk;
}

}  // namespace

extern "C" {

int16_t FileGetTempPath(char* out) {
  return GuardedStatus([&] { zvfile::CopyOut(out, platform::TempFolder()); });
}

int16_t FileGetPrefPath(char* out) { return FolderOut(platform::PreferencesFolder(), out); }

int16_t FileGetSysPath(char* out) { return FolderOut(platform::SystemFolder(), out); }

int16_t FileCreateTmp(char* name) {
  return GuardedStatus([&] {
    if (!name) FailWin(platform::kErrInvalidParameter);
    std::string created;
    auto file = platform::CreateTempFile(platform::TempFolder(), kTempPrefix, false, &created);
    if (!file) FailSystem();
    FailSystemUnless(file->Close());
    zvfile::CopyOut(name, created);
  });
}

int16_t FileOpenTmp(char* name, FILEHANDLE* handle) {
  return GuardedStatus([&] {
    if (!name || !handle) FailWin(platform::kErrInvalidParameter);
    std::string created;
    // The name goes at once: the file lives exactly as long as its handle.
    auto file = platform::CreateTempFile(platform::TempFolder(), kTempPrefix, true, &created);
    if (!file) FailSystem();
    *handle = zvfile::Register(std::move(file));
    zvfile::CopyOut(name, created);
  });
}

int16_t FileCloseTmp(const char* /*name*/, FILEHANDLE handle) { return FileClose(handle); }

}  // extern "C"
