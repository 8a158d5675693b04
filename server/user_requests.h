// The handlers of the user, message and description requests (codes 57 to
// 68): the server's description, registrations for user notices and text
// messages, messages between sessions of one database, the list and the
// description of those sessions, and two index questions.
#pragma once

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

void ServerDescriptionHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 57
void RegisterUsersHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 58
void UnregisterUsersHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);    // 59
void RegisterMessagesHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 60
void UnregisterMessagesHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request); // 61
void SendMessageHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 62
void ReceiveMessageHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 63
void UserNameHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);           // 64
void ConnectedUsersHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 65
void UserDescHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);           // 66
void RecInIndexHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);         // 67
void RecIndexModifiedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 68

}  // namespace ZorvikCore::ZorvikServer
