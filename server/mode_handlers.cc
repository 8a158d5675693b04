// The database's mode, its number of sessions and the exclusive section of
// a client: each one call and an answer without data.
#include "server/base_handlers.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

namespace {

void ReplyDone(CCONNECTION& connection, const REQUESTFRAME& request) {
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

}  // namespace

void SetBaseModeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  ServerOf(session).SetSessionBaseMode(session, RequestI16(request, 4));
  ReplyDone(connection, request);
}

void GetUserCountHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  int16_t count = 0;
  {
    // Opens and closes move it under the global mutex.
    GlobalHold global;
    count = db.SessionCount();
  }
  SendWord(connection, request.Code(), static_cast<uint16_t>(count));
}

void BeginExclusiveHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ServerOf(session).BeginExclusiveSection();
  ReplyDone(connection, request);
}

void EndExclusiveHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ServerOf(session).EndExclusiveSection();
  ReplyDone(connection, request);
}

}  // namespace ZorvikCore::ZorvikServer
