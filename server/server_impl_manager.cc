/*
 * Ties the server's lifetime to its implementation manager: the single instance starts the server
 * in its Init and stops it in its destructor, and the engine reaches it through the source
 * function registered here.
 */
#include "server/server_impl_manager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "foundation/failinfo.h"
#include "platform/singleton.h"
#include "server/server_start.h"
#include "server/string_table.h"

namespace ZorvikCore::ZorvikServer {

ZORVIKIMPLMANAGER* GetServerImplManager() {
  return platform::Singleton<ZORVIKIMPLMANAGER>::Get([] { return new ZORVIKIMPLMANAGER; });
}

void RegisterServerImplementation() {
  SetImplManagerSource([]() -> ZorvikCore::ZORVIKIMPLMANAGER* { return GetServerImplManager(); });
}

ZORVIKIMPLMANAGER::~ZORVIKIMPLMANAGER() {
  if (IsActive()) ServerStop();
  platform::Singleton<ZORVIKIMPLMANAGER>::Forget(this);
}

// The size is capped before the signed cast, so 40000 becomes 32767 instead of a negative
// capacity. A failed start is raised before the base Init runs, so the base takes no settings for
// a server that is not running.
void ZORVIKIMPLMANAGER::Init(uint32_t interface_version, uint32_t manager_version,
                             const char* app_name, uint16_t cache_size,
                             CSTANDARDPATHREGISTRY* registry) {
  SetCapacity(static_cast<int16_t>(std::min<uint16_t>(cache_size, INT16_MAX)));
  const int16_t started = ServerStart(app_name);
  if (started != 0) Raise(started);
  ZorvikCore::ZORVIKIMPLMANAGER::Init(interface_version, manager_version, app_name, cache_size,
                                      registry);
}

const char* ZORVIKIMPLMANAGER::GetDescription() {
  // The string is loaded once, even with concurrent callers, and the static buffer keeps the
  // returned pointer valid between calls.
  static std::once_flag loaded;
  static std::array<char, kAppNameSize + 1> text{};
  std::call_once(loaded, [] { LoadResString(kStringServerDescription, text.data(), kAppNameSize + 1); });
  return text.data();
}

ZorvikCore::ZORVIKIMPLFACTORY* ZORVIKIMPLMANAGER::GetFactory() { return GetServerFactory(); }

}  // namespace ZorvikCore::ZorvikServer
