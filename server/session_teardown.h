// The end of a session: what it holds of its database is given back, and
// its connection, slot and record are freed.
#pragma once

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

// Ends the session of a connection that broke and frees the connection.
// Nothing of it is used afterwards.
void TeardownSession(CCONNECTION* connection);

}  // namespace ZorvikCore::ZorvikServer
