// A monitoring client of the status socket with time limits on every read.
// Its codec is written from the snapshot's layout, not from the server's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

// One record of a snapshot.
struct Listed {
  uint16_t state;
  std::string user, station, database;
};

class StatusClient {
 public:
  explicit StatusClient(const std::string& path);
  ~StatusClient();
  StatusClient(const StatusClient&) = delete;
  StatusClient& operator=(const StatusClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // The next snapshot, or none when it does not come whole in time.
  std::optional<std::vector<Listed>> Snapshot(int timeout_ms = 5000);
  // True when the server closed the connection within the time (an end of
  // the stream, or a reset); snapshots before it are skipped.
  bool SeesEnd(int timeout_ms = 5000);
  // True when nothing arrives within the time.
  bool Quiet(int timeout_ms);
  bool Send(const void* bytes, size_t n);

 private:
  bool Wait(int timeout_ms);
  bool ReadExactly(uint8_t* p, size_t n, int timeout_ms);
  int fd_ = -1;
};

}  // namespace zvtest
