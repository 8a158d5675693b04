#include "platform/folders.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.h"
#include "platform/paths.h"

#ifndef ZORVIK_LIBDIR
#define ZORVIK_LIBDIR "/usr/local/lib"
#endif

namespace platform {
namespace {

std::string FromEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? NativePath(v) : std::string();
}

}  // namespace

std::string PreferencesFolder() {
  std::string folder = FromEnv("ZORVIK_PREF_DIR");
  if (folder.empty()) folder = FromEnv("XDG_CONFIG_HOME");
  if (folder.empty()) {
    folder = FromEnv("HOME");
    if (!folder.empty()) folder += "/.config";
  }
  return folder;
}

std::string SystemFolder() {
  std::string folder = FromEnv("ZORVIK_SYSTEM_DIR");
  return folder.empty() ? std::string(ZORVIK_LIBDIR) : folder;
}

bool ModuleFileName(const void* address, std::string* path) {
  if (!address) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    path->assign(buf, static_cast<size_t>(n));
    return true;
  }
  Dl_info info {};
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
    SetLastSystemError(kErrInvalidHandle);
    return false;
  }
  char resolved[PATH_MAX];
  *path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  return true;
}

}  // namespace platform
