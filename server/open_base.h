// The open and close of a database for a session (codes 3 and 4), and the
// close at the end of a session. Sessions on one file share one engine
// object, which the base manager makes at the first open and deletes at the
// last close.
#pragma once

#include <cstdint>

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

inline constexpr uint32_t kSessionGrowthSize = 102400;

// Code 3: maps and checks the path, attaches the session to the database
// (opened when no session has it) and replies with its description in the
// layout of the session's version. A refusal opens and queues nothing.
void OpenBaseForSession(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);

// Code 4: CloseForSession, its status in the reply {4, 2, status}.
void CloseBaseHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);

// Detaches the session from its database: the user-left notice, its locks,
// registrations, unread notices and temporary objects go; the last session
// closes the database. `in_call` says whether the caller entered the
// database's call bracket, which the close leaves while the database
// outlives the session. 0 without a database; a failure answers its code
// and the session is detached all the same.
int16_t CloseForSession(CSESSION& session, bool in_call = true);

}  // namespace ZorvikCore::ZorvikServer
