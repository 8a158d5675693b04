#include "server/session_teardown.h"

#include <optional>

#include "foundation/guarded.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

bool CloseSessionDatabase(CSESSION& session) {
  CZORVIK* database = session.database;
  if (!database) return false;
  if (auto* server = dynamic_cast<CZVSERVER*>(database)) {
    CatchFailure([&] { server->CloseSessionObjects(session.slot); });
    SERVERSTATE* state = GetServerState();
    if (state) state->GlobalMutex().Wait(-1);
    server->DetachSession(session);
    server->SetSessionCount(static_cast<int16_t>(server->SessionCount() - 1));
    if (state) state->GlobalMutex().Signal();
  }
  session.database = nullptr;
  return false;
}

void TeardownSession(CCONNECTION* connection) {
  if (!connection) return;
  CSESSION* session = GetConnectionSession(*connection);
  if (session && session->database) {
    CZORVIK* database = session->database;
    // A database that is closing refuses the bracket; its close goes on.
    const bool entered = GuardedStatus([&] { database->EnterCall(); }) == 0;
    const bool gone = CloseSessionDatabase(*session);
    // The bracket is the database's while it outlives the session.
    if (entered && !gone) database->LeaveCall();
  }
  SERVERSTATE* state = GetServerState();
  std::optional<platform::CSYNCWAITER> hold;
  if (state) hold.emplace(state->Sessions().Mutex(), 1);
  const uint16_t slot = session ? session->slot : kNoSlot;
  SetConnectionSession(*connection, nullptr);
  FreeConnection(connection);
  if (slot != kNoSlot) FreeSlot(slot);
  if (session && session->reader.joinable()) session->reader.join();
  delete session;
}

}  // namespace ZorvikCore::ZorvikServer
