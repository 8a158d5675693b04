// The threads of the running server: one listener per transport, one
// session thread per client. A thread is never killed: the stop shuts the
// sockets down and joins every one.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "platform/sync.h"
#include "platform/thread.h"
#include "server/request_table.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

inline constexpr uint16_t kNoListeningSlot = 65535;
// How long a listener that could not take a client for want of descriptors
// waits before the next.
inline constexpr int32_t kAcceptPauseMs = 500;

// What a watcher of the running server (a test server) is told; the program
// has none.
class SERVEROBSERVER {
 public:
  virtual ~SERVEROBSERVER() = default;
  // A new session, before its thread serves it.
  virtual void SessionCreated(CSESSION&) {}
  // A client closed unanswered: no slot was free.
  virtual void ClientRefused() {}
  // What ReceiveRequest answered.
  virtual void RequestServed(int16_t) {}
  // A session that ended and was torn down: the code its last read raised
  // and its end kind.
  virtual void SessionEnded(int16_t, int16_t) {}
};

// One transport's listening endpoint with its session record and thread.
struct LISTENER {
  CCONNECTION* endpoint = nullptr;
  CSESSION* record = nullptr;
  uint16_t slot = kNoListeningSlot;
  platform::THREAD thread;
};

// The session threads, each joined once it has ended (by the listener
// before the next client) or by the stop.
class SESSIONTHREADS {
 public:
  SESSIONTHREADS() = default;
  SESSIONTHREADS(const SESSIONTHREADS&) = delete;
  SESSIONTHREADS& operator=(const SESSIONTHREADS&) = delete;

  // Starts SessionThread for the connection's session; its handle is in
  // its slot before it serves. 0 or -3000 minus the system error.
  int16_t Start(CCONNECTION* connection, const REQUESTTABLE& table, SERVEROBSERVER* observer);
  void JoinEnded();
  void JoinAll();

 private:
  // The thread is declared last so that it is joined before the event and
  // flag it uses are destroyed: a stop can end an entry whose thread has not
  // yet passed its wait.
  struct Entry {
    platform::CSYNCEVENT go{0, 1};
    bool ended = false;
    platform::THREAD thread;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};

// What the threads of the running server share.
struct SERVERTHREADS {
  const REQUESTTABLE* table = nullptr;
  SERVEROBSERVER* observer = nullptr;
  platform::CSYNCEVENT stopping{0, 1};
  SESSIONTHREADS sessions;
};

void ListenerThread(SERVERTHREADS& server, LISTENER& listener);
// Builds one session for a client pending on the listening endpoint and
// starts its thread; 0, or the failure (logged, everything freed).
int16_t CreateSession(SERVERTHREADS& server, CCONNECTION& listening);
// Serves one client until its connection breaks, then tears it down.
void SessionThread(CCONNECTION* connection, const REQUESTTABLE& table, SERVEROBSERVER* observer);

}  // namespace ZorvikCore::ZorvikServer
