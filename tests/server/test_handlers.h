// A request table for protocol tests: the server's own, with handlers of
// the tests' own on a few codes, since the real handlers come with their
// requests.
//   65 replies with what the session knows of its client: user name and
//      station name (34 bytes each), u32 uid, u32 gid, u32 creator, u32
//      protocol version, u16 slot
//   16 (needs a database) replies {16, 4, 0, the database's busy count}
//   17 raises the u32 at 4 as (high half, low half)
//   49 (needs a database) begins a reply, then raises -2411
//   50 replies with a frame of the u32 at 4 bytes in all, in pieces of 1000
#pragma once

#include "server/request_table.h"

namespace zvtest {

inline constexpr size_t kWhoAmISize = 86;

const ZorvikCore::ZorvikServer::REQUESTTABLE& TestRequestTable();

// The database-level lock has no request of its own (handlers take it around
// their engine calls); tests take it by code 100, which the server refuses:
// {u16 1 lock or 0 unlock, u16 mode}, answered {100, 2, 0} or the error.
inline constexpr int16_t kBaseLockCode = 100;
void AddBaseLockRequest(ZorvikCore::ZorvikServer::REQUESTTABLE& table);

// The payload of the long reply of code 50: byte i of the frame is i * 13.
inline uint8_t LongReplyByte(size_t i) { return static_cast<uint8_t>(i * 13); }

}  // namespace zvtest
