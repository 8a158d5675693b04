#include "server/server_start.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/event_log.h"
#include "server/server_errors.h"
#include "server/server_state.h"
#include "server/server_threads.h"
#include "server/status_pipe.h"

namespace ZorvikCore::ZorvikServer {
namespace {

enum : size_t { kPipeListener = 0, kAdspListener = 1, kTcpListener = 2, kListenerCount = 3 };

// Everything the running server owns; made by the start, freed by the stop.
struct SERVERRUNTIME {
  std::unique_ptr<SERVERSTATE> state;
  ENDPOINTADDRESS address;
  std::array<LISTENER, kListenerCount> listeners;
  STATUSPIPE status;
  SERVERTHREADS threads;
  std::string pipe_path;
  uint16_t tcp_port = 0;
  int16_t adsp_status = 0;
};

std::mutex start_mutex;  // one start or stop at a time
std::optional<platform::SERVERSETTINGS> next_settings;
const REQUESTTABLE* next_table = nullptr;
SERVEROBSERVER* next_observer = nullptr;
std::unique_ptr<SERVERRUNTIME> running;

// The listening record of an endpoint: the application's name as its user,
// no station, no database, no identity.
CSESSION* ListeningRecord(const char* app_name) {
  auto* record = new CSESSION;
  std::strncpy(record->user_name.data(), app_name ? app_name : "", kSessionNameSize - 1);
  return record;
}

// Frees what StartListener made, in the reverse order.
void FreeListener(LISTENER& listener) {
  if (listener.slot != kNoListeningSlot) FreeSlot(listener.slot);
  listener.slot = kNoListeningSlot;
  CloseEndpoint(listener.endpoint);
  listener.endpoint = nullptr;
  delete listener.record;
  listener.record = nullptr;
}

// Creates the endpoint of a transport with its record and slot, and starts
// its listener; nothing is left of it on failure.
int16_t StartListener(SERVERRUNTIME& server, LISTENER& listener, ConnectionKind kind,
                      const char* app_name) {
  listener.record = ListeningRecord(app_name);
  int16_t status = CreateEndpoint(&listener.endpoint, server.address, kind);
  if (status == 0) {
    SetConnectionSession(*listener.endpoint, listener.record);
    status = AllocSlot(listener.endpoint, &listener.slot);
    if (status != 0) listener.slot = kNoListeningSlot;
  }
  if (status == 0) {
    listener.record->slot = listener.slot;
    const uint32_t failed =
        listener.thread.Start([&server, &listener] { ListenerThread(server.threads, listener); });
    if (failed) status = SystemErrorCode(failed);
  }
  if (status != 0) FreeListener(listener);
  return status;
}

int16_t StartPipeEndpoint(SERVERRUNTIME& server, const char* app_name) {
  LISTENER& pipe = server.listeners[kPipeListener];
  const int16_t status = StartListener(server, pipe, kPipeConnection, app_name);
  if (status == 0) {
    server.pipe_path = pipe.endpoint->SocketPath();
    LogNotice(kEventTypeInformation, "local: listening on " + server.pipe_path);
  }
  return status;
}

// There is no AppleTalk here: its endpoint fails and the server runs without.
int16_t StartAdspEndpoint(SERVERRUNTIME& server, const char* app_name) {
  return StartListener(server, server.listeners[kAdspListener], kAdspConnection, app_name);
}

// Its set-up runs once on a thread of its own, as each socket transport's.
void TcpSetupThread(SERVERRUNTIME& server, const char* app_name, int16_t* status) {
  *status = StartListener(server, server.listeners[kTcpListener], kTcpConnection, app_name);
}

int16_t StartTcpEndpoint(SERVERRUNTIME& server, const char* app_name) {
  int16_t status = 0;
  platform::THREAD setup;
  if (const uint32_t failed = setup.Start([&] { TcpSetupThread(server, app_name, &status); }))
    status = SystemErrorCode(failed);
  setup.Join();
  const std::string where = server.address.tcp_address + ":";
  if (status == 0) {
    server.tcp_port = server.listeners[kTcpListener].endpoint->Port();
    LogNotice(kEventTypeInformation, "tcp: listening on " + where + std::to_string(server.tcp_port));
  } else {
    LogNotice(kEventTypeWarning, "tcp: no endpoint on " + where +
                                     std::to_string(server.address.port) + " (code " +
                                     std::to_string(status) + ")");
    ReportError(status, nullptr);
  }
  return status;
}

// Stops accepting: every listener and the status thread end and are joined.
void StopListeners(SERVERRUNTIME& server) {
  server.threads.stopping.Signal();
  for (LISTENER& listener : server.listeners)
    if (listener.endpoint) DisconnectConnection(*listener.endpoint);
  for (LISTENER& listener : server.listeners) listener.thread.Join();
  server.status.Stop();
}

// Ends every session: each one's connection is shut down both ways under
// the table's mutex, then, with it released (their teardown takes it), each
// thread is joined once it has ended its request and closed its database.
void EndSessions(SERVERRUNTIME& server) {
  {
    SESSIONTABLE& table = server.state->Sessions();
    platform::CSYNCWAITER hold(table.Mutex(), 1);
    for (uint16_t slot = 0; slot < kSessionSlots; ++slot) {
      bool listening = false;
      for (const LISTENER& listener : server.listeners) listening |= listener.slot == slot;
      CCONNECTION* connection = table.Connection(slot);
      if (!listening && connection) DisconnectConnection(*connection);
    }
  }
  server.threads.sessions.JoinAll();
}

void FreeRuntime(SERVERRUNTIME& server) {
  for (LISTENER& listener : server.listeners) FreeListener(listener);
  server.state.reset();
}

// The data root of the built-in settings is made when missing; folders a
// settings file names must exist.
void MakeDefaultDataRoot(const platform::SERVERSETTINGS& settings) {
  if (!settings.source.empty()) return;
  for (const std::string& root : settings.data_roots) mkdir(root.c_str(), 0750);
}

}  // namespace

void SetServerSettings(platform::SERVERSETTINGS settings) {
  std::lock_guard lock(start_mutex);
  next_settings = std::move(settings);
}

void SetServerRequestTable(const REQUESTTABLE* table) {
  std::lock_guard lock(start_mutex);
  next_table = table;
}

void SetServerObserver(SERVEROBSERVER* observer) {
  std::lock_guard lock(start_mutex);
  next_observer = observer;
}

int16_t ServerStart(const char* app_name) {
  std::lock_guard lock(start_mutex);
  if (running) return 0;
  auto server = std::make_unique<SERVERRUNTIME>();
  bool registered = false;
  FAILINFO failure = CatchFailure([&] {
    RegisterEventSource();
    registered = true;
    if (!next_settings) next_settings = platform::DefaultSettings();
    MakeDefaultDataRoot(*next_settings);
    server->state = std::make_unique<SERVERSTATE>(*next_settings);
    const platform::SERVERSETTINGS& settings = server->state->Settings();
    server->address = {kServerPipeName, settings.runtime_dir, settings.tcp_address,
                       settings.tcp_port};
    server->threads.table = next_table ? next_table : &RequestTable();
    server->threads.observer = next_observer;
    FailOSErr(StartPipeEndpoint(*server, app_name));
    server->adsp_status = StartAdspEndpoint(*server, app_name);
    StartTcpEndpoint(*server, app_name);
    LogServerStart();
    FailOSErr(server->status.Start(server->address));
  });
  const int16_t code = failure.GetErreur();
  if (code == 0) {
    running = std::move(server);
    return 0;
  }
  // What started is stopped and joined before the state under it goes.
  if (server->state) {
    StopListeners(*server);
    EndSessions(*server);
  }
  FreeRuntime(*server);
  if (registered) DeregisterEventSource();
  return code;
}

void ServerStop() {
  std::lock_guard lock(start_mutex);
  if (!running) return;
  SERVERRUNTIME& server = *running;
  FAILINFO failure = CatchFailure([&] {
    StopListeners(server);
    EndSessions(server);
    FreeRuntime(server);
  });
  if (failure.GetErreur()) ReportError(failure.GetMsg() ? failure.GetMsg() : failure.GetErreur(), nullptr);
  running.reset();
  LogServerStop();
  DeregisterEventSource();
}

std::string ServerPipePath() {
  std::lock_guard lock(start_mutex);
  return running ? running->pipe_path : std::string();
}

std::string ServerStatusPath() {
  std::lock_guard lock(start_mutex);
  return running ? running->status.SocketPath() : std::string();
}

uint16_t ServerTcpPort() {
  std::lock_guard lock(start_mutex);
  return running ? running->tcp_port : 0;
}

int16_t ServerAdspStatus() {
  std::lock_guard lock(start_mutex);
  return running ? running->adsp_status : 0;
}

}  // namespace ZorvikCore::ZorvikServer
