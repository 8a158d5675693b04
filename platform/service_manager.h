// What stands in for the service control manager: the program runs in the
// foreground, SIGTERM and SIGINT are its stop and shutdown controls, and its
// state is told to the service manager (systemd) where NOTIFY_SOCKET is set.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>

#include "platform/thread.h"

namespace platform {

enum ServiceState : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServicePaused = 7,
};

enum ServiceControl : uint32_t {
  kControlStop = 1,
  kControlPause = 2,
  kControlContinue = 3,
  kControlInterrogate = 4,
  kControlShutdown = 5,
};

// Tells the service manager the state: running is "READY=1", stop-pending
// "STOPPING=1"; the others say nothing. True when nothing needs telling or
// the message went; false when NOTIFY_SOCKET names a socket that refused it.
bool NotifyServiceState(ServiceState state);

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts
// after, so that only the control thread takes them. Call first in main.
void BlockStopSignals();

// The thread that takes the stop signals: SIGTERM is the stop control,
// SIGINT shutdown; each is handed to `handler` on that thread.
class CONTROLTHREAD {
 public:
  CONTROLTHREAD() = default;
  ~CONTROLTHREAD() { Stop(); }
  CONTROLTHREAD(const CONTROLTHREAD&) = delete;
  CONTROLTHREAD& operator=(const CONTROLTHREAD&) = delete;

  // 0, or the Windows number of the failure.
  uint32_t Start(std::function<void(ServiceControl)> handler);
  // Ends the thread and joins it; controls that come later stay pending.
  void Stop();

 private:
  THREAD thread_;
  std::atomic<bool> done_{false};
};

}  // namespace platform
