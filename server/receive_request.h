// The read loop's one step: read a request head and its payload, dispatch
// it, and answer a failure with its error frame.
#pragma once

#include <cstdint>

#include "server/request_table.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

// How a session ended.
enum : int16_t {
  kEndNone = 0,
  kEndDisconnected = 2,  // without an open database, or a pipe not connected
  kEndCrashed = 100,     // the connection broke with a database open
};

// Reads and runs one request: 0 when it succeeded, else the code its error
// frame reported. Raises only for a broken connection, with `end_kind` set.
int16_t ReceiveRequest(CCONNECTION& connection, CSESSION& session, int16_t* request_code,
                       int16_t* end_kind, const REQUESTTABLE& table = RequestTable());

}  // namespace ZorvikCore::ZorvikServer
