#include "engine/czvlocal.h"
#include "platform/singleton.h"
#include "server/server_impl_manager.h"

namespace ZorvikCore::ZorvikServer {

ZORVIKIMPLFACTORY* GetServerFactory() {
  return platform::Singleton<ZORVIKIMPLFACTORY>::Get([] { return new ZORVIKIMPLFACTORY; });
}

// The local engine until the server's own engine object exists, on the
// shared cache.
CZORVIK* ZORVIKIMPLFACTORY::CreateBase(uint16_t slot, ZORVIKNOTIFMANAGERINTF* notify) {
  ZorvikFile::CINDEXCACHE* cache = GetServerImplManager();
  return new ZorvikFile::CZVLOCAL(slot, notify, cache);
}

}  // namespace ZorvikCore::ZorvikServer
