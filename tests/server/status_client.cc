/*
 * Connects to the status socket and decodes its snapshots: a count of records, then that many
 * records of fixed size. Snapshot reads through ReadExactly, which calls Wait before every recv,
 * so a silent server makes a test fail rather than hang. The time limit applies to each wait, not
 * to the whole snapshot.
 */
#include "status_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/sockets.h"

namespace zvtest {
namespace {

// {u16 state, 34-byte user, 34-byte station, 256-byte file name}, little-endian.
constexpr size_t kRecordSize = 326;
// Each offset is the end of the field before it: 2, 2 + 34 = 36, 36 + 34 = 70, and 70 + 256 = 326
// is the record size.
constexpr size_t kUserAt = 2, kStationAt = 36, kDatabaseAt = 70;

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string Field(const uint8_t* p, size_t n) {
  EXPECT_EQ(p[n - 1], 0) << "a field without its zero";
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

}  // namespace

StatusClient::StatusClient(const std::string& path) {
  int err = 0;
  fd_ = platform::ConnectLocal(path, &err);
}

StatusClient::~StatusClient() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::vector<Listed>> StatusClient::Snapshot(int timeout_ms) {
  uint8_t head[2];
  if (!ReadExactly(head, sizeof head, timeout_ms)) return std::nullopt;
  std::vector<Listed> out;
  for (uint16_t i = 0, n = Little16(head); i < n; ++i) {
    uint8_t r[kRecordSize];
    // A failure here drops the records already read and leaves the stream inside a snapshot, so
    // the next call would not start at a count.
    if (!ReadExactly(r, sizeof r, timeout_ms)) return std::nullopt;
    out.push_back({Little16(r), Field(r + kUserAt, 34), Field(r + kStationAt, 34),
                   Field(r + kDatabaseAt, 256)});
  }
  return out;
}

bool StatusClient::SeesEnd(int timeout_ms) {
  // Snapshots still on their way are skipped. A local socket closed with
  // bytes of ours unread resets rather than ends.
  uint8_t buffer[4096];
  while (Wait(timeout_ms))
    if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
  return false;
}

// A closed connection also counts as readable, so this is false after an end of the stream.
bool StatusClient::Quiet(int timeout_ms) { return !Wait(timeout_ms); }

bool StatusClient::Send(const void* bytes, size_t n) {
  // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the test
  // process.
  return send(fd_, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

bool StatusClient::Wait(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  return fd_ >= 0 && poll(&p, 1, timeout_ms) == 1;
}

bool StatusClient::ReadExactly(uint8_t* p, size_t n, int timeout_ms) {
  while (n > 0) {
    if (!Wait(timeout_ms)) return false;
    const ssize_t got = recv(fd_, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace zvtest
