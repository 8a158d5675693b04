#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
  return TestClient(fd);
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
  return TestClient(fd);
}

TestClient::TestClient(TestClient&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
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

bool TestClient::ReadExactly(uint8_t* p, size_t n, int timeout_ms) {
  while (n > 0) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) return false;
    ssize_t got = ::recv(fd_, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<WireReply> TestClient::Read(int timeout_ms) {
  uint8_t head[6];
  if (!ReadExactly(head, 4, timeout_ms)) return std::nullopt;
  WireReply r;
  r.code = BigU16(head);
  r.length = BigU16(head + 2);
  if (r.length < 2 || !ReadExactly(head + 4, 2, timeout_ms)) return std::nullopt;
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

}  // namespace zvtest
