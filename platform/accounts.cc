#include "platform/accounts.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

bool LookupAccount(const std::string& name, uint32_t* uid, uint32_t* gid, int* err) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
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

}  // namespace platform
