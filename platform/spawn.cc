#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/last_error.h"

extern char** environ;

namespace platform {
namespace {

// The exit status as Windows programs report it; a kill is 128 + signal, as
// shells report it.
uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

bool WaitFor(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The child starts with default signal handling and no blocked signal,
// whatever the caller's threads ignore or block (a server ignores SIGPIPE).
struct SpawnAttributes {
  posix_spawnattr_t attr;
  bool made = false;
  bool ready = false;

  SpawnAttributes() {
    made = posix_spawnattr_init(&attr) == 0;
    if (!made) return;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGHUP}) sigaddset(&defaults, s);
    ready = posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() {
    if (made) posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

bool IsProgramFile(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[4] = {};
  const ssize_t n = pread(fd, head, sizeof head, 0);
  close(fd);
  if (n >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

bool ProgramOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string dirs = path;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry is the current folder, as the search of exec reads it.
    const std::string dir = end == start ? "." : dirs.substr(start, end - start);
    if (IsProgramFile((dir + "/" + name).c_str())) return true;
    start = end + 1;
  }
  return false;
}

bool RunProgram(const std::vector<std::string>& argv, uint32_t* exit_code) {
  if (argv.empty() || argv[0].empty()) {
    SetLastSystemError(kErrInvalidParameter);
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnAttributes attributes;
  if (!attributes.ready) {
    SetLastSystemError(kErrNotEnoughMemory);
    return false;
  }
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, args[0], nullptr, &attributes.attr, args.data(), environ);
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return false;
  }
  if (!exit_code) {
    // Only this child is waited for: other children of the process are
    // their owners' to reap.
    try {
      std::thread([pid] {
        int status = 0;
        WaitFor(pid, &status);
      }).detach();
    } catch (const std::system_error&) {
      int status = 0;
      WaitFor(pid, &status);  // no thread to spare: wait here rather than leave a zombie
    }
    return true;
  }
  int status = 0;
  if (!WaitFor(pid, &status)) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  *exit_code = ExitCodeOf(status);
  return true;
}

}  // namespace platform
