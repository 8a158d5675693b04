/*
 * Runs the server's threads from accepting a client to joining the thread that served it. A
 * listener waits on its endpoint, and CreateSession turns each pending client into a record, a
 * connection and a slot, then hands them to SESSIONTHREADS. The session thread serves requests
 * until a failure is raised, tears its session down and marks its list entry as ended. Ended
 * entries are joined by the listener before its next client, and the rest by the stop.
 */
#include "server/server_threads.h"

#include <algorithm>

#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "platform/last_error.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/event_log.h"
#include "server/receive_request.h"
#include "server/server_errors.h"
#include "server/server_state.h"
#include "server/session_teardown.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// Outcomes of requests that the client is told of and the log is not.
constexpr int16_t kExpectedFailures[] = {-2376, -2428, -2500, -2501, -2503, -2504, -2508,
                                         -2509, -2511, -2512, -2513, -2602, -2702, -2703};

bool IsExpectedFailure(int16_t code) {
  return std::find(std::begin(kExpectedFailures), std::end(kExpectedFailures), code) !=
         std::end(kExpectedFailures);
}

// An accept that failed for want of descriptors: the client stays pending.
bool IsShortOfDescriptors(int16_t code) {
  return code == SystemErrorCode(platform::kErrTooManyOpenFiles) ||
         code == static_cast<int16_t>(platform::kWsaTooManySockets);
}

void SignalStatus() {
  if (SERVERSTATE* state = GetServerState()) state->StatusChanged().Signal();
}

}  // namespace

// The thread captures a reference to its entry, which works because list nodes do not move when
// others are added, removed or spliced. The mutex is held throughout, so on failure the last entry
// is still the one added here.
int16_t SESSIONTHREADS::Start(CCONNECTION* connection, const REQUESTTABLE& table,
                              SERVEROBSERVER* observer) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_.emplace_back();
  CSESSION* session = GetConnectionSession(*connection);
  const uint32_t failed = entry.thread.Start([this, &entry, connection, &table, observer] {
    entry.go.Wait(-1);
    SessionThread(connection, table, observer);
    std::lock_guard done(mutex_);
    entry.ended = true;
  });
  if (failed) {
    entries_.pop_back();
    return SystemErrorCode(failed);
  }
  // The slot gets the handle before the go signal. After that signal the session thread may tear
  // the session down at any moment, so the session must not be read past it.
  if (SERVERSTATE* state = GetServerState())
    state->Sessions().SetThreadHandle(session->slot, entry.thread.NativeHandle());
  entry.go.Signal();
  return 0;
}

void SESSIONTHREADS::JoinEnded() {
  std::list<Entry> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      // Taken before the splice, which moves the node into the other list; advancing from it
      // afterwards would walk that list instead.
      auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), entries_, it);
      it = next;
    }
  }
  ended.clear();  // joins each
}

// The entries are swapped out so that the joins happen without the mutex. Each session thread
// locks it to set its ended flag, so joining while holding it would deadlock.
void SESSIONTHREADS::JoinAll() {
  std::list<Entry> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(entries_);
  }
  all.clear();
}

void ListenerThread(SERVERTHREADS& server, LISTENER& listener) {
  while (true) {
    const int16_t waited = WaitForClient(*listener.endpoint);
    // Checked before the wait's status: the stop signals this event and then disconnects the
    // endpoint, so a wait broken that way is not logged as an error.
    if (server.stopping.IsSet()) return;
    if (waited != 0) {
      ReportError(waited, nullptr);
      return;
    }
    server.sessions.JoinEnded();
    const int16_t created = CreateSession(server, *listener.endpoint);
    // The refused client is still pending, so the next wait would return at once and the loop
    // would spin. Waiting on the stop event lets a stop cut the pause short.
    if (IsShortOfDescriptors(created)) server.stopping.Wait(kAcceptPauseMs);
  }
}

int16_t CreateSession(SERVERTHREADS& server, CCONNECTION& listening) {
  CSESSION* session = nullptr;
  CCONNECTION* connection = nullptr;
  FAILINFO failure = CatchFailure([&] {
    session = new CSESSION;
    FailOSErr(NewConnection(&connection, listening.Kind()));
    SetConnectionSession(*connection, session);
    FailOSErr(AcceptClient(listening, *connection));
    FailOSErr(AllocSlot(connection, &session->slot));
    // Told before the thread starts, since afterwards the session may already be ending.
    if (server.observer) server.observer->SessionCreated(*session);
    FailOSErr(server.sessions.Start(connection, *server.table, server.observer));
  });
  const int16_t code = failure.GetMsg() ? failure.GetMsg() : failure.GetErreur();
  if (code == 0) return 0;
  if (code == kErrNoSlot && server.observer) server.observer->ClientRefused();
  ReportError(code, nullptr);
  // With a connection, the teardown covers the session attached to it. Without one, only the
  // record can exist, and deleting null is harmless.
  if (connection) {
    TeardownSession(connection);
  } else {
    delete session;
  }
  return code;
}

void SessionThread(CCONNECTION* connection, const REQUESTTABLE& table, SERVEROBSERVER* observer) {
  CSESSION& session = *GetConnectionSession(*connection);
  SERVERSTATE* state = GetServerState();
  // Blocks while all 256 admissions are held, so a client beyond them is accepted but not served
  // until another session ends.
  state->Admissions().Wait(-1);
  state->Sessions().StoreCurrentThreadId(session.slot);
  int16_t end_kind = kEndNone;
  int16_t end_code = 0;
  while (true) {
    int16_t code = 0;
    try {
      const int16_t status = ReceiveRequest(*connection, session, &code, &end_kind, table);
      if (observer) observer->RequestServed(status);
      if (status < 0 && !IsExpectedFailure(status)) ReportError(status, &session);
      if (status >= 0 && code == kRequestConnect) LogConnection(session);
      if (status >= 0 && code == kRequestOpen) {
        LogOpening(session);
        SignalStatus();
      }
    } catch (const FAILINFO& e) {
      // Only a broken connection ends the loop.
      end_code = e.GetMsg() ? e.GetMsg() : e.GetErreur();
      break;
    }
  }
  // Logged before the teardown because both log calls read the session.
  if (end_kind == kEndDisconnected) {
    LogDisconnection(session);
  } else {
    LogCrash(session);
  }
  // The status event follows the teardown, so the snapshot it asks for comes after the session's
  // end. The state pointer is still good here because the stop joins the session threads before it
  // frees the state.
  TeardownSession(connection);
  SignalStatus();
  state->Admissions().Signal();
  if (observer) observer->SessionEnded(end_code, end_kind);
}

}  // namespace ZorvikCore::ZorvikServer
