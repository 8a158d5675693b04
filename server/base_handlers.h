// The handlers of the database's mode and exclusive section (codes 28, 29,
// 111, 112), notices (39, 40, 42, 43, 46, 47), temporary files and the tree
// check (44, 45, 48), the file length and growth size (49 to 51), record
// protection and auxiliary data (52 to 56), and the entries of temporary
// indexes (109, 110).
#pragma once

#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

// The signatures take references only, so these declarations are enough here; a source file that
// uses the members includes connection.h and csession.h itself.
class CCONNECTION;
struct CSESSION;

void SetBaseModeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 28
void GetUserCountHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 29
void PostNoticeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 39
void FetchNoticeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 40
void CancelOutsideWaitHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request); // 42
void GetMessageSequenceHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 43
void RegisterFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 46
void UnregisterFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);    // 47
void NewTempFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 44
void DisposeTempFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);   // 45
void WalkTreeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);          // 48
void GetBaseLenHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 49
// The session keeps the step exactly as sent. Zero switches automatic growth off for this session,
// since AutoGrowBase returns at once on it.
void SetGrowSizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 50
void GetGrowSizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);       // 51
// Both shared locks are given up before the reply is written.
void GetRecordProtHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 52
// The exclusive file lock comes before the test for other sessions' holds and lasts until the
// reply is written.
void SetRecordProtHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);     // 53
// A file number that is not permanent raises kErrBadFileNumber. The exclusive section ends before
// the reply goes out.
void SetAuxStructHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 54
// A nonzero word at offset 10 asks for the data, which follows the head only when the engine's
// status is 0.
void GetAuxDataHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 55
// Growth runs after the hold checks and before the shared database lock, because AutoGrowBase
// takes that lock exclusively itself. Without the data flag the engine gets a null pointer.
void SetAuxDataHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);        // 56
void UpdateIndexEntryHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 109
void DeleteIndexEntryHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);  // 110
void BeginExclusiveHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);    // 111
void EndExclusiveHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);      // 112

}  // namespace ZorvikCore::ZorvikServer
