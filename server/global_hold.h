// The global mutex of the running server, held for a scope; nothing when no
// server runs (tests of one database object alone).
#pragma once

#include <optional>

#include "platform/sync.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

class GlobalHold {
 public:
  GlobalHold() {
    if (SERVERSTATE* state = GetServerState()) hold_.emplace(state->GlobalMutex(), 1);
  }
  void Release() { hold_.reset(); }

 private:
  std::optional<platform::CSYNCWAITER> hold_;
};

}  // namespace ZorvikCore::ZorvikServer
