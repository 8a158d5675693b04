// Record stamps, the replication number and identifier of the database, its
// links to other databases and the formulas and creators of auxiliary
// fields, for clients (codes 70 to 84).
#include <array>
#include <cstring>

#include "engine/czorvik.h"
#include "foundation/failinfo.h"
#include "foundation/sdate.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/replication_fields.h"
#include "server/replication_handlers.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr size_t kLinkKeySize = 4;
constexpr size_t kFormulaBuffer = 1024;
// The buffer is 1024 bytes, so the longest formula accepted is 1023 characters and its closing
// zero still fits when the formula is read back.
constexpr size_t kMostFormula = kFormulaBuffer - 1;

// Lets HeldLock hold the link lock for a block. It keeps a reference, so the database must outlive
// the guard.
struct LinkTable {
  explicit LinkTable(CZVSERVER& database) : database(database) {}
  void Take() { database.LockLinks(); }
  void Give() { database.UnlockLinks(); }
  CZVSERVER& database;
};
using LinkTableGuard = HeldLock<LinkTable>;

// A link key is stored and compared as the client's four bytes.
uint32_t LinkKeyAt(const REQUESTFRAME& request, size_t at) {
  // Copied with memcpy, as the request bytes need not be aligned for a 32-bit read. No converter
  // touches the key in the link handlers: it is handed to the database and sent back in the
  // client's own byte order.
  uint32_t key = 0;
  std::memcpy(&key, request.Bytes() + at, kLinkKeySize);
  return key;
}

// The span points into the caller's variable, so `key` must live until the reply is sent. A
// temporary would leave it dangling.
std::span<const uint8_t> LinkKeyBytes(const uint32_t& key) {
  return {reinterpret_cast<const uint8_t*>(&key), kLinkKeySize};
}

std::span<const uint8_t> PathBytes(const std::array<char, kPathSize>& path) {
  return {reinterpret_cast<const uint8_t*>(path.data()), path.size()};
}

}  // namespace

void IsValidPosHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  // The database's answer goes out as a 16-bit word, not as a status, so a position that is not
  // valid is still a normal reply.
  SendWord(connection, request.Code(), static_cast<uint16_t>(db.IsValidPos(file, RequestU32(request, 6))));
}

void GetRecordModificationHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  CDATE date;
  uint32_t creator = 0, replication = 0;
  db.GetRecordModification(file, RequestU32(request, 6), &date, &creator, &replication);
  // The date takes 2 bytes at 6, the creator 4 at 8 and the replication number 4 at 12, which
  // fills the 16 bytes.
  REPLY reply(request.Code(), 16);
  reply.PutU16(6, date.ToSDate());
  reply.PutU32(8, creator);
  reply.PutU32(12, replication);
  reply.Send(connection, &kCvtRecordModificationReply);
}

void BaseReplicateHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ServerOf(session).BaseReplicate();
  SendStatus(connection, request.Code());
}

void GetBaseReplicationHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, ServerOf(session).GetBaseReplication());
  reply.Send(connection, &kCvtReplyLong6);
}

void SetBaseLinkHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  const auto* path = reinterpret_cast<const char*>(request.Bytes() + 8);
  // A path cut short would name another file.
  if (!std::memchr(path, 0, kPathSize)) Raise(kErrBadRequest);
  {
    LinkTableGuard links(db);
    // A path whose first byte is zero is handed to the database as null rather than as an empty
    // string.
    db.SetBaseLink(LinkKeyAt(request, 4), path[0] == 0 ? nullptr : path);
  }
  SendStatus(connection, request.Code());
}

void GetBaseLinkHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  // Zero-filled because the whole array is sent, not just the text in it. When the lookup fails
  // and writes nothing, the client gets the status with an empty path.
  std::array<char, kPathSize> path{};
  int16_t status = 0;
  {
    LinkTableGuard links(db);
    status = db.GetBaseLink(LinkKeyAt(request, 4), path.data());
  }
  // The link lock has been given back by now, so a client slow to take the reply does not keep
  // other link requests waiting.
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.SetStatus(status);
  reply.Send(connection, nullptr, {PathBytes(path)});
}

void GetBaseLinkNbHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  int16_t count = 0;
  {
    LinkTableGuard links(db);
    count = db.GetBaseLinkNb();
  }
  SendWord(connection, request.Code(), static_cast<uint16_t>(count));
}

void GetBaseLinkIndHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  std::array<char, kPathSize> path{};
  uint32_t key = 0;
  int16_t status = 0;
  {
    LinkTableGuard links(db);
    status = db.GetBaseLinkInd(RequestI16(request, 4), &key, path.data());
  }
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.SetStatus(status);
  reply.Send(connection, nullptr, {LinkKeyBytes(key), PathBytes(path)});
}

void ExistVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  int16_t exists = 0;
  {
    // Beside the vrac transfers, which change the length it reads.
    VracIoGuard io(db);
    exists = db.ExistVrac(RequestI16(request, 4));
  }
  // The answer travels as the status, turned round: a vrac that exists gives 0, one that does not
  // gives 1.
  SendStatus(connection, request.Code(), exists != 0 ? 0 : 1);
}

void SetAuxFieldFormuleHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  // A head of length 4 carries no text: the formula is removed.
  const bool removed = request.Head().length == 4;
  // Runs before the section is entered, so text that is refused does not hold up other sessions.
  // For a removal there is no text to check.
  if (!removed) CheckClosedText(request, 8, kMostFormula);
  ExclusiveSectionGuard section(db);
  db.SetAuxFieldFormule(file, RequestI16(request, 6),
                        removed ? nullptr : reinterpret_cast<const char*>(request.Bytes() + 8));
  // Ended before the reply: a client that has it may open at once.
  section.Release();
  SendStatus(connection, request.Code());
}

void GetAuxFieldFormuleHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  std::array<char, kFormulaBuffer> text{};
  db.GetAuxFieldFormule(file, RequestI16(request, 6), text.data());
  // The last byte is set to zero so that strlen stops within the array; the reply then carries at
  // most 1023 characters and no closing zero.
  text.back() = '\0';
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr, {{reinterpret_cast<const uint8_t*>(text.data()), std::strlen(text.data())}});
}

void SetAuxFieldCreatorHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6Long8);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  ExclusiveSectionGuard section(db);
  db.SetAuxFieldCreator(file, RequestI16(request, 6), RequestU32(request, 8));
  // Released by hand before the reply, for the same reason as in SetAuxFieldFormuleHandler.
  section.Release();
  SendStatus(connection, request.Code());
}

void SetBaseReplicationHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  ServerOf(session).SetBaseReplication(RequestU32(request, 6));
  SendStatus(connection, request.Code());
}

void SetRecordModificationHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtSetRecordModificationRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = ReplicationFile(session, RequestI16(request, 4));
  const uint32_t record = RequestU32(request, 6);
  // The lock lives until the handler returns, so it covers both the write and the reply.
  RECORDMARKLOCK lock(session, file, record);
  const CDATE date(RequestU16(request, 10));
  // Writes the three values that GetRecordModificationHandler reads, in the same order: date from
  // 10, creator from 12, replication from 16.
  db.SetRecordModification(file, record, &date, RequestU32(request, 12), RequestU32(request, 16));
  SendStatus(connection, request.Code());
}

void SetBaseGUIDHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  // The identifier is read from the request before the section is entered, which keeps the section
  // down to the change itself.
  const GUID guid = RequestGuid(request, 4);
  ExclusiveSectionGuard section(db);
  db.SetBaseGUID(&guid);
  section.Release();
  SendStatus(connection, request.Code());
}

}  // namespace ZorvikCore::ZorvikServer
