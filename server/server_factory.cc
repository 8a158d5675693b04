#include "platform/singleton.h"
#include "server/czvserver.h"
#include "server/server_impl_manager.h"

namespace ZorvikCore::ZorvikServer {

ZORVIKIMPLFACTORY* GetServerFactory() {
  return platform::Singleton<ZORVIKIMPLFACTORY>::Get([] { return new ZORVIKIMPLFACTORY; });
}

// One server engine object per open database, on the shared cache.
CZORVIK* ZORVIKIMPLFACTORY::CreateBase(uint16_t slot, ZORVIKNOTIFMANAGERINTF* notify) {
  return new CZVSERVER(slot, notify);
}

}  // namespace ZorvikCore::ZorvikServer
