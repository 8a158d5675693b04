#include "server/receive_request.h"

#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/dispatcher.h"
#include "server/frame.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// What a failure reports: its second code, or its engine code when it has
// none (a body that found nothing raises (1, 0)).
int16_t ReportedCode(const FAILINFO& e) { return e.GetMsg() ? e.GetMsg() : e.GetErreur(); }

}  // namespace

int16_t ReceiveRequest(CCONNECTION& connection, CSESSION& session, int16_t* request_code,
                       int16_t* end_kind, const REQUESTTABLE& table) {
  *request_code = 0;
  *end_kind = kEndNone;
  FAILINFO failure = CatchFailure([&] {
    uint8_t wire[kFrameHeadSize];
    FailOSErr(ReadExact(connection, wire, sizeof wire));
    const FRAMEHEAD head = DecodeFrameHead(wire);
    *request_code = head.code;
    session.current_request_code = head.code;

    // The payload is read whole, whatever its code, so that the next head is
    // found; a negative length reads none.
    REQUESTFRAME request(head, 0);
    if (head.PayloadLength())
      FailOSErr(ReadExact(connection, request.Payload(), static_cast<int16_t>(head.PayloadLength())));
    // The reply leaves once the handler is done, in one send with any error
    // frame after it.
    HoldReplies(connection, true);
    FAILINFO inner = CatchFailure([&] { DispatchRequest(connection, session, request, table); });
    const int16_t code = ReportedCode(inner);
    if (code == 0) {
      HoldReplies(connection, false);
      FailOSErr(SendHeldReplies(connection));
      return;
    }
    // A peer that is gone gets no frame; a reply cut by the failure is not
    // sent in part before it.
    DiscardBuffered(connection);
    if (!IsBrokenConnection(code)) {
      SendErrorFrame(connection, head.code, code);
      HoldReplies(connection, false);
      FailOSErr(SendHeldReplies(connection));
    }
    throw inner;
  });
  HoldReplies(connection, false);
  const int16_t code = ReportedCode(failure);
  if (IsBrokenConnection(code)) {
    *end_kind = session.database && code != kErrPipeNotConnected ? kEndCrashed : kEndDisconnected;
    throw failure;
  }
  return code;
}

}  // namespace ZorvikCore::ZorvikServer
