// The server's implementation manager (type 1): it starts and stops the
// server, and its factory makes the engine objects of the sessions.
#pragma once

#include <cstdint>

#include "engine/base_manager.h"
#include "engine/index_cache.h"

namespace ZorvikCore::ZorvikServer {

// Also the shared index-block cache of every engine object it makes.
class ZORVIKIMPLMANAGER : public ZorvikCore::ZORVIKIMPLMANAGER, public ZorvikFile::CINDEXCACHE {
 public:
  ZORVIKIMPLMANAGER() = default;
  // Stops the server when it was started.
  ~ZORVIKIMPLMANAGER() override;

  // Sizes the cache (0 gives 100), starts the server (its failure is
  // raised), then takes the settings.
  void Init(uint32_t interface_version, uint32_t manager_version, const char* app_name,
            uint16_t cache_size, CSTANDARDPATHREGISTRY* registry) override;
  // String 5010 of the server's string table.
  const char* GetDescription() override;
  const char* GetName() override { return "server"; }
  uint32_t GetVersion() override { return kServerVersion; }
  uint16_t GetType() override { return kServerImplType; }
  ZorvikCore::ZORVIKIMPLFACTORY* GetFactory() override;

  static constexpr uint32_t kServerVersion = 0x10000;
};

class ZORVIKIMPLFACTORY : public ZorvikCore::ZORVIKIMPLFACTORY {
 public:
  CZORVIK* CreateBase(uint16_t slot, ZORVIKNOTIFMANAGERINTF* notify) override;
};

// The server's implementation manager, made on first use.
ZORVIKIMPLMANAGER* GetServerImplManager();
// The server factory, made on first use and deleted at process exit.
ZORVIKIMPLFACTORY* GetServerFactory();
// Makes the server's manager the engine's type-1 implementation; called
// before the base manager registers its managers.
void RegisterServerImplementation();

}  // namespace ZorvikCore::ZorvikServer
