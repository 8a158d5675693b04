// Notices between the sessions of a database: posting one (39), fetching
// the next (40), the sequence (43), the registration of files (46, 47), and
// the cancel that arrives when no wait is in progress (42).
#include <cstring>

#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "server/base_handlers.h"
#include "server/client_versions.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/server_errors.h"
#include "server/server_state.h"
#include "server/wire_numbers.h"

namespace ZorvikCore::ZorvikServer {

namespace {

constexpr int16_t kNothingQueued = 1;

// Vrac events: their extra is the vrac's recorded length.
bool IsVracEvent(uint16_t kind) { return kind >= 7 && kind <= 9; }
// The server's own kinds: a client posting them would forge users joining
// and leaving, or a message that is not there.
bool IsServerKind(uint16_t kind) {
  return kind == kNoticeUserJoined || kind == kNoticeUserLeft || kind == kNoticeTextMessage;
}

// The notice of a code 39 request, in the layout of the client's class.
QUEUEDMESSAGE NoticeOf(CZVSERVER& db, const CSESSION& session, REQUESTFRAME& request) {
  const bool short_form = UsesShortForm(session.protocol_version);
  ConvertRequest(request, short_form ? kCvtNotifyRequestShort : kCvtNotifyRequest);
  QUEUEDMESSAGE notice;
  notice.target = RequestI16(request, 4);
  notice.kind = RequestU16(request, 6);
  notice.sender = session.slot;
  if (IsServerKind(notice.kind)) Raise(kErrUnavailable);
  if (short_form) {
    notice.value = RequestU32(request, 12);
    if (!IsVracEvent(notice.kind))
      StoreU32LE(notice.data.data(), static_cast<uint32_t>(static_cast<int32_t>(RequestI16(request, 8))));
  } else {
    notice.value = RequestU32(request, 44);
    std::memcpy(notice.data.data(), request.Bytes() + 10, notice.data.size());
    notice.extra = RequestU16(request, 8);
  }
  if (IsVracEvent(notice.kind)) {
    if (!db.IsValidPoubelle(notice.target)) Raise(kErrBadVracNumber);
    notice.extra = db.Pages()->GetVracLength(notice.target);
  }
  return notice;
}

// A file number of codes 46 and 47: the database's own files only, whose
// registration entries exist.
size_t RegisteredFile(const CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  const int16_t file = WireToHostNumber(session, RequestI16(request, 4));
  if (file < 0 || static_cast<size_t>(file) >= session.file_registrations.size()) Raise(kErrBadFileNumber);
  return static_cast<size_t>(file);
}

}  // namespace

void PostNoticeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  QUEUEDMESSAGE notice;
  {
    // Posts and the opens and closes of databases do not interleave.
    GlobalHold global;
    notice = NoticeOf(db, session, request);
    notice.recipients = static_cast<uint16_t>(db.SessionCount() > 0 ? db.SessionCount() - 1 : 0);
    db.PostMessage(session, notice, 0);
  }
  db.WakeOldAdspClients(notice);
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

void FetchNoticeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  QUEUEDMESSAGE notice;
  uint32_t cursor = 0;
  if (db.FetchMessage(session, &notice, -1, &cursor) == 0) Raise(kNothingQueued);
  if (UsesShortForm(session.protocol_version)) {
    REPLY reply(request.Code(), 22);
    reply.PutU16(6, static_cast<uint16_t>(notice.target));
    reply.PutU16(8, notice.kind);
    reply.PutU16(10, static_cast<uint16_t>(LoadU32LE(notice.data.data())));
    reply.PutU32(12, notice.value);
    reply.PutU16(16, notice.sender);
    reply.PutU32(18, cursor);
    reply.Send(connection, &kCvtPollReplyShort);
    return;
  }
  REPLY reply(request.Code(), 54);
  reply.PutU16(6, static_cast<uint16_t>(notice.target));
  reply.PutU16(8, notice.kind);
  for (size_t i = 0; i < notice.data.size(); i += 4) reply.PutU32(10 + i, LoadU32LE(notice.data.data() + i));
  reply.PutU16(42, notice.extra);
  reply.PutU32(44, notice.value);
  reply.PutU16(48, notice.sender);
  reply.PutU32(50, cursor);
  reply.Send(connection, &kCvtPollReply);
}

void CancelOutsideWaitHandler(CCONNECTION&, CSESSION&, REQUESTFRAME&) {}

void GetMessageSequenceHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  uint32_t sequence = 0;
  {
    QueueHold hold(db);
    sequence = db.MessageSequence();
  }
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, sequence);
  reply.Send(connection, &kCvtReplyLong6);
}

void RegisterFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  const size_t file = RegisteredFile(session, request);
  {
    // Posts of other sessions read the registrations under the queue's
    // mutex.
    QueueHold hold(db);
    uint32_t& count = session.file_registrations[file];
    if (count == UINT32_MAX) Raise(kErrLockCountFull);
    ++count;
  }
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

void UnregisterFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  const size_t file = RegisteredFile(session, request);
  {
    QueueHold hold(db);
    uint32_t& count = session.file_registrations[file];
    if (count != 0 && --count == 0) {
      // What is still queued for the session of that file is dropped.
      QUEUEDMESSAGE notice;
      while (db.FetchMessage(session, &notice, static_cast<int16_t>(file), nullptr) == 1) {
      }
    }
  }
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

}  // namespace ZorvikCore::ZorvikServer
