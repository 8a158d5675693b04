// User, message and description requests. They work on the session table
// and the notice queue, never on the engine's user and message operations.
// Whatever reads or writes another session's fields does so under the
// global mutex, among the sessions attached to the asker's database, so
// that no session is read while its close frees it; the registrations move
// under it too, as posting reads them there.
#include "server/user_requests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/base_manager.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/server_state.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/lock_requests.h"
#include "server/queued_message.h"
#include "server/server_errors.h"
#include "server/session_table.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr size_t kDescriptionSize = 256;
constexpr size_t kListedSessions = 64;
constexpr int16_t kNoMessage = 1;
constexpr size_t kTextAt = 6;  // the text of a message request

std::span<const uint8_t> Bytes(const char* text, size_t size) {
  return {reinterpret_cast<const uint8_t*>(text), size};
}

// Drops every queued notice of the target (-2 users, -3 messages) the
// session has not read.
void DropNotices(CZVSERVER& db, CSESSION& session, int16_t filter) {
  QUEUEDMESSAGE notice;
  while (db.FetchMessage(session, &notice, filter, nullptr) == 1) {
  }
}

// Codes 58 and 60: one registration more.
void Register(CCONNECTION& connection, CSESSION& session, int16_t code, uint32_t CSESSION::*count) {
  ServerOf(session);
  {
    GlobalHold global;
    ++(session.*count);
  }
  SendStatus(connection, code);
}

// Codes 59 and 61: one less; at none, the notices of the target still
// queued for the session go, and for messages the waiting messages too.
void Unregister(CCONNECTION& connection, CSESSION& session, int16_t code, uint32_t CSESSION::*count,
                int16_t target) {
  CZVSERVER& db = ServerOf(session);
  {
    GlobalHold global;
    uint32_t& n = session.*count;
    if (n > 0 && --n == 0) {
      if (target == kTargetMessages) session.mailbox_count = 0;
      DropNotices(db, session, target);
    }
  }
  SendStatus(connection, code);
}

}  // namespace

void ServerDescriptionHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  ZORVIKMANAGER* manager = GetBaseManager();
  if (!manager) Raise(kErrNoImplementation);
  const uint16_t type = db.GetImplManager()->GetType();
  std::array<char, kDescriptionSize> text{};
  // The lowest matching manager stands.
  for (int16_t n = static_cast<int16_t>(manager->GetImplManagerNb() - 1); n >= 0; --n) {
    if (manager->GetImplTypeInd(n) != type) continue;
    const char* description = manager->GetImplDescription(n);
    text.fill('\0');
    if (description) std::strncpy(text.data(), description, text.size() - 1);
  }
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr, {Bytes(text.data(), text.size())});
}

void RegisterUsersHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  Register(connection, session, request.Code(), &CSESSION::user_notice_registrations);
}

void UnregisterUsersHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  Unregister(connection, session, request.Code(), &CSESSION::user_notice_registrations, kTargetUsers);
}

void RegisterMessagesHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  Register(connection, session, request.Code(), &CSESSION::message_registrations);
}

void UnregisterMessagesHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  Unregister(connection, session, request.Code(), &CSESSION::message_registrations, kTargetMessages);
}

void SendMessageHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const std::span<const uint8_t> tail = RequestTailBytes(request, kTextAt);
  const size_t length = strnlen(reinterpret_cast<const char*>(tail.data()), tail.size());
  // A mailbox slot holds 255 characters and the zero: a longer text is
  // refused rather than cut.
  if (length >= kMessageTextSize) Raise(kErrBadRequest);
  QUEUEDMESSAGE notice;
  bool posted = false;
  {
    GlobalHold global;
    CSESSION& target = SessionOfDatabase(db, RequestI16(request, 4));
    if (target.mailbox_count >= kMailboxSize) Raise(kErrMailboxFull);
    if (target.message_registrations > 0) {
      MAILBOXMESSAGE& m = target.mailbox[target.mailbox_count];
      m.sender = session.slot;
      m.text.fill('\0');
      std::memcpy(m.text.data(), tail.data(), length);
      ++target.mailbox_count;
      db.PostTextMessageNotice(session, static_cast<int16_t>(target.slot), notice);
      posted = notice.recipients != 0;
    }
  }
  if (posted) db.WakeOldAdspClients(notice);
  SendStatus(connection, request.Code());
}

void ReceiveMessageHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ServerOf(session);
  REPLY reply(request.Code(), 8);
  MAILBOXMESSAGE m;
  {
    GlobalHold global;
    if (session.mailbox_count == 0) {
      reply.SetStatus(kNoMessage);
    } else {
      m = session.mailbox[0];
      std::move(session.mailbox.begin() + 1, session.mailbox.begin() + session.mailbox_count, session.mailbox.begin());
      --session.mailbox_count;
      session.mailbox[session.mailbox_count] = MAILBOXMESSAGE{};
    }
  }
  reply.PutU16(6, m.sender);
  reply.Send(connection, &kCvtReplyWord6, {Bytes(m.text.data(), m.text.size())});
}

void UserNameHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  std::array<char, kSessionNameSize> name{};
  {
    GlobalHold global;
    name = SessionOfDatabase(db, RequestI16(request, 4)).user_name;
  }
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr, {Bytes(name.data(), name.size())});
}

void ConnectedUsersHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  std::vector<uint16_t> slots;
  {
    GlobalHold global;
    for (const CSESSION* s : db.AttachedSessions()) slots.push_back(s->slot);
  }
  // In slot order, the lowest 64.
  std::sort(slots.begin(), slots.end());
  if (slots.size() > kListedSessions) slots.resize(kListedSessions);
  REPLY reply(request.Code(), 8 + 2 * kListedSessions);
  reply.PutU16(6, static_cast<uint16_t>(slots.size()));
  for (size_t i = 0; i < slots.size(); ++i) reply.PutU16(8 + 2 * i, slots[i]);
  reply.Send(connection, &kCvtUserConnectedReply);
}

void UserDescHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  std::array<char, kSessionNameSize> station{};
  uint16_t waiting = 0;
  {
    GlobalHold global;
    const CSESSION& target = SessionOfDatabase(db, RequestI16(request, 4));
    station = target.station_name;
    if (SERVERSTATE* state = GetServerState())
      waiting = state->Sessions().State(target.slot) == kSlotWaiting ? 1 : 0;
  }
  REPLY reply(request.Code(), 6 + kSessionNameSize + 2);
  reply.PutBytes(6, Bytes(station.data(), station.size()));
  reply.PutU16(6 + kSessionNameSize, waiting);
  reply.Send(connection, &kCvtUserDescReply);
}

namespace {

using IndexQuestion = int16_t (CZORVIK::*)(int16_t index, uint32_t record);

// Both read the index tree as the record reads do, under the database lock
// 0; code 68 also builds the record's key, under file lock 0 on its file
// so that no session rewrites the record meanwhile.
void AskIndex(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request, IndexQuestion question,
              bool with_file_lock) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  const uint32_t record = RequestU32(request, 6);
  std::optional<FileLockGuard> file;
  if (with_file_lock) file.emplace(session, db.GetIndexFile(index), kLockShared);
  BaseLockGuard base(session, kLockShared);
  const int16_t answer = (static_cast<CZORVIK&>(db).*question)(index, record);
  base.Release();
  SendWord(connection, request.Code(), static_cast<uint16_t>(answer));
}

}  // namespace

void RecInIndexHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  AskIndex(connection, session, request, &CZORVIK::IsRecInIndex, false);
}

void RecIndexModifiedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  AskIndex(connection, session, request, &CZORVIK::IsRecIndexModified, true);
}

}  // namespace ZorvikCore::ZorvikServer
