/*
 * Brings names into native, absolute and comparable form, each step building on the one before.
 * NativePath swaps the separators, FullPath makes the name absolute by text alone, and
 * ComparisonForm resolves links in the part that exists. SameFile asks the file system instead of
 * comparing text.
 */
#include "platform/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/last_error.h"

namespace platform {

std::string NativePath(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

uint32_t SetLastErrorForPath(int err, const char* path) {
  bool folder_missing = false;
  if (err == ENOENT && path) {
    std::string folder = path;
    const size_t cut = folder.find_last_of('/');
    // Without a slash the folder is the current one, and a cut at 0 means the root, so neither is
    // checked. For "/a/b.txt" the error is 3 when "/a" is missing and 2 when it is there.
    if (cut != std::string::npos && cut != 0) {
      folder.resize(cut);
      struct stat st {};
      folder_missing = stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    }
  }
  return SetLastErrorFromErrno(err, folder_missing);
}

bool FullPath(const char* name, std::string* out) {
  std::string path = NativePath(name);
  if (path.empty()) {
    SetLastSystemError(kErrInvalidName);
    return false;
  }
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  // Remembered now, because splitting drops empty parts and the final slash with them.
  const bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    const size_t j = path.find('/', i);
    const size_t end = j == std::string::npos ? path.size() : j;
    std::string part = path.substr(i, end - i);
    // Works on the text without following links, and at the root it has no effect: "/a/./b//../c/"
    // becomes "/a/c/".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = end + 1;
  }
  std::string full;
  for (const std::string& part : parts) full += "/" + part;
  if (full.empty() || trailing) full += "/";
  if (full.size() >= kMaxPath) {
    SetLastSystemError(kErrFilenameTooLong);
    return false;
  }
  *out = std::move(full);
  return true;
}

bool ComparisonForm(const char* name, std::string* out) {
  std::string full;
  if (!FullPath(name, &full)) return false;
  // Resolve the longest part of the path that exists; the rest stays text.
  std::string head = full;
  std::string tail;
  while (true) {
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    char resolved[PATH_MAX];
    // If only "/a" exists, "/a/x/y" fails twice, moving "y" and then "x" into the tail, until "/a"
    // resolves and "/x/y" is put back behind it.
    if (realpath(head.c_str(), resolved)) {
      full = resolved;
      if (!tail.empty()) full += (full == "/" ? "" : "/") + tail;
      break;
    }
    const size_t cut = head.find_last_of('/');
    // When not even the root resolves, the text from FullPath stands.
    if (cut == std::string::npos || head == "/") break;
    tail = tail.empty() ? head.substr(cut + 1) : head.substr(cut + 1) + "/" + tail;
    // A cut at 0 keeps the slash, so the next round tries the root and not an empty name.
    head.resize(cut == 0 ? 1 : cut);
  }
  // The form has no final slash, so the root itself becomes an empty string.
  if (!full.empty() && full.back() == '/') full.pop_back();
  *out = std::move(full);
  return true;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa {}, sb {};
  // Inode numbers are unique only within one device, so both must match. Hard links and symbolic
  // links to one file count as the same; a missing file gives false.
  return stat(NativePath(a).c_str(), &sa) == 0 && stat(NativePath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
