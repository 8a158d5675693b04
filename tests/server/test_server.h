// A server for protocol tests: it writes a zorvik.conf in a scratch folder
// (runtime folder there, TCP on 127.0.0.1 with a free port) and runs the
// server's own start: the local socket and TCP (each endpoint takes a
// session slot), a session thread per client that gets a slot until its
// connection breaks (one that gets none is closed unanswered), the status
// socket. It watches the sessions and keeps the event log in memory.
// Databases open through a base manager of its own (made when none exists)
// whose type-1 manager makes server engine objects and starts nothing. Only
// one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "server/event_log.h"
#include "server/request_table.h"
#include "server/server_threads.h"

namespace ZorvikCore::ZorvikServer {
class CCONNECTION;
class SERVERSTATE;
struct CSESSION;
}  // namespace ZorvikCore::ZorvikServer

namespace zvtest {

class TestServer : private ZorvikCore::ZorvikServer::SERVEROBSERVER {
 public:
  using CSESSION = ZorvikCore::ZorvikServer::CSESSION;
  using CCONNECTION = ZorvikCore::ZorvikServer::CCONNECTION;
  struct Options {
    const ZorvikCore::ZorvikServer::REQUESTTABLE* table = nullptr;  // null: the server's own
    std::function<void(CSESSION&)> prepare{};  // run on each new session before it is served
    std::string guest_user{};                // empty: the default
    uint32_t max_base_size = 0;              // 0: the default
    std::string data_roots{};                // empty: the scratch folder's "data"
    std::string more_settings{};             // sections written after [server]
  };
  // How a session ended: the code its last read raised and its end kind.
  struct End {
    int16_t code;
    int16_t kind;
  };

  explicit TestServer(const std::string& scratch);
  TestServer(const std::string& scratch, Options options);
  ~TestServer() override;
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const std::string& PipePath() const { return pipe_path_; }
  uint16_t Port() const { return port_; }
  const platform::SERVERSETTINGS& Settings() const { return settings_; }
  ZorvikCore::ZorvikServer::SERVERSTATE& State();
  // Clients refused for want of a slot.
  size_t Refused();
  // The status of the AppleTalk endpoint's creation.
  int16_t AdspStatus() const { return adsp_status_; }
  // The statuses ReceiveRequest answered, in order, over every session.
  std::vector<int16_t> Statuses();
  // Waits until `count` sessions have ended; false when they do not in time.
  bool WaitForEnds(size_t count, std::vector<End>* ends = nullptr, int timeout_ms = 5000);
  const std::string& StatusPath() const { return status_path_; }
  // The event log's entries so far.
  std::vector<ZorvikCore::ZorvikServer::EVENTENTRY> LogEntries() const { return log_.Entries(); }
  // Stops the server: every client and listener disconnected, every thread
  // joined.
  void Stop();

 private:
  void SessionCreated(CSESSION& session) override;
  void ClientRefused() override;
  void RequestServed(int16_t status) override;
  void SessionEnded(int16_t code, int16_t kind) override;

  Options options_;
  platform::SERVERSETTINGS settings_;
  ZorvikCore::ZorvikServer::MEMORYEVENTSINK log_;
  ZorvikCore::ZorvikServer::EVENTSINK* previous_sink_ = nullptr;
  bool sink_installed_ = false;
  std::string pipe_path_;
  std::string status_path_;
  uint16_t port_ = 0;
  int16_t adsp_status_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t refused_ = 0;
  std::vector<int16_t> statuses_;
  std::vector<End> ends_;
  bool running_ = false;
  bool own_base_manager_ = false;
};

}  // namespace zvtest
