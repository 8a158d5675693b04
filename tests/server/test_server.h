// A server for protocol tests: it writes a zorvik.conf in a scratch folder
// (runtime folder there, TCP on 127.0.0.1 with a free port), makes the
// server's state, listens on the local socket and on TCP (each endpoint
// takes a session slot), and serves each client that gets a slot on a
// thread of its own through ReceiveRequest until its connection breaks; a
// client that gets none is closed unanswered. Databases open through a base
// manager of its own (made when none exists) whose type-1 manager makes
// server engine objects and starts nothing. Only one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings.h"
#include "server/request_table.h"

namespace ZorvikCore::ZorvikServer {
class CCONNECTION;
class SERVERSTATE;
struct CSESSION;
}  // namespace ZorvikCore::ZorvikServer

namespace zvtest {

class TestServer {
 public:
  using CSESSION = ZorvikCore::ZorvikServer::CSESSION;
  using CCONNECTION = ZorvikCore::ZorvikServer::CCONNECTION;
  struct Options {
    const ZorvikCore::ZorvikServer::REQUESTTABLE* table = nullptr;  // null: the server's own
    std::function<void(CSESSION&)> prepare;  // run on each new session before it is served
    std::string guest_user;                  // empty: the default
    uint32_t max_base_size = 0;              // 0: the default
    std::string data_roots;                  // empty: the scratch folder's "data"
    std::string more_settings;               // sections written after [server]
  };
  // How a session ended: the code its last read raised and its end kind.
  struct End {
    int16_t code;
    int16_t kind;
  };

  explicit TestServer(const std::string& scratch);
  TestServer(const std::string& scratch, Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const std::string& PipePath() const { return pipe_path_; }
  uint16_t Port() const { return port_; }
  const platform::SERVERSETTINGS& Settings() const { return settings_; }
  ZorvikCore::ZorvikServer::SERVERSTATE& State() { return *state_; }
  // Clients refused for want of a slot.
  size_t Refused();
  // The status of the AppleTalk endpoint's creation.
  int16_t AdspStatus() const { return adsp_status_; }
  // The statuses ReceiveRequest answered, in order, over every session.
  std::vector<int16_t> Statuses();
  // Waits until `count` sessions have ended; false when they do not in time.
  bool WaitForEnds(size_t count, std::vector<End>* ends = nullptr, int timeout_ms = 5000);
  // Disconnects every client and listener and joins every thread.
  void Stop();

 private:
  void Listen(CCONNECTION* listening);
  void Serve(CCONNECTION* connection, CSESSION* session);

  // Outlives every thread and endpoint.
  std::unique_ptr<ZorvikCore::ZorvikServer::SERVERSTATE> state_;
  Options options_;
  platform::SERVERSETTINGS settings_;
  std::string pipe_path_;
  uint16_t port_ = 0;
  int16_t adsp_status_ = 0;
  std::vector<CCONNECTION*> endpoints_;
  std::vector<uint16_t> endpoint_slots_;
  size_t refused_ = 0;
  std::vector<std::thread> listeners_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CCONNECTION*> clients_;
  std::vector<std::thread> sessions_;
  std::vector<int16_t> statuses_;
  std::vector<End> ends_;
  bool stopped_ = false;
  bool own_base_manager_ = false;
};

}  // namespace zvtest
