// Vrac reads and writes for clients: opaque bytes of the length asked,
// serialised per database by its vrac input/output mutex. Another session's
// vrac lock refuses a write only; reads ignore it.
#include <span>
#include <vector>

#include "foundation/failinfo.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/index_handlers.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {

void ReadVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const auto vrac = static_cast<int16_t>(RequestU16(request, 4));
  const int16_t length = RequestI16(request, 6);
  // The validator refused negative lengths.
  std::vector<uint8_t> content(static_cast<size_t>(length), 0);
  VracIoGuard io(db);
  db.ReadVrac(vrac, length, content.data());
  io.Release();
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr, {content});
}

void WriteVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const auto vrac = static_cast<int16_t>(RequestU16(request, 4));
  const int16_t length = RequestI16(request, 6);
  // The validator made sure the content was received whole.
  const auto content = RequestTailBytes(request, 8).first(static_cast<size_t>(length));
  if (db.IsVracLockedByOther(session, vrac)) Raise(kErrVracLocked);
  VracIoGuard io(db);
  db.WriteVrac(vrac, length, content.data());
  io.Release();
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr);
}

}  // namespace ZorvikCore::ZorvikServer
