// The connect request (code 1): it names the user and the workstation,
// fixes the client's protocol version and gives the session its identity.
#pragma once

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
class REQUESTFRAME;
struct CSESSION;

// The handler of code 1. The session keeps no version until a connect
// succeeds; a connect while a database is open may renew the names and the
// creator but not change the version (-2618).
void Connect(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);

// Gives the session its identity: the peer's user over the local socket;
// over TCP the settings' guest account (-4332 when it names none), with an
// empty user name shown as the guest name.
void IdentifyUser(CCONNECTION& connection, CSESSION& session);

}  // namespace ZorvikCore::ZorvikServer
