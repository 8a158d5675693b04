/*
 * Runs the module as a service on two threads. Dispatch starts the control thread and then stays
 * in ServiceMain, which starts the service, waits on the stop event and stops it. Controls reach
 * ServiceCtrlHandler on the other thread, where a stop or shutdown by default leads to
 * RequestStop, which signals that event. Both threads report through ReportServiceStatus, and the
 * handler waits on the status stored there before it takes a control during a start.
 */
#include "server/kvcore_service.h"

#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/event_log.h"

namespace KVCore {

using ZorvikCore::ZorvikServer::ReportError;

void CMODULESERVICE::InitResources() {
  // Comes first, so that OnResourcesInit already finds the handle registered.
  RegisterModule(kProgramModule);
  CMODULECONSOLE::InitResources();
}

int CMODULESERVICE::RequestStop() {
  if (!CanStop()) return 0;
  // Reported before the signal: the other way round, ServiceMain could report stopped first and
  // stop-pending would follow it.
  ReportServiceStatus(platform::kServiceStopPending, 0, 1, 3000);
  stop_event_.Signal();
  return 1;
}

void CMODULESERVICE::Dispatch() {
  platform::CONTROLTHREAD controls;
  if (uint32_t failed = controls.Start([this](platform::ServiceControl c) { ServiceCtrlHandler(c); }))
    Raise(SystemErrorCode(failed));
  ServiceMain(argc_, argv_);
  controls.Stop();
}

void CMODULESERVICE::ServiceMain(int, char**) {
  // True from the return of OnServiceStart until OnServiceStop has returned, so a start that fails
  // is not followed by a stop.
  bool started = false;
  FAILINFO failure = CatchFailure([&] {
    {
      std::lock_guard lock(status_mutex_);
      status_handle_ = true;
      status_.service_type = kOwnProcessService;
      status_.service_exit_code = 0;
    }
    ReportServiceStatus(platform::kServiceStartPending, 0, 1, 3000);
    ReportServiceStatus(platform::kServiceStartPending, 0, 2, 10000);
    OnServiceStart();
    started = true;
    ReportServiceStatus(platform::kServiceRunning, 0, 0, 0);
    stop_event_.Wait(-1);
    OnServiceStop();
    started = false;
    ReportServiceStatus(platform::kServiceStopped, 0, 0, 0);
  });
  if (failure.GetErreur() == 0) return;
  const int16_t code = failure.GetMsg() ? failure.GetMsg() : failure.GetErreur();
  ReportError(code, nullptr);
  if (started) OnServiceStop();
  // A code of -2725 is reported as -3000 + 2725 = -275.
  if (status_handle_) ReportServiceStatus(platform::kServiceStopped, -3000 - code, 0, 0);
  // A failed start ends the process with a failure.
  SetProcessExitCode(code);
}

bool CMODULESERVICE::ReportServiceStatus(uint32_t state, int32_t exit_code, uint32_t checkpoint,
                                         uint32_t wait_hint) {
  std::lock_guard report(report_mutex_);
  {
    std::lock_guard lock(status_mutex_);
    // Stopped has a nonzero value here too, so a control that waited through a failed start wakes,
    // finds the state stopped and returns.
    status_.controls_accepted = state == platform::kServiceStartPending ? 0 : kAcceptStopAndShutdown;
    status_.current_state = state;
    status_.exit_code = exit_code;
    status_.checkpoint = checkpoint;
    status_.wait_hint = wait_hint;
  }
  state_changed_.notify_all();
  // Only the state is passed on; the exit code, checkpoint and hint stay in status_ for Status().
  const bool told = platform::NotifyServiceState(static_cast<platform::ServiceState>(state));
  if (!told) stop_event_.Signal();
  return told;
}

SERVICE_STATUS CMODULESERVICE::Status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void CMODULESERVICE::ServiceCtrlHandler(uint32_t control) {
  CatchFailure([&] {
    // No control is taken while the service starts: a stop waits for the
    // start to end.
    uint32_t state;
    {
      std::unique_lock lock(status_mutex_);
      state_changed_.wait(lock, [&] { return status_.controls_accepted != 0 || !status_handle_; });
      // Copied, because the lock must be free below: the hooks report through ReportServiceStatus,
      // which locks status_mutex_ again.
      state = status_.current_state;
    }
    if (state == platform::kServiceStopped) return;
    switch (control) {
      case platform::kControlStop:
        OnControlStop();
        break;
      case platform::kControlShutdown:
        OnControlShutdown();
        break;
      case platform::kControlPause:
        if (state == platform::kServiceRunning) {
          OnServicePause();
          ReportServiceStatus(platform::kServicePaused, 0, 0, 0);
        } else {
          ReportServiceStatus(platform::kServiceRunning, 0, 0, 0);
        }
        break;
      case platform::kControlContinue:
        if (state == platform::kServicePaused) OnServiceContinue();
        ReportServiceStatus(platform::kServiceRunning, 0, 0, 0);
        break;
      case platform::kControlInterrogate:
        OnControlInterrogate();
        ReportServiceStatus(platform::kServiceRunning, 0, 0, 0);
        break;
      default:
        ReportServiceStatus(platform::kServiceRunning, 0, 0, 0);
        break;
    }
  });
}

}  // namespace KVCore
