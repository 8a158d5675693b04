// The queue of notices of one database: posting with its recipient rules,
// fetching by cursor, and the purge of what every session has read.
#include <algorithm>

#include "server/client_versions.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {
namespace {

bool IsFileEvent(uint16_t kind) { return kind >= 4 && kind <= 6; }
bool IsUserNotice(uint16_t kind) { return kind == kNoticeUserJoined || kind == kNoticeUserLeft; }
// Clients of the first three versions register no files: every file event
// is theirs.
bool RegistersFiles(uint32_t version) { return version < 0x10000 || version > 0x10002; }

bool HasBit(const QUEUEDMESSAGE& m, uint16_t slot) {
  return slot < kRecipientSetSize * 8 && (m.recipient_set[slot / 8] >> (slot % 8) & 1) != 0;
}
void SetBit(QUEUEDMESSAGE& m, uint16_t slot) { m.recipient_set[slot / 8] |= uint8_t(1u << (slot % 8)); }
void ClearBit(QUEUEDMESSAGE& m, uint16_t slot) { m.recipient_set[slot / 8] &= uint8_t(~(1u << (slot % 8))); }

}  // namespace

void CZVSERVER::AttachSession(CSESSION& session) {
  if (std::find(attached_.begin(), attached_.end(), &session) == attached_.end())
    attached_.push_back(&session);
}

void CZVSERVER::DetachSession(CSESSION& session) {
  attached_.erase(std::remove(attached_.begin(), attached_.end(), &session), attached_.end());
}

bool CZVSERVER::IsFileRegistered(const CSESSION& session, int16_t file) const {
  if (file < 0 || file >= FileCount()) return true;
  const auto f = static_cast<size_t>(file);
  return f < session.file_registrations.size() && session.file_registrations[f] != 0;
}

void CZVSERVER::QueueMessage(const QUEUEDMESSAGE& notice) {
  ++message_sequence_;
  messages_.push_back(notice);
}

void CZVSERVER::GetQueuedMessage(size_t index, QUEUEDMESSAGE* out) const { *out = messages_.at(index); }

void CZVSERVER::PutQueuedMessage(size_t index, const QUEUEDMESSAGE& notice) { messages_.at(index) = notice; }

void CZVSERVER::PurgeMessages() {
  const auto unread = std::find_if(messages_.begin(), messages_.end(),
                                   [](const QUEUEDMESSAGE& m) { return m.recipients != 0; });
  // With nothing unread, all but the last go; the last keeps the count of
  // the sequence anchored. Before the first unread one, all but the one
  // just before it.
  if (unread == messages_.begin()) return;
  messages_.erase(messages_.begin(), std::prev(unread));
}

bool CZVSERVER::Receives(const CSESSION& candidate, const QUEUEDMESSAGE& notice) const {
  const uint16_t kind = notice.kind;
  if (IsUserNotice(kind)) return candidate.user_notice_registrations != 0;
  if (kind == kNoticeTextMessage) return candidate.message_registrations != 0;
  if (IsFileEvent(kind) && RegistersFiles(candidate.protocol_version))
    return IsFileRegistered(candidate, notice.target);
  return true;
}

void CZVSERVER::PostMessage(const CSESSION& sender, QUEUEDMESSAGE& notice, int16_t target_slot) {
  notice.recipient_set.fill(0);
  if (notice.recipients == 0) return;
  QueueHold hold(*this);
  uint16_t count = 0;
  for (CSESSION* candidate : attached_) {
    if (candidate->slot == sender.slot || candidate->slot >= kRecipientSetSize * 8) continue;
    if (notice.kind == kNoticeTextMessage && candidate->slot != target_slot) continue;
    if (!Receives(*candidate, notice) || messages_.size() >= kMaxQueuedMessages) continue;
    SetBit(notice, candidate->slot);
    ++count;
  }
  notice.recipients = count;
  if (count == 0) return;
  // A session that has read everything skips the notice it is not given.
  for (CSESSION* other : attached_)
    if (!HasBit(notice, other->slot) && other->message_cursor == message_sequence_) ++other->message_cursor;
  QueueMessage(notice);
}

void CZVSERVER::WakeOldAdspClients(const QUEUEDMESSAGE& notice) {
  SERVERSTATE* state = GetServerState();
  if (!state) return;
  // Under the table mutex, which a teardown holds while it frees a session
  // and its connection; only AppleTalk connections are looked into, as a
  // slot of another kind may be taken by a session still connecting.
  platform::CSYNCWAITER hold(state->Sessions().Mutex(), 1);
  for (uint16_t slot = 0; slot < kRecipientSetSize * 8 && slot < kSessionSlots; ++slot) {
    if (!HasBit(notice, slot)) continue;
    CCONNECTION* c = state->Sessions().Connection(slot);
    if (!c || c->Kind() != kAdspConnection) continue;
    const CSESSION* s = state->Sessions().GetSession(slot);
    if (s && IsWokenByAttention(s->protocol_version)) SendAttention(*c, 1);
  }
}

void CZVSERVER::PostUserNotice(CSESSION& session, uint16_t kind) {
  QUEUEDMESSAGE notice;
  notice.kind = kind;
  notice.sender = session.slot;
  notice.target = kTargetUsers;
  {
    // The count moves under the global mutex, as sessions open and close.
    SERVERSTATE* state = GetServerState();
    if (state) state->GlobalMutex().Wait(-1);
    notice.recipients = static_cast<uint16_t>(std::max<int16_t>(SessionCount() - 1, 0));
    PostMessage(session, notice, -1);
    if (state) state->GlobalMutex().Signal();
  }
  WakeOldAdspClients(notice);
}

void CZVSERVER::PostUserJoined(CSESSION& session) { PostUserNotice(session, kNoticeUserJoined); }

void CZVSERVER::PostUserLeft(CSESSION& session) { PostUserNotice(session, kNoticeUserLeft); }

void CZVSERVER::PostTextMessageNotice(CSESSION& sender, int16_t target_slot, QUEUEDMESSAGE& notice) {
  notice = QUEUEDMESSAGE{};
  notice.kind = kNoticeTextMessage;
  notice.sender = sender.slot;
  notice.target = kTargetMessages;
  notice.recipients = 1;
  PostMessage(sender, notice, target_slot);
}

int16_t CZVSERVER::FetchMessage(CSESSION& session, QUEUEDMESSAGE* out, int16_t filter,
                                uint32_t* cursor) {
  QueueHold hold(*this);
  if (session.message_cursor == message_sequence_) return 0;
  const size_t n = messages_.size();
  // The sequence counts modulo 2^32; the unread ones are the last of the
  // queue.
  const uint32_t behind = message_sequence_ - session.message_cursor;
  size_t first = behind >= n ? 0 : n - behind;
  const auto addressed = [&](const QUEUEDMESSAGE& m) {
    return m.sender != session.slot && m.recipients != 0 && HasBit(m, session.slot);
  };
  uint32_t passed = 0;
  size_t at = first;
  for (; at < n; ++at) {
    const QUEUEDMESSAGE& m = messages_[at];
    const bool take = filter == -1 ? addressed(m)
                                   : addressed(m) && m.target == filter && (filter < 0 || IsFileEvent(m.kind));
    if (take) break;
    if (filter == -1) ++passed;
  }
  if (at == n) {
    if (filter == -1) session.message_cursor += passed;
    return 0;
  }
  if (filter == -1) session.message_cursor += passed;
  if (cursor) *cursor = session.message_cursor;
  if (filter == -1 || at == first) {
    ++session.message_cursor;
    for (size_t next = at + 1; next < n && !addressed(messages_[next]); ++next) ++session.message_cursor;
  }
  QUEUEDMESSAGE taken = messages_[at];
  --taken.recipients;
  if (taken.recipients != 0) ClearBit(taken, session.slot);
  PutQueuedMessage(at, taken);
  *out = taken;
  if (taken.recipients == 0) PurgeMessages();
  return 1;
}

}  // namespace ZorvikCore::ZorvikServer
