// Stream sockets: local sockets in the runtime folder stand in for the
// named pipes, TCP sockets for Windows Sockets. Failures answer the errno
// value; the caller numbers it as a pipe or a socket error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A local listening socket `name` in `folder`: the folder is made (0750) when
// missing, a socket file left by a server that is gone is replaced, one that
// a live server answers on is refused (EADDRINUSE), and anything else of that
// name is left alone (EEXIST). The socket gets mode 0660. Non-blocking, so
// that an accept never waits for a client that went away.
int ListenLocal(const std::string& folder, const std::string& name, int backlog, int* err);

// The longest queue of pending clients the system grants a listening socket;
// a larger backlog is cut to it.
inline constexpr int kMaxListenBacklog = 4096;

// A TCP listening socket on the IPv4 `address` and `port` (0: any free port).
int ListenTcp(const std::string& address, uint16_t port, int backlog, int* err);

// The port a TCP socket is bound to, 0 when it has none.
uint16_t SocketPort(int fd);

// The pending client of a listening socket, blocking. -1 with EAGAIN when
// none is pending after all. TCP clients get keep-alive and no delay.
int AcceptClient(int listen_fd, bool tcp, int* err);

// The user and group of the process at the other end of a local socket, as
// they were when it connected.
bool PeerCredentials(int fd, uint32_t* uid, uint32_t* gid, int* err);

// Connects to a local socket or a TCP address, for clients and tests.
int ConnectLocal(const std::string& path, int* err);
int ConnectTcp(const std::string& address, uint16_t port, int* err);

// Sends all `size` bytes, never raising SIGPIPE. False with `err` set.
bool SendAll(int fd, const void* data, size_t size, int* err);
// One receive: the number of bytes, 0 at the end of the stream, -1 with
// `err` set. Interrupted receives are retried.
long Receive(int fd, void* buffer, size_t size, int* err);

// Makes a send that waits longer than `milliseconds` for room fail (EAGAIN).
bool SetSendTimeout(int fd, int32_t milliseconds, int* err);

// Shuts down receiving and sending, so that a read blocked in another thread
// returns; the descriptor stays open.
void ShutdownBoth(int fd);
void ShutdownSend(int fd);
void CloseSocket(int fd);

// Removes the local socket at `path` when it is still a socket.
void RemoveLocalSocket(const std::string& path);

}  // namespace platform
