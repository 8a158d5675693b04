#include "server/ntserv_module.h"

#include <cstdlib>
#include <string>

#include "engine/base_manager.h"
#include "foundation/failinfo.h"
#include "platform/settings.h"
#include "server/event_log.h"
#include "server/server_impl_manager.h"
#include "server/server_start.h"

namespace ZorvikCore::ZorvikServer {
namespace {

std::atomic<CNTSERVMODULE*> module{nullptr};
std::atomic<uint32_t> module_once{KVCore::kOnceNotCreated};
std::atomic<uint32_t> base_manager_once{KVCore::kOnceNotCreated};

void DeleteModuleAtExit() { delete module.exchange(nullptr); }

void CreateModule() {
  module = new CNTSERVMODULE;
  std::atexit(&DeleteModuleAtExit);
}

}  // namespace

CNTSERVMODULE::CNTSERVMODULE() = default;

CNTSERVMODULE::~CNTSERVMODULE() {
  CNTSERVMODULE* self = this;
  module.compare_exchange_strong(self, nullptr);
}

CNTSERVMODULE* CNTSERVMODULE::Get() {
  KVCore::InitOnce(&CreateModule, module_once);
  return module.load();
}

void CNTSERVMODULE::DefineOptions() {
  options_.options.push_back({"--config", true, "the settings file (zorvik.conf)", false, {}});
}

void CNTSERVMODULE::OnServiceStart() {
  platform::SERVERSETTINGS settings;
  std::string problem;
  if (!platform::LoadSettings(OptionValue("--config"), &settings, &problem)) {
    LogNotice(kEventTypeError, problem);
    Raise(KVCore::kErrBadOption);
  }
  SetServerSettings(std::move(settings));
  RegisterServerImplementation();
  // The base manager is made once; a failed Init leaves it for the exit.
  KVCore::InitOnce([] { CreateBaseManager(); }, base_manager_once);
  ZORVIKMANAGER* manager = GetBaseManager();
  manager->RegisterImplManagers();
  manager->Init(kServerInterfaceVersion, kServiceName, 0, nullptr);
}

void CNTSERVMODULE::OnServiceStop() {
  // Every session ends, and closes what it has open, before the base manager
  // deletes the engine objects: a session thread still running would close a
  // database the manager has already freed.
  ServerStop();
  DestroyBaseManager();
}

int RunServerProgram(int argc, char** argv) {
  platform::BlockStopSignals();
  CNTSERVMODULE* program = CNTSERVMODULE::Get();
  return program->Run(argc, argv) == 0 ? 0 : 1;
}

}  // namespace ZorvikCore::ZorvikServer
