// Runs one request: the checks every request passes, in order (a code with
// a handler, a connected session, a payload that holds its layout, an open
// database), then its handler inside the engine's call bracket.
#pragma once

#include <cstdint>

#include "server/frame.h"
#include "server/request_table.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

// Raises -2701 for a code without a handler, -2700 before a connect, -2619
// for a payload that breaks its layout, -2013 without an open database, and
// whatever the handler raises. The request buffer is zero-filled to its
// layout before the handler sees it.
void DispatchRequest(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request,
                     const REQUESTTABLE& table = RequestTable());

// The code an error frame reports for a failure: system failures of the disk,
// of access and of memory become the server's own codes.
int16_t MapErrorCode(int16_t code);

// Writes {code, 2, mapped error} as a whole message; raises when the write
// fails.
void SendErrorFrame(CCONNECTION& connection, int16_t request_code, int16_t error);

}  // namespace ZorvikCore::ZorvikServer
