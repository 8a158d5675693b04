/*
 * Publishes the one server state through an atomic pointer, and forwards the slot functions to its
 * session table or answers with a fixed result when there is none.
 */
#include "server/server_state.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {

namespace {
std::atomic<SERVERSTATE*> current{nullptr};
}

SERVERSTATE::SERVERSTATE(platform::SERVERSETTINGS settings) : settings_(std::move(settings)) {
  // The exchange needs a variable because it writes the pointer it found there on failure. A
  // constructor that throws runs no destructor, so the existing state stays published.
  SERVERSTATE* none = nullptr;
  // Two at once would split the sessions over two tables.
  if (!current.compare_exchange_strong(none, this))
    throw std::logic_error("a server state exists already");
}

// Cleared before the members are destroyed, so later lookups get null.
SERVERSTATE::~SERVERSTATE() { current = nullptr; }

SERVERSTATE* GetServerState() { return current.load(); }

int16_t AllocSlot(CCONNECTION* connection, uint16_t* slot) {
  SERVERSTATE* state = GetServerState();
  return state ? state->Sessions().AllocSlot(connection, slot) : kErrNoSlot;
}

int16_t FreeSlot(uint16_t slot) {
  SERVERSTATE* state = GetServerState();
  return state ? state->Sessions().FreeSlot(slot) : kErrBadParameter;
}

CSESSION* GetSession(uint16_t slot) {
  SERVERSTATE* state = GetServerState();
  return state ? state->Sessions().GetSession(slot) : nullptr;
}

}  // namespace ZorvikCore::ZorvikServer
