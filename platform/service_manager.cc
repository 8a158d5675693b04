/*
 * Takes SIGTERM and SIGINT with sigwait on a thread rather than in signal handlers, and sends
 * state changes as datagrams to the socket named by NOTIFY_SOCKET. Blocking and waiting use the
 * same signal set, and BlockStopSignals must run before Start: an unblocked stop signal takes its
 * default action and ends the process. Stop raises a flag, then wakes the wait with a SIGTERM of
 * its own.
 */
#include "platform/service_manager.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// One datagram to the notification socket: a path, or an abstract name
// after '@'.
bool SendNotification(const char* socket_name, const std::string& message) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(socket_name);
  // Being shorter than sun_path, a path keeps a zero after it from the cleared struct.
  if (length == 0 || length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_name, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The size counts just the bytes of the name, because trailing zeros would become part of an
  // abstract name: "@foo" is sent as a zero byte and "foo", 4 bytes after the family.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const bool sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&address), size) ==
                    static_cast<ssize_t>(message.size());
  close(fd);
  return sent;
}

}  // namespace

bool NotifyServiceState(ServiceState state) {
  const char* socket_name = std::getenv("NOTIFY_SOCKET");
  if (!socket_name || !*socket_name) return true;
  switch (state) {
    case kServiceRunning:
      return SendNotification(socket_name, "READY=1");
    case kServiceStopPending:
      return SendNotification(socket_name, "STOPPING=1");
    default:
      return true;
  }
}

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

uint32_t CONTROLTHREAD::Start(std::function<void(ServiceControl)> handler) {
  done_ = false;
  return thread_.Start([this, handler = std::move(handler)] {
    const sigset_t set = StopSignals();
    while (true) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      // Tested before the handler runs, so the SIGTERM sent by Stop is not reported as a stop
      // control.
      if (done_.load()) return;
      handler(signal == SIGTERM ? kControlStop : kControlShutdown);
    }
  });
}

void CONTROLTHREAD::Stop() {
  if (!thread_.Joinable()) return;
  done_ = true;
  // The thread waits for the stop signals only; one sent to it wakes it.
  pthread_kill(thread_.NativeHandle(), SIGTERM);
  thread_.Join();
}

}  // namespace platform
