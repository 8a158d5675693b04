/*
 * Turns platform failures into thrown FAILINFO codes and gives the File functions their common
 * handle, path and copying steps. A failed platform call goes through FailSystem, which reads the
 * thread's last error, while a refusal decided here goes through FailWin, which sets that error
 * first. Opened files pass from OpenByMode to Register, and FileOf later finds them by handle. The
 * path helpers work on text alone, and all of them but Joined rest on NamePartStart.
 */
#include "foundation/file_support.h"

#include <cstring>

#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace zvfile {

void FailSystem() {
  // Call this straight after the failing call, before anything else can change the thread's last
  // error.
  uint32_t code = platform::GetLastSystemError();
  // A failure must never read as success.
  if (code == 0) code = platform::kErrGenFailure;
  throw FAILINFO(code);
}

void FailWin(uint32_t code) {
  platform::SetLastSystemError(code);
  throw FAILINFO(code);
}

platform::FileObject& FileOf(FILEHANDLE handle) {
  platform::FileObject* file = platform::LookupFile(reinterpret_cast<platform::FileHandleValue>(handle));
  if (!file) FailSystem();
  // The reference does not own the file, so it must not be kept past the closing of the handle.
  return *file;
}

std::unique_ptr<platform::FileObject> OpenByMode(const char* path, int16_t mode) {
  using platform::FileAccess;
  using platform::FileShare;
  if (mode < kFileModeShared || mode > kFileModeReadOnly) FailWin(platform::kErrInvalidParameter);
  // Shared mode reads and writes with sharing, read-only mode reads exclusively, and the remaining
  // mode reads and writes exclusively.
  auto file = platform::FileObject::Open(path, mode == kFileModeReadOnly ? FileAccess::kRead : FileAccess::kReadWrite,
                                         mode == kFileModeShared ? FileShare::kShared : FileShare::kExclusive,
                                         platform::FileDisposition::kOpenExisting);
  if (!file) FailSystem();
  return file;
}

void CheckReplaceable(const std::string& target) {
  if (!platform::PathExists(target.c_str()) || platform::IsDirectory(target.c_str())) return;
  bool read_only = false;
  FailSystemUnless(platform::GetReadOnly(target.c_str(), &read_only));
  if (read_only) FailWin(platform::kErrAccessDenied);
  bool in_use = false;
  FailSystemUnless(platform::FileInUse(target.c_str(), &in_use));
  if (in_use) FailWin(platform::kErrSharingViolation);
}

FILEHANDLE Register(std::unique_ptr<platform::FileObject> file) {
  const platform::FileHandleValue h = platform::RegisterFile(std::move(file));
  // Zero means the registration failed, so it is never handed out as a handle.
  if (h == 0) FailSystem();
  return reinterpret_cast<FILEHANDLE>(h);
}

std::string FullPathOf(const char* name) {
  std::string full;
  FailSystemUnless(platform::FullPath(name, &full));
  return full;
}

void CopyOut(char* out, const std::string& text) {
  if (!out) FailWin(platform::kErrInvalidParameter);
  // The limit includes the terminator: with 260 bytes, 259 characters fit and 260 do not.
  if (text.size() >= platform::kMaxPath) {
    out[0] = '\0';
    FailWin(platform::kErrFilenameTooLong);
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
}

void CopyOutOrEmpty(char* out, const std::string& text) {
  if (!out) return;
  if (text.size() >= platform::kMaxPath) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
}

size_t NamePartStart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  // A separator wins over a colon: "vol:dir/a" starts its name at 8, while "vol:a" starts it at 4.
  if (sep != std::string::npos) return sep + 1;
  // Macintosh names (volume:folder) from old files.
  const size_t colon = path.find_last_of(':');
  return colon == std::string::npos ? 0 : colon + 1;
}

// The folder keeps its final separator, so FolderPart followed by NamePart gives the path back
// unchanged.
std::string FolderPart(const std::string& path) { return path.substr(0, NamePartStart(path)); }

std::string NamePart(const std::string& path) { return path.substr(NamePartStart(path)); }

size_t ExtensionDot(const std::string& path) {
  const size_t start = NamePartStart(path);
  const size_t dot = path.find_last_of('.');
  // A dot before the name belongs to a folder: in "/a.b/c" the dot is at 2 and the name starts at
  // 5, so there is no extension.
  return (dot == std::string::npos || dot < start) ? std::string::npos : dot;
}

std::string Joined(const char* folder, const char* name) {
  std::string out = folder ? folder : "";
  // An empty folder gets no separator, which would turn a relative name into an absolute one.
  if (!out.empty() && !platform::IsSeparator(out.back())) out += '/';
  return out + (name ? name : "");
}

}  // namespace zvfile
