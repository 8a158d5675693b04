// Starting and stopping the server's threads and transports, which the
// server's implementation manager does in its Init and its destruction.
#pragma once

#include <cstdint>

namespace ZorvikCore::ZorvikServer {

// 0 when the server runs, else the code of the first failure.
int16_t ServerStart(const char* app_name);
void ServerStop();

}  // namespace ZorvikCore::ZorvikServer
