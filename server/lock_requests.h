// The handlers of the lock requests (codes 30 to 38) and of the lock
// description of a session (69), and the lookup of a session by slot that
// the requests naming another session share.
#pragma once

#include <cstdint>

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
class CZVSERVER;
struct CSESSION;

void LockFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);         // 30
void UnlockFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 31
void LockRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 32
void UnlockRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 33
void LockVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);         // 34
void UnlockVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 35
void IsFileCountedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);    // 36
void IsFileModifiedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 37
void IsRecordLockedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 38
void FileLockDescHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 69

// Under the global mutex, which the caller holds until it is done with the
// answer: the session in `slot` (0 to 256) among those that have `database`
// open; -2710 otherwise. A close detaches its session under that mutex, so
// the answer lives while it is held.
CSESSION& SessionOfDatabase(CZVSERVER& database, int16_t slot);

}  // namespace ZorvikCore::ZorvikServer
