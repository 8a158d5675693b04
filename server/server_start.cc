#include "server/server_start.h"

namespace ZorvikCore::ZorvikServer {

// Nothing runs yet: the threads and transports come with the server's start.
int16_t ServerStart(const char*) { return 0; }

void ServerStop() {}

}  // namespace ZorvikCore::ZorvikServer
