/*
 * Opens, accepts and uses stream sockets as plain file descriptors, over Unix socket files and
 * IPv4 TCP. The listen and connect functions first build an address with LocalAddress or
 * TcpAddress, then create the socket, and on failure return -1 with the errno value in `err` and
 * no descriptor left open. ListenLocal uses ConnectLocal as a probe, to tell a live server from a
 * leftover socket file before it takes over the path. A descriptor returned to the caller is the
 * caller's to close with CloseSocket.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool LocalAddress(const std::string& path, sockaddr_un* addr, int* err) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path needs room for its terminating zero, which the copy below includes; on Linux sun_path
  // has 108 bytes, so 107 characters is the longest path.
  if (path.size() >= sizeof addr->sun_path) {
    *err = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool TcpAddress(const std::string& address, uint16_t port, sockaddr_in* addr, int* err) {
  std::memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  addr->sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &addr->sin_addr) != 1) {
    *err = EINVAL;
    return false;
  }
  return true;
}

// Each folder of `folder` that is missing, made with mode 0750.
bool MakeFolder(const std::string& folder, int* err) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    // Stops at each '/' and at the end: "/run/zorvik" tries "/run", then "/run/zorvik". Starting
    // at 1 skips the leading slash.
    if (i < folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0750) == 0) {
      ::chmod(part.c_str(), 0750);  // whatever the umask took away
      continue;
    }
    // EEXIST is the usual case for the upper folders, but it is also what a plain file of that
    // name gives, hence the stat after the loop.
    if (errno != EEXIST) {
      *err = errno;
      return false;
    }
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *err = ENOTDIR;
    return false;
  }
  return true;
}

// Whether a server answers on the socket file at `path`.
bool Answers(const std::string& path) {
  int err = 0;
  int fd = ConnectLocal(path, &err);
  // Only a refused connection or a vanished file proves that no server is there. Another error,
  // such as a lack of permission, counts as an answer, so that the file is not removed on a guess.
  if (fd < 0) return err != ECONNREFUSED && err != ENOENT;
  ::close(fd);
  return true;
}

// Must be called right after the failed call: it reads errno first, because close may change it. A
// negative `fd` is allowed and closes nothing.
int Fail(int fd, int* err) {
  *err = errno;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

int ListenLocal(const std::string& folder, const std::string& name, int backlog, int* err) {
  if (!MakeFolder(folder, err)) return -1;
  const std::string path = folder + "/" + name;
  sockaddr_un addr;
  if (!LocalAddress(path, &addr, err)) return -1;
  struct stat st;
  // lstat does not follow links, so a symbolic link at the path is refused with EEXIST even when
  // it points to a socket.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *err = EEXIST;
      return -1;
    }
    if (Answers(path)) {
      *err = EADDRINUSE;
      return -1;
    }
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(fd, err);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail(fd, err);
  // No client can connect before listen, so the mode is set in time.
  if (::chmod(path.c_str(), 0660) != 0 || ::listen(fd, backlog) != 0) {
    // Saved before the cleanup, whose calls may overwrite errno. From bind on the socket file
    // exists, so it has to be removed as well.
    int e = errno;
    ::unlink(path.c_str());
    ::close(fd);
    *err = e;
    return -1;
  }
  return fd;
}

int ListenTcp(const std::string& address, uint16_t port, int backlog, int* err) {
  sockaddr_in addr;
  if (!TcpAddress(address, port, &addr, err)) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return Fail(fd, err);
  // SO_REUSEADDR lets a restarted server bind its port while old connections still linger in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0)
    return Fail(fd, err);
  return fd;
}

// After ListenTcp with port 0, this tells which port the system picked.
uint16_t SocketPort(int fd) {
  sockaddr_in addr;
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
    return 0;
  return ntohs(addr.sin_port);
}

int AcceptClient(int listen_fd, bool tcp, int* err) {
  int fd;
  do {
    // On Linux the new socket does not inherit the listener's non-blocking mode, and without
    // SOCK_NONBLOCK here it blocks.
    fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(-1, err);
  if (tcp) {
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
      return Fail(fd, err);
  }
  return fd;
}

bool PeerCredentials(int fd, uint32_t* uid, uint32_t* gid, int* err) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
    // Unlike in the functions above, `err` may be null here.
    if (err) *err = errno;
    return false;
  }
  *uid = cred.uid;
  *gid = cred.gid;
  return true;
}

int ConnectLocal(const std::string& path, int* err) {
  sockaddr_un addr;
  if (!LocalAddress(path, &addr, err)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Fail(fd, err);
  return fd;
}

int ConnectTcp(const std::string& address, uint16_t port, int* err) {
  sockaddr_in addr;
  if (!TcpAddress(address, port, &addr, err)) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Fail(fd, err);
  return fd;
}

// One send may take just part of the data: if 600 of 1000 bytes go, the next round sends the other
// 400. After a failure part of the data may already be out, and the caller is not told how much.
bool SendAll(int fd, const void* data, size_t size, int* err) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SetSendTimeout(int fd, int32_t milliseconds, int* err) {
  // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. On Linux 0 means no
  // limit.
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0) return true;
  *err = errno;
  return false;
}

long Receive(int fd, void* buffer, size_t size, int* err) {
  while (true) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      *err = errno;
      return -1;
    }
  }
}

void ShutdownBoth(int fd) { ::shutdown(fd, SHUT_RDWR); }
// The peer sees the end of the stream, while this side can still receive.
void ShutdownSend(int fd) { ::shutdown(fd, SHUT_WR); }
// A negative descriptor is ignored, so the -1 of a failed open may be passed.
void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

void RemoveLocalSocket(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace platform
