// The service module: the program's run as a service of the service
// manager. Here the "dispatcher" runs the service entry in the foreground,
// and one thread takes the stop signals as the stop and shutdown controls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/service_manager.h"
#include "platform/sync.h"
#include "server/kvcore_module.h"

namespace KVCore {

struct SERVICE_STATUS {
  uint32_t service_type = 0;
  uint32_t current_state = 0;
  uint32_t controls_accepted = 0;
  int32_t exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t checkpoint = 0;
  uint32_t wait_hint = 0;
};

inline constexpr uint32_t kOwnProcessService = 16;
inline constexpr uint32_t kAcceptStopAndShutdown = 5;

class CMODULESERVICE : public CMODULECONSOLE, public CMODULERES {
 public:
  ~CMODULESERVICE() override = default;

  // Reports stop-pending and signals the stop event when the module may stop.
  int RequestStop() override;
  void InitResources() override;
  // Runs ServiceMain on this thread while the control thread takes the
  // stop signals; returns once the service has stopped.
  void Dispatch() override;
  virtual int IsUnavailable() { return 0; }
  virtual const char* GetServiceName() = 0;
  virtual void OnServiceStart() {}
  virtual void OnServiceStop() {}
  // Nothing pauses here: no thread can be suspended, and no control asks it.
  virtual void OnServicePause() {}
  virtual void OnServiceContinue() {}
  virtual void OnControlStop() { RequestStop(); }
  virtual void OnControlInterrogate() {}
  virtual void OnControlShutdown() { RequestStop(); }

  void ServiceMain(int argc, char** argv);
  void ServiceCtrlHandler(uint32_t control);
  // Stores the state and tells the service manager; a report that fails
  // signals the stop event.
  bool ReportServiceStatus(uint32_t state, int32_t exit_code, uint32_t checkpoint,
                           uint32_t wait_hint);
  SERVICE_STATUS Status() const;

 protected:
  mutable std::mutex status_mutex_;
  // Held from a state's change to its notification, so that the service
  // manager hears the states in the order they were taken.
  std::mutex report_mutex_;
  std::condition_variable state_changed_;
  SERVICE_STATUS status_;
  bool status_handle_ = false;
  platform::CSYNCEVENT stop_event_{0, 0};
};

}  // namespace KVCore
