// A protocol client over a real socket, local or TCP, with time limits on
// every read so that a server that answers nothing fails the test rather
// than hanging it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire_codec.h"

namespace zvtest {

class TestClient {
 public:
  static TestClient Local(const std::string& path);
  static TestClient Tcp(uint16_t port);
  TestClient(TestClient&& other) noexcept;
  TestClient& operator=(TestClient&&) = delete;
  ~TestClient();

  bool Connected() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  void Send(const std::vector<uint8_t>& bytes);
  // The next reply, or none when the server sent nothing complete in time.
  std::optional<WireReply> Read(int timeout_ms = 5000);
  // The reply to one request.
  std::optional<WireReply> Call(int16_t code, const std::vector<WireField>& payload);
  // `n` bytes that follow a reply its head does not count, or none.
  std::optional<std::vector<uint8_t>> ReadRaw(size_t n, int timeout_ms = 5000);
  // True when the server closed the connection within the time.
  bool SeesEnd(int timeout_ms = 5000);
  // True when nothing at all arrives within the time.
  bool Quiet(int timeout_ms);
  void Close();

 private:
  TestClient(int fd, bool local) : fd_(fd), local_(local) {}
  bool LimitReceive(int timeout_ms);
  // `wait_first`: nothing is likely to be there yet.
  ssize_t ReceiveSome(uint8_t* p, size_t n, int timeout_ms, bool wait_first = false);
  bool ReadExactly(uint8_t* p, size_t n, int timeout_ms);
  int fd_ = -1;
  bool local_ = false;
  int receive_limit_ms_ = -1;  // -1: none set, receives wait as long as it takes
};

// A connect of the current protocol under these names, creator "TEST".
std::vector<uint8_t> ConnectRequest(const std::string& user, const std::string& station);
// Sends it and answers the slot of the reply {1, 4, 0, slot}, or none.
std::optional<uint16_t> ConnectAs(TestClient& client, const std::string& user,
                                  const std::string& station);

}  // namespace zvtest
