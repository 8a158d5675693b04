/*
 * Resolves local accounts through the reentrant password calls and the group list call, which
 * write into storage the caller supplies. Both functions start from a guessed size and retry with
 * more room while the call reports too little.
 */
#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

bool LookupAccount(const std::string& name, uint32_t* uid, uint32_t* gid, int* err) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  // getpwnam_r returns the error number itself. The strings of entry point into buffer, so each
  // retry fills both again.
  while ((rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  // No such name may come back as 0, ENOENT, ESRCH, EBADF or EPERM.
  if (rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) rc = 0;
  if (err) *err = rc;
  if (!found) return false;
  *uid = entry.pw_uid;
  *gid = entry.pw_gid;
  return true;
}

std::vector<uint32_t> AccountGroups(uint32_t uid, uint32_t gid) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) ==
         ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) return {gid};
  std::vector<gid_t> groups(16);
  int count = static_cast<int>(groups.size());
  // A list too short for the groups gives their number in `count`.
  while (::getgrouplist(entry.pw_name, static_cast<gid_t>(gid), groups.data(), &count) < 0) {
    // At least doubling makes every retry larger, whatever count came back. count must be reset
    // because the call reads it as the capacity.
    groups.resize(std::max(static_cast<size_t>(count), groups.size() * 2));
    count = static_cast<int>(groups.size());
  }
  return std::vector<uint32_t>(groups.begin(), groups.begin() + count);
}

}  // namespace platform
