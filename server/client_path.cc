/*
 * Turns the path a client sends into a canonical server path: table folders first, then slashes
 * for backslashes, refusal of parent steps, a data root in front of relative paths, and realpath.
 * The confinement test works on realpath's answer, so a symbolic link is judged by its target.
 * Refusals come back as status codes with the output string left empty. A separate check compares
 * a file's mode bits with the session's identity.
 */
#include "server/client_path.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/engine_types.h"
#include "foundation/char_convert.h"
#include "foundation/failinfo.h"
#include "platform/accounts.h"
#include "platform/last_error.h"
#include "server/csession.h"
#include "server/server_errors.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr size_t kMacPathMax = 255;

using Table = std::vector<std::pair<std::string, std::string>>;

// The first key that matches wins, so a later duplicate is not reached. One trailing separator
// goes because the callers append a rest that starts with its own.
std::string FindFolder(const Table& table, const std::string& name) {
  for (const auto& [key, folder] : table) {
    if (::strcasecmp(key.c_str(), name.c_str()) != 0) continue;
    std::string f = folder;
    if (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    return f;
  }
  return {};
}

std::string FromMacintosh(const char* path) {
  std::string out;
  for (const char* p = path; *p; ++p) {
    // The unsigned cast keeps the table index in range: byte 0x80 reads entry 0, where a signed
    // char would give a negative index.
    const auto c = static_cast<uint8_t>(*p);
    out.push_back(static_cast<char>(c < 128 ? c : kMacToAnsi[c - 128]));
  }
  return out;
}

// The share and volume forms of a client path, spelt with the tables'
// folders.
bool IsMacintoshForm(const char* path) {
  return std::strchr(path, ':') != nullptr && std::strchr(path, '\\') == nullptr;
}

// With volume "Vol" mapped to "/srv/d", "Vol:A:B" becomes "/srv/d/A/B". A volume without a folder
// leaves the colons in place, and a path with both separators or neither passes unchanged.
std::string ApplyTables(const platform::SERVERSETTINGS& settings, const char* path) {
  const bool colon = std::strchr(path, ':') != nullptr;
  const bool backslash = std::strchr(path, '\\') != nullptr;
  if (colon && !backslash) {
    std::string mac = FromMacintosh(path);
    const size_t at = mac.find(':');
    const std::string folder = LookupMacVolume(settings, mac.substr(0, at));
    if (folder.empty()) return mac;
    std::string rest = mac.substr(at);
    std::replace(rest.begin(), rest.end(), ':', '/');
    return folder + rest;
  }
  if (backslash && !colon) {
    const std::string p = path;
    const size_t at = p.find('\\');
    // An unknown share adds an empty folder, so "S\a" becomes "\a" and later the absolute "/a",
    // which still has to pass the data root test.
    return LookupShare(settings, p.substr(0, at)) + p.substr(at);
  }
  return path;
}

// Whole components are compared: "a/../b" is caught, "a..b" is not. The loop condition allows
// start to equal the size, where the last component may be empty.
bool HasParentStep(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// realpath's answer, or empty with errno set.
std::string Canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                      &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// The byte after the root must be a slash, so root "/data" takes "/data/x" but neither
// "/database/x" nor "/data" itself. An empty root matches nothing.
bool UnderRoot(const std::string& path, const std::string& root) {
  if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
    return false;
  return root.back() == '/' || path[root.size()] == '/';
}

// Roots are resolved like the path, so a root reached through a link still compares equal. One
// that does not resolve becomes empty and is passed over.
bool UnderDataRoot(const platform::SERVERSETTINGS& settings, const std::string& path) {
  for (const std::string& root : settings.data_roots)
    if (UnderRoot(path, Canonical(root))) return true;
  return false;
}

}  // namespace

std::string LookupShare(const platform::SERVERSETTINGS& settings, const std::string& name) {
  return FindFolder(settings.shares, name);
}

std::string LookupMacVolume(const platform::SERVERSETTINGS& settings, const std::string& name) {
  return FindFolder(settings.mac_volumes, name);
}

int16_t MapClientPath(const platform::SERVERSETTINGS& settings, const char* client_path,
                      std::string* server_path) {
  server_path->clear();
  // A Macintosh path holds 255 characters; a longer one is refused, not cut
  // to the name of another file.
  if (IsMacintoshForm(client_path) && std::strlen(client_path) > kMacPathMax) return kErrBadRequest;
  std::string path = ApplyTables(settings, client_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Tested only after the separators are unified, or a ".." between backslashes would go unseen.
  if (path.empty() || HasParentStep(path)) return kErrAccessRefused;
  if (path.front() != '/') {
    if (settings.data_roots.empty()) return kErrAccessRefused;
    // Relative paths go under the first data root only; the others are not searched.
    path = settings.data_roots.front() + "/" + path;
  }
  const std::string canonical = Canonical(path);
  // errno still holds realpath's reason here, so no call that may change it can come in between.
  if (canonical.empty()) return SystemErrorCode(platform::WinErrorFromErrno(errno));
  // Refused before anything opens it: a device or a pipe could block or
  // answer the open itself.
  struct stat st {};
  if (!UnderDataRoot(settings, canonical) || ::stat(canonical.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return kErrAccessRefused;
  if (canonical.size() >= static_cast<size_t>(kPathSize))
    return SystemErrorCode(platform::WinErrorFromErrno(ENAMETOOLONG));
  *server_path = canonical;
  return 0;
}

int16_t MapClientPath(const char* client_path, std::string* server_path) {
  const SERVERSTATE* state = GetServerState();
  return MapClientPath(state ? state->Settings() : platform::SERVERSETTINGS{}, client_path,
                       server_path);
}

// An unknown identity or a failed stat gives 0, and uid 0 gives 1 whatever the mode. Otherwise one
// class of bits decides: the owner of a file with mode 0466 is refused, although group and others
// may read and write.
int16_t CheckAccess(const CSESSION& session, const std::string& server_path) {
  const USERIDENTITY& who = session.identity;
  struct stat st {};
  if (!who.Known() || ::stat(server_path.c_str(), &st) != 0) return 0;
  if (who.uid == 0) return 1;
  mode_t needed = S_IROTH | S_IWOTH;
  if (st.st_uid == who.uid) {
    needed = S_IRUSR | S_IWUSR;
  } else {
    const std::vector<uint32_t> groups = platform::AccountGroups(who.uid, who.gid);
    if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
      needed = S_IRGRP | S_IWGRP;
  }
  return (st.st_mode & needed) == needed ? 1 : 0;
}

}  // namespace ZorvikCore::ZorvikServer
