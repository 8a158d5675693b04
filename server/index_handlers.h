// The handlers of vrac reads and writes (codes 5 and 6), of the entries and
// disposal of temporary indexes (26 and 27), and of the index fill (25 and
// 41), in which the server walks a range of an index and offers each record
// to the client, one request and reply at a time.
#pragma once

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

void ReadVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 5
void WriteVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 6
void StartIndexFillHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 25
void AddIndexHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 26
void DisposeIndexHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);    // 27
void IndexFillStepHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 41

}  // namespace ZorvikCore::ZorvikServer
