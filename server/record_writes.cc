// Adds, rewrites and deletes of records for clients, the free space and the
// growth on request. A write holds file lock 1 on its file for the whole
// request and the database lock 0 around the engine call only; refusals for
// other sessions' holds come before anything is changed. The file lock goes
// before the reply, which waits for the change to reach the disk: other
// sessions' writes of the file join that flush meanwhile.
#include <cstring>
#include <vector>

#include "engine/engine_types.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "server/client_versions.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/record_handlers.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr size_t kSiteSize = 16;
constexpr size_t kChangedWords = 8;

// The record of a write request: at least the file's record length.
std::vector<uint8_t> RequestRecord(CZVSERVER& db, const REQUESTFRAME& request, size_t at, int16_t file) {
  std::vector<uint8_t> record = RecordBuffer(db, file);
  const auto sent = RequestTailBytes(request, at);
  if (sent.size() < record.size()) Raise(kErrBadRequest);
  if (!record.empty()) std::memcpy(record.data(), sent.data(), record.size());
  return record;
}

}  // namespace

void WriteRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request, bool from_site) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = RequestFile(session, RequestI16(request, 4));
  // Code 13 writes a local change: the all-zero site.
  GUID site;
  if (from_site) std::memcpy(site.bytes.data(), request.Bytes() + 6, kSiteSize);
  std::vector<uint8_t> record = RequestRecord(db, request, from_site ? 6 + kSiteSize : 6, file);
  WriteFileLockGuard file_lock(session, file, nullptr);
  if (CZORVIK::IsPermanentNumber(file)) AutoGrowBase(connection, session);
  BaseLockGuard base(session, kLockShared);
  RECORDPOS pos;
  db.WriteRecord(file, record.data(), &pos, &site, session.creator_code);
  base.Release();
  file_lock.Release();
  REPLY reply(request.Code(), 16);
  reply.PutPos(6, session, pos);
  // The record as the write left it (its long-field area may have moved).
  const bool echo = !HasNoWriteEcho(session.protocol_version);
  reply.Send(connection, &kCvtPosReply, {echo ? std::span<const uint8_t>(record) : std::span<const uint8_t>()});
}

void WriteRecordHandler13(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  WriteRecordHandler(connection, session, request, false);
}

void WriteRecordHandler108(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  WriteRecordHandler(connection, session, request, true);
}

void UpdateRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtPosRequest6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = RequestFile(session, RequestI16(request, 4));
  RECORDPOS pos = RequestPos(session, request, 6);
  std::vector<uint8_t> record = RequestRecord(db, request, 16, file);
  WriteFileLockGuard file_lock(session, file, &pos.record);
  if (CZORVIK::IsPermanentNumber(file)) AutoGrowBase(connection, session);
  BaseLockGuard base(session, kLockShared);
  uint8_t changed[kChangedWords * 4] = {};
  db.UpdateRecord(file, record.data(), &pos, session.creator_code, changed);
  base.Release();
  file_lock.Release();
  if (UsesShortForm(session.protocol_version)) {
    REPLY reply(request.Code(), 18);
    reply.PutPos(6, session, pos);
    reply.PutU16(16, static_cast<uint16_t>(LoadU32LE(changed)));
    reply.Send(connection, &kCvtModifyReplyShort);
    return;
  }
  REPLY reply(request.Code(), 48);
  reply.PutPos(6, session, pos);
  for (size_t i = 0; i < kChangedWords; ++i) reply.PutU32(16 + 4 * i, LoadU32LE(changed + 4 * i));
  reply.Send(connection, &kCvtModifyReply);
}

void DeleteRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtPosRequest6);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = RequestFile(session, RequestI16(request, 4));
  RECORDPOS pos = RequestPos(session, request, 6);
  FileLockGuard file_lock(session, file, kLockExclusive);
  if (db.IsFileModeHeldByOther(session, file, kLockCounted)) Raise(kErrFileCounted);
  if (const int16_t refusal = db.WriteRefusal(session, file, &pos.record)) Raise(refusal);
  BaseLockGuard base(session, kLockShared);
  db.DeleteRecord(file, &pos, session.creator_code);
  base.Release();
  file_lock.Release();
  REPLY reply(request.Code(), 16);
  reply.PutPos(6, session, pos);
  reply.Send(connection, &kCvtPosReply);
}

void GetBaseFreeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, ServerOf(session).GetBaseFree());
  reply.Send(connection, &kCvtReplyLong6);
}

void SetBaseLenHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqLong4);
  CZVSERVER& db = ServerOf(session);
  const uint32_t bytes = RequestU32(request, 4);
  BaseLockGuard base(session, kLockExclusive);
  if (GrownLength(db.GetBaseLen(), bytes) > MaxBaseSize()) Raise(kErrBaseTooLarge);
  db.SetBaseLen(bytes);
  const uint32_t length = db.GetBaseLen();
  base.Release();
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, length);
  reply.Send(connection, &kCvtReplyLong6);
}

}  // namespace ZorvikCore::ZorvikServer
