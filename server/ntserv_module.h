// The server's own module: its service start creates and initialises the
// base manager, whose server implementation manager starts the server; its
// service stop destroys the base manager, which stops the server.
#pragma once

#include <atomic>
#include <cstdint>

#include "server/kvcore_service.h"

namespace ZorvikCore::ZorvikServer {

inline constexpr const char* kServiceName = "Korvel Serveur";
inline constexpr uint32_t kServerInterfaceVersion = 0x80000;

class CNTSERVMODULE : public KVCore::CMODULESERVICE {
 public:
  CNTSERVMODULE();
  ~CNTSERVMODULE() override;

  const char* GetServiceName() override { return kServiceName; }
  std::string GetModuleName() override { return "zorvik"; }
  // --config FILE: the settings file.
  void DefineOptions() override;
  // Reads the settings, then brings the base manager and the server up.
  void OnServiceStart() override;
  void OnServiceStop() override;

  static CNTSERVMODULE* Get();
};

// Makes the module (under InitOnce) and runs it: the program's entry.
int RunServerProgram(int argc, char** argv);

}  // namespace ZorvikCore::ZorvikServer
