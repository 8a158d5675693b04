// The status socket: monitoring tools see who has which database open. One
// client at a time gets a snapshot on connection and a new one whenever the
// status-change event is pulsed; it ends its turn by sending any bytes or by
// closing. Clients that come while one is served are closed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync.h"
#include "platform/thread.h"
#include "server/connection.h"

namespace ZorvikCore::ZorvikServer {

// The snapshot, in host (little-endian) order: a 16-bit count, then one
// record per session with a database open, in slot order.
namespace StatusRecord {
inline constexpr size_t kState = 0;         // u16 slot state: 1 active, 2 waiting for a lock
inline constexpr size_t kUser = 2;          // 34 bytes, zero-terminated
inline constexpr size_t kWorkstation = 36;  // 34 bytes, zero-terminated
inline constexpr size_t kDatabase = 70;     // 256 bytes: the file's name, zero-terminated
inline constexpr size_t kSize = 326;
}  // namespace StatusRecord
inline constexpr size_t kStatusCountSize = 2;

// A client that does not take a snapshot in this time is dropped.
inline constexpr int32_t kStatusSendLimitMs = 5000;

class STATUSPIPE {
 public:
  STATUSPIPE() = default;
  ~STATUSPIPE() { Stop(); }
  STATUSPIPE(const STATUSPIPE&) = delete;
  STATUSPIPE& operator=(const STATUSPIPE&) = delete;

  // Creates the endpoint and starts the status thread on it; needs the
  // server's state for its whole life.
  int16_t Start(const ENDPOINTADDRESS& address);
  // Ends the client's turn (a send the client does not take too), joins
  // the thread and closes the endpoint.
  void Stop();
  const std::string& SocketPath() const { return path_; }

 private:
  void StatusThread();
  // Records the client served (null: none); false when the stop came first.
  bool Serving(CCONNECTION* client);
  void ServeStatusClient(CCONNECTION& client);
  // False when the client's turn ends.
  bool WaitStatusEvents(CCONNECTION& client);
  // A client that came while another is served.
  void CloseLaterClient();

  CCONNECTION* endpoint_ = nullptr;
  std::string path_;
  // The client being served, for the stop to cut; set and cleared by the
  // status thread under the mutex.
  std::mutex client_mutex_;
  CCONNECTION* client_ = nullptr;
  platform::CSYNCEVENT stop_{0, 1};
  platform::THREAD thread_;
};

// Builds the snapshot of the running server's sessions under the session
// table's mutex and writes it after releasing it.
int16_t SendStatusSnapshot(CCONNECTION& client);

}  // namespace ZorvikCore::ZorvikServer
