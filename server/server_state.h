// What the whole server shares between its threads: the session table, the
// global mutex, the admission of session threads and the event that asks
// the status pipe for a new snapshot. One exists while the server runs; the
// server start makes it, and the test server in its place.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/settings.h"
#include "platform/sync.h"
#include "server/session_table.h"

namespace ZorvikCore::ZorvikServer {

inline constexpr int16_t kSessionAdmissions = 256;

class SERVERSTATE {
 public:
  // Becomes the process's server state; there is one at a time.
  explicit SERVERSTATE(platform::SERVERSETTINGS settings = {});
  ~SERVERSTATE();
  SERVERSTATE(const SERVERSTATE&) = delete;
  SERVERSTATE& operator=(const SERVERSTATE&) = delete;

  const platform::SERVERSETTINGS& Settings() const { return settings_; }
  SESSIONTABLE& Sessions() { return sessions_; }
  // Serialises the opening and closing of databases, the posting of
  // notices, exclusive sections, mode changes and messages between sessions.
  platform::CSYNCMUTEX& GlobalMutex() { return global_; }
  // One admission held by each session thread for its whole life.
  platform::CSYNCSEM& Admissions() { return admissions_; }
  // Set whenever the status pipe must send a new snapshot; it stays set
  // until the status thread takes it, so that a change made while a
  // snapshot is on its way brings another one after it.
  platform::CSYNCEVENT& StatusChanged() { return status_changed_; }

 private:
  const platform::SERVERSETTINGS settings_;
  SESSIONTABLE sessions_;
  platform::CSYNCMUTEX global_;
  platform::CSYNCSEM admissions_{kSessionAdmissions};
  platform::CSYNCEVENT status_changed_{0, 0};
};

// The running server's state, or null.
SERVERSTATE* GetServerState();

// The global mutex of the running server, when one runs, for a scope.
class GlobalHold {
 public:
  GlobalHold() {
    if (SERVERSTATE* state = GetServerState()) hold_.emplace(state->GlobalMutex(), 1);
  }
  void Release() { hold_.reset(); }

 private:
  std::optional<platform::CSYNCWAITER> hold_;
};

// The session table of the running server, under the names its callers use.
// Without a running server: no slot (31000), null, or -3087.
int16_t AllocSlot(CCONNECTION* connection, uint16_t* slot);
int16_t FreeSlot(uint16_t slot);
CSESSION* GetSession(uint16_t slot);

}  // namespace ZorvikCore::ZorvikServer
