/*
 * Finds a free temporary name by trying to create it, so no gap opens between checking a name and
 * taking it. The loop builds a candidate per number and goes on only when the failure concerns
 * that one name; any other failure ends it with the error kept.
 */
#include "platform/temp_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/last_error.h"
#include "platform/paths.h"

namespace platform {

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env && *env) ? NativePath(env) : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string TempFileName(const std::string& folder, const char* prefix, uint32_t n) {
  char number[16];
  std::snprintf(number, sizeof number, "%x.tmp", n);
  // Folder "/tmp/", prefix "report" and n 26 give "/tmp/rep1a.tmp"; a null prefix leaves the
  // number alone after the folder.
  return folder + std::string(prefix ? prefix : "").substr(0, 3) + number;
}

std::unique_ptr<FileObject> CreateTempFile(const std::string& folder, const char* prefix,
                                           bool unlink_at_once, std::string* name) {
  for (uint32_t n = 1; n <= kMaxTempNumber; ++n) {
    const std::string candidate = TempFileName(folder, prefix, n);
    if (candidate.size() >= kMaxPath) {
      SetLastSystemError(kErrFilenameTooLong);
      return nullptr;
    }
    auto file = FileObject::Open(candidate.c_str(), FileAccess::kReadWrite, FileShare::kExclusive,
                                 FileDisposition::kCreateNew, unlink_at_once, 0600);
    if (file) {
      *name = candidate;
      return file;
    }
    // A refused name that exists is taken; a refused name that does not
    // exist means the folder itself refuses, and every number would fail.
    const uint32_t err = GetLastSystemError();
    struct stat st {};
    const bool taken = err == kErrFileExists || (err == kErrAccessDenied && lstat(candidate.c_str(), &st) == 0);
    // The error was read before lstat ran and is set again here, so the caller learns why the
    // create failed.
    if (!taken) {
      SetLastSystemError(err);
      return nullptr;
    }
  }
  SetLastSystemError(kErrFileExists);
  return nullptr;
}

}  // namespace platform
