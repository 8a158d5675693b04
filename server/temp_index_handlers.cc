// Entries added to a temporary index by the client, and the disposal of
// one. Only the session's own temporary indexes are reached: another
// session's number is refused before anything is read or changed.
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/index_handlers.h"

namespace ZorvikCore::ZorvikServer {

void AddIndexHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  // Entries of a permanent index are the record writes' alone.
  if (!CZORVIK::IsTempNumber(index)) Raise(kErrBadIndexNumber);
  const uint32_t record = RequestU32(request, 6);
  // No key: the engine builds it from the record as stored.
  const auto sent = RequestTailBytes(request, 10);
  const auto key = RequestKey(request, 10);
  // The engine reads the record (its header at least) while other sessions
  // may rewrite or delete it: the locks of a read.
  FileLockGuard file(session, db.GetIndexFile(index), kLockShared);
  BaseLockGuard base(session, kLockShared);
  db.AddIndex(index, record, nullptr, sent.empty() ? nullptr : key.data());
  base.Release();
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr);
}

void DisposeIndexHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  db.DisposeIndex(index);
  // A walk over it ends: a later index of the same number is not its.
  if (session.index_fill.walking && session.index_fill.index == index) session.index_fill = INDEXFILLSTATE{};
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr);
}

}  // namespace ZorvikCore::ZorvikServer
