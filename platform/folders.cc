/*
 * Finds the standard folders by asking the environment first and falling back to a place below
 * $HOME or a fixed path. Nothing is cached, so a changed variable counts at the next call.
 * FromEnv, FromEnvOr and FirstOf carry these chains; the returned folder need not exist, except
 * from ExistingCommonFilesFolder. Two further functions share a folder with a group and find the
 * file of a loaded module.
 */
#include "platform/folders.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"

#ifndef ZORVIK_LIBDIR
#define ZORVIK_LIBDIR "/usr/local/lib"
#endif
#ifndef ZORVIK_PREFIX
#define ZORVIK_PREFIX "/usr/local"
#endif
#ifndef ZORVIK_DATAROOTDIR
#define ZORVIK_DATAROOTDIR "/usr/local/share"
#endif

namespace platform {
namespace {

// A variable set to an empty text counts as unset, so the fallbacks still apply.
std::string FromEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? NativePath(v) : std::string();
}

std::string FromEnvOr(const char* name, const char* fallback) {
  std::string folder = FromEnv(name);
  return folder.empty() ? std::string(fallback) : folder;
}

// A variable, else a variable's folder, else a folder below $HOME.
std::string FirstOf(const char* own, const char* xdg, const char* below_home) {
  std::string folder = FromEnv(own);
  if (folder.empty() && xdg) folder = FromEnv(xdg);
  if (folder.empty() && below_home) {
    folder = FromEnv("HOME");
    // Appended only to a non-empty home: "/home/u" gives "/home/u/.config", while an unset HOME
    // leaves the result empty instead of naming "/.config" below the root.
    if (!folder.empty() && *below_home) folder += below_home;
  }
  return folder;
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs; only $HOME is
// expanded, as the format allows.
std::string UserDirsDocuments() {
  const std::string config = FirstOf("XDG_CONFIG_HOME", nullptr, "/.config");
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // The key must start the line, which also skips commented lines. The first match decides, even
    // when its value turns out to be unusable.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    // With HOME as "/home/u", "$HOME/Documents" becomes "/home/u/Documents"; 5 is the length of
    // "$HOME".
    if (value.rfind("$HOME", 0) == 0) {
      const std::string home = FromEnv("HOME");
      if (home.empty()) return {};
      value = home + value.substr(5);
    }
    // A relative value is refused, and DocumentsFolder then falls back to $HOME.
    return value.starts_with('/') ? value : std::string();
  }
  return {};
}

}  // namespace

std::string RoamingDataFolder() { return FirstOf("ZORVIK_APPDATA_DIR", "XDG_CONFIG_HOME", "/.config"); }

std::string LocalDataFolder() { return FirstOf("ZORVIK_LOCAL_APPDATA_DIR", "XDG_DATA_HOME", "/.local/share"); }

std::string DocumentsFolder() {
  std::string folder = FromEnv("ZORVIK_DOCUMENTS_DIR");
  if (folder.empty()) folder = UserDirsDocuments();
  if (folder.empty()) folder = FromEnv("HOME");
  return folder;
}

std::string CommonDataFolder() { return FromEnvOr("ZORVIK_COMMON_APPDATA_DIR", "/var/lib"); }

std::string CommonDocumentsFolder() { return FromEnvOr("ZORVIK_COMMON_DOCUMENTS_DIR", "/var/lib"); }

std::string ProgramsFolder() { return FromEnvOr("ZORVIK_PROGRAMS_DIR", ZORVIK_PREFIX); }

std::string CommonFilesFolder() { return FromEnvOr("ZORVIK_COMMON_FILES_DIR", ZORVIK_DATAROOTDIR); }

std::string ExistingCommonFilesFolder() {
  // 255 characters and the terminating null fill 256 bytes. The length is tested after the final
  // slashes are gone, and a longer folder gives an empty result rather than a cut one.
  constexpr size_t kMaxLength = 255;
  std::string folder = CommonFilesFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder.size() > kMaxLength || !IsDirectory(folder.c_str())) return {};
  return folder;
}

// Read without FromEnv, which would turn a backslash in the name into a slash.
std::string UsersGroupName() {
  const char* v = std::getenv("ZORVIK_USERS_GROUP");
  return (v && *v) ? std::string(v) : std::string("users");
}

bool ShareFolderWithGroup(const char* path, const std::string& group) {
  // Holds the strings that `entry` points to, so it must live as long as `found` is used.
  std::vector<char> buf(16384);
  struct group entry {};
  struct group* found = nullptr;
  const int err = getgrnam_r(group.c_str(), &entry, buf.data(), buf.size(), &found);
  if (err != 0 || !found) {
    SetLastSystemError(kErrNoneMapped);
    return false;
  }
  // The uid -1 leaves the owner unchanged. The group changes first, so group write permission is
  // not given to the previous group; if chmod then fails, the new group stays.
  if (chown(path, static_cast<uid_t>(-1), found->gr_gid) != 0 || chmod(path, 02775) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

std::string PreferencesFolder() { return FirstOf("ZORVIK_PREF_DIR", "XDG_CONFIG_HOME", "/.config"); }

std::string SystemFolder() { return FromEnvOr("ZORVIK_SYSTEM_DIR", ZORVIK_LIBDIR); }

bool ModuleFileName(const void* address, std::string* path) {
  if (!address) {
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    path->assign(buf, static_cast<size_t>(n));
    return true;
  }
  Dl_info info {};
  // dladdr returns 0 on failure and does not set errno, hence the fixed error number.
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
    SetLastSystemError(kErrInvalidHandle);
    return false;
  }
  // When realpath fails, the name the loader knows is returned unresolved, and the call still
  // succeeds.
  char resolved[PATH_MAX];
  *path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  return true;
}

}  // namespace platform
