#include "server/dispatcher.h"

#include "engine/czorvik.h"
#include "engine/group_commit.h"
#include "foundation/failinfo.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// Leaves the bracket of the database the session holds after the handler,
// whether it was there before or the handler has just opened it. A close
// that detached the session leaves the bracket itself.
class CallBracket {
 public:
  explicit CallBracket(CSESSION& session) : session_(session) {
    if (session_.database) session_.database->EnterCall();
  }
  ~CallBracket() {
    if (session_.database) session_.database->LeaveCall();
  }
  CallBracket(const CallBracket&) = delete;
  CallBracket& operator=(const CallBracket&) = delete;

 private:
  CSESSION& session_;
};

}  // namespace

void DispatchRequest(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request,
                     const REQUESTTABLE& table) {
  const REQUESTROW* row = FindRequest(table, request.Code());
  if (!row || !row->layout) Raise(kErrBadRequestCode);
  if (row->needs_connect && session.protocol_version == 0) Raise(kErrNotConnected);
  const REQUESTLAYOUT layout = row->layout(session.protocol_version, request.Bytes(), request.Size());
  if (!ValidateRequest(layout, request.Bytes(), request.Size()))
    Raise(kErrBadRequest);
  if (row->needs_database && !session.database) Raise(kErrNoDatabase);
  if (!row->handler) Raise(kErrBadRequestCode);
  request.ZeroFillTo(layout.end);
  // The changes the request makes wait for the log's flush after their
  // locks, together with other sessions' changes; the reply waits for it.
  GroupCommitScope durable;
  CallBracket bracket(session);
  row->handler(connection, session, request);
}

int16_t MapErrorCode(int16_t code) {
  switch (code) {
    case -3112:  // disk full
    case -3039:
      return kErrDiskFull;
    case -3019:  // write-protected
    case -3005:  // access denied
      return kErrAccessRefused;
    case -3014:  // out of memory
    case -3008:
      return kErrNoMemory;
    case -3004:  // too many open files
      return kErrTooManyFiles;
    case -3003:  // path or file not found
    case -3002:
      return kErrNoSuchFile;
    default:
      return code;
  }
}

void SendErrorFrame(CCONNECTION& connection, int16_t request_code, int16_t error) {
  uint8_t frame[kReplyHeadSize];
  EncodeReplyHead(frame, request_code, 2, MapErrorCode(error));
  FailOSErr(WriteBuffered(connection, frame, sizeof frame, true));
}

}  // namespace ZorvikCore::ZorvikServer
