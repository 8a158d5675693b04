#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zvtest {

TestClient TestClient::Local(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    fd = -1;
  }
  return TestClient(fd, true);
}

TestClient TestClient::Tcp(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    fd = -1;
  }
  return TestClient(fd, false);
}

TestClient::TestClient(TestClient&& other) noexcept
    : fd_(other.fd_), local_(other.local_), receive_limit_ms_(other.receive_limit_ms_) {
  other.fd_ = -1;
}
TestClient::~TestClient() { Close(); }

void TestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TestClient::Send(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<size_t>(n);
  }
}

// Over TCP the socket's own receive time limit stands in for a poll before
// every receive, so a reply costs the client one system call, not a poll and
// a receive per piece of it; the limit is set again only when it changes.
bool TestClient::LimitReceive(int timeout_ms) {
  if (timeout_ms == receive_limit_ms_) return true;
  timeval limit{};
  if (timeout_ms > 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
  receive_limit_ms_ = timeout_ms;
  return true;
}

ssize_t TestClient::ReceiveSome(uint8_t* p, size_t n, int timeout_ms, bool wait_first) {
  if (timeout_ms == 0) return ::recv(fd_, p, n, MSG_DONTWAIT);
  if (local_) {
    // A thread asleep in a receive on a local socket is also woken each
    // time the server takes bytes it sent, finds nothing and sleeps again:
    // for every request, while the server reads it. A poll wakes for data
    // only. The first bytes of a reply are waited for; the rest most often
    // came with them.
    if (!wait_first) {
      const ssize_t got = ::recv(fd_, p, n, MSG_DONTWAIT);
      if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) return -1;
    return ::recv(fd_, p, n, MSG_DONTWAIT);
  }
  if (!LimitReceive(timeout_ms)) return -1;
  return ::recv(fd_, p, n, 0);
}

bool TestClient::ReadExactly(uint8_t* p, size_t n, int timeout_ms) {
  while (n > 0) {
    ssize_t got = ReceiveSome(p, n, timeout_ms);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<WireReply> TestClient::Read(int timeout_ms) {
  // The head and its status in one receive; a length below 2 ends the read
  // once the head is in, without waiting for a status that is not coming.
  uint8_t head[6];
  size_t have = 0;
  while (have < sizeof head) {
    if (have >= 4 && BigU16(head + 2) < 2) return std::nullopt;
    ssize_t got = ReceiveSome(head + have, sizeof head - have, timeout_ms, have == 0);
    if (got <= 0) return std::nullopt;
    have += static_cast<size_t>(got);
  }
  WireReply r;
  r.code = BigU16(head);
  r.length = BigU16(head + 2);
  if (r.length < 2) return std::nullopt;
  r.status = static_cast<int16_t>(BigU16(head + 4));
  r.payload.resize(r.length - 2u);
  if (!r.payload.empty() && !ReadExactly(r.payload.data(), r.payload.size(), timeout_ms))
    return std::nullopt;
  return r;
}

std::optional<std::vector<uint8_t>> TestClient::ReadRaw(size_t n, int timeout_ms) {
  std::vector<uint8_t> bytes(n);
  if (n > 0 && !ReadExactly(bytes.data(), n, timeout_ms)) return std::nullopt;
  return bytes;
}

std::optional<WireReply> TestClient::Call(int16_t code, const std::vector<WireField>& payload) {
  Send(EncodeRequest(code, payload));
  return Read();
}

bool TestClient::SeesEnd(int timeout_ms) {
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) <= 0) return false;
  uint8_t b;
  return ::recv(fd_, &b, 1, 0) == 0;
}

bool TestClient::Quiet(int timeout_ms) {
  pollfd pfd{fd_, POLLIN, 0};
  return ::poll(&pfd, 1, timeout_ms) == 0;
}

std::vector<uint8_t> ConnectRequest(const std::string& user, const std::string& station) {
  return EncodeRequest(1, {U32(0x30000), Text(user, 34), Text(station, 34), U16(0), Raw("TEST"), U16(0)});
}

std::optional<uint16_t> ConnectAs(TestClient& client, const std::string& user,
                                  const std::string& station) {
  client.Send(ConnectRequest(user, station));
  std::optional<WireReply> r = client.Read();
  if (!r || r->code != 1 || r->status != 0 || r->payload.size() != 2) return std::nullopt;
  return BigU16(r->payload.data());
}

}  // namespace zvtest
