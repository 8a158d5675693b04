// The end of a session: what it holds of its database is given back, and
// its connection, slot and record are freed.
#pragma once

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

// Ends the session's use of its database: its temporary objects go and it
// leaves the database's count of sessions. Answers whether the engine
// object went with it (never yet: deleting it is the base manager's, when
// the close of a database is served). The session keeps no database.
bool CloseSessionDatabase(CSESSION& session);

// Ends the session of a connection that broke and frees the connection.
// Nothing of it is used afterwards.
void TeardownSession(CCONNECTION* connection);

}  // namespace ZorvikCore::ZorvikServer
