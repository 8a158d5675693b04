// Starting and stopping the server's threads and transports, which the
// server's implementation manager does in its Init and its destruction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/settings.h"
#include "server/request_table.h"

namespace ZorvikCore::ZorvikServer {

// What the next start serves with: the program's settings, and the request
// table (tests give one of their own). Until set: the built-in defaults and
// the server's table.
void SetServerSettings(platform::SERVERSETTINGS settings);
void SetServerRequestTable(const REQUESTTABLE* table);
class SERVEROBSERVER;
void SetServerObserver(SERVEROBSERVER* observer);

// 0 when the server runs, else the code of the first failure, with nothing
// left running. One start at a time.
int16_t ServerStart(const char* app_name);
// Stops accepting, ends every session (each ends its request and closes its
// database), joins every thread and frees the server's state.
void ServerStop();

// While the server runs: where it listens (empty, 0 for an endpoint that did
// not start).
std::string ServerPipePath();
std::string ServerStatusPath();
uint16_t ServerTcpPort();
// The status the AppleTalk endpoint's start answered (it has none here).
int16_t ServerAdspStatus();

}  // namespace ZorvikCore::ZorvikServer
