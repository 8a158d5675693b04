/*
 * Gives back what a session holds of its database, then frees the connection, its slot and the
 * session record, under the session table's mutex when there is a server state.
 */
#include "server/session_teardown.h"

#include <optional>

#include "engine/czorvik.h"
#include "foundation/guarded.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/open_base.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

void TeardownSession(CCONNECTION* connection) {
  if (!connection) return;
  CSESSION* session = GetConnectionSession(*connection);
  if (session && session->database) {
    CZORVIK* database = session->database;
    // A database that is closing refuses the bracket; its close goes on.
    const bool entered = GuardedStatus([&] { database->EnterCall(); }) == 0;
    CloseForSession(*session, entered);
  }
  SERVERSTATE* state = GetServerState();
  std::optional<platform::CSYNCWAITER> hold;
  if (state) hold.emplace(state->Sessions().Mutex(), 1);
  // Copied first, since the slot is freed by number after the connection has been detached and
  // freed. A connection without a session gives kNoSlot, which skips that step.
  const uint16_t slot = session ? session->slot : kNoSlot;
  SetConnectionSession(*connection, nullptr);
  FreeConnection(connection);
  if (slot != kNoSlot) FreeSlot(slot);
  if (session && session->reader.joinable()) session->reader.join();
  delete session;
}

}  // namespace ZorvikCore::ZorvikServer
