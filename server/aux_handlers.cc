// The file length and the session's growth size (49 to 51), record
// protection words (52, 53) and auxiliary fields and data (54 to 56). Reads
// hold file lock 0, changes file lock 1 until the reply is written, both
// the database lock 0 around the engine call; a change is refused for
// other sessions' holds before anything is changed.
#include <cstring>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/engine_types.h"
#include "engine/structure_converters.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/table_layouts.h"
#include "server/base_handlers.h"
#include "server/client_versions.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/open_reply.h"
#include "server/record_handlers.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {

namespace {

constexpr size_t kAuxDataAt = 12;
constexpr size_t kAuxDefsAt = 8;
constexpr size_t kAuxDefRequestSize = AuxDefLayout::kShortSize;

// The file and record of codes 52, 53, 55 and 56.
struct RecordRequest {
  RecordRequest(const CSESSION& session, const REQUESTFRAME& request)
      : file(RequestFile(session, RequestI16(request, 4))), record(RequestU32(request, 6)) {}
  int16_t file;
  uint32_t record;
};

// Another session's mode 3 on the file or lock on the record keeps a
// change out.
void RefuseHeld(CZVSERVER& db, const CSESSION& session, const RecordRequest& r) {
  if (db.IsFileModeHeldByOther(session, r.file, kLockModify)) Raise(kErrFileModified);
  if (db.IsRecordLockedByOther(session, r.record, r.file)) Raise(kErrRecordLocked);
}

void ReplyDone(CCONNECTION& connection, const REQUESTFRAME& request) {
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

void ReplyLong(CCONNECTION& connection, const REQUESTFRAME& request, uint32_t value) {
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, value);
  reply.Send(connection, &kCvtReplyLong6);
}

// The definitions of a code 54 request as the engine takes them.
std::vector<DEFAUXFIELD> AuxDefinitions(REQUESTFRAME& request, uint16_t count) {
  std::vector<DEFAUXFIELD> defs(count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* d = request.Bytes() + kAuxDefsAt + i * kAuxDefRequestSize;
    CvtAuxFieldDefFromDisk(d, static_cast<int>(kAuxDefRequestSize));
    defs[i].length = LoadU16LE(d + AuxDefLayout::kLength);
    defs[i].type = LoadU16LE(d + AuxDefLayout::kType);
    defs[i].number = LoadU16LE(d + AuxDefLayout::kNumber);
    std::memcpy(defs[i].name, d + AuxDefLayout::kName, sizeof defs[i].name);
  }
  return defs;
}

}  // namespace

void GetBaseLenHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ReplyLong(connection, request, ServerOf(session).GetBaseLen());
}

void SetGrowSizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqLong4);
  ServerOf(session);
  // Kept as sent: the growth itself stops at the largest database.
  session.growth_size = RequestU32(request, 4);
  ReplyDone(connection, request);
}

void GetGrowSizeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ServerOf(session);
  ReplyLong(connection, request, session.growth_size);
}

void GetRecordProtHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const RecordRequest r(session, request);
  uint16_t protection = 0;
  {
    FileLockGuard file_lock(session, r.file, kLockShared);
    BaseLockGuard base(session, kLockShared);
    db.GetRecordProt(r.file, r.record, &protection);
  }
  SendWord(connection, request.Code(), protection);
}

void SetRecordProtHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6Word10);
  CZVSERVER& db = ServerOf(session);
  const RecordRequest r(session, request);
  FileLockGuard file_lock(session, r.file, kLockExclusive);
  RefuseHeld(db, session, r);
  BaseLockGuard base(session, kLockShared);
  db.SetRecordProt(r.file, r.record, RequestU16(request, 10));
  base.Release();
  ReplyDone(connection, request);
}

void SetAuxStructHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  CZVSERVER& db = ServerOf(session);
  // The database to this session alone while its definitions change.
  ExclusiveSectionGuard section(db);
  ConvertRequest(request, kCvtReqWord4Word6);
  const int16_t file = RequestFile(session, RequestI16(request, 4));
  if (!CZORVIK::IsPermanentNumber(file)) Raise(kErrBadFileNumber);
  const uint16_t count = RequestU16(request, 6);
  const std::vector<DEFAUXFIELD> defs = AuxDefinitions(request, count);
  db.SetAuxDataStruct(file, static_cast<int16_t>(count), defs.data());
  const WIREAUXTABLES tables = WireAuxTables(
      db, HasOldAuxDefinitions(session.protocol_version) ? AuxDefLayout::kShortSize : AuxDefLayout::kSize);
  // Over before the reply: a client that hears it may find others opening.
  section.Release();
  // The length counts 38 bytes a definition whatever is sent: clients read
  // it so.
  const size_t length = 4 + tables.index.size() + kAuxDefRequestSize * tables.count;
  if (length > UINT16_MAX) Raise(kErrBadRequest);
  uint8_t head[8];
  EncodeReplyHead(head, request.Code(), static_cast<int16_t>(length), 0);
  StoreU16BE(head + 6, tables.count);
  FailOSErr(WriteBuffered(connection, head, sizeof head, false));
  FailOSErr(WriteBuffered(connection, tables.index.data(), static_cast<int16_t>(tables.index.size()),
                          tables.definitions.empty()));
  if (!tables.definitions.empty())
    FailOSErr(WriteBuffered(connection, tables.definitions.data(),
                            static_cast<int16_t>(tables.definitions.size()), true));
}

void GetAuxDataHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6Word10);
  CZVSERVER& db = ServerOf(session);
  const RecordRequest r(session, request);
  const bool with_data = RequestU16(request, 10) != 0;
  FileLockGuard file_lock(session, r.file, kLockShared);
  // Without data the status alone is sent; the engine reads into a buffer
  // all the same.
  std::vector<uint8_t> data(db.GetAuxDataLen(r.file), 0);
  BaseLockGuard base(session, kLockShared);
  const int16_t status = db.GetAuxData(r.file, r.record, data.empty() ? nullptr : data.data());
  base.Release();
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.SetStatus(status);
  const bool send = with_data && status == 0;
  reply.Send(connection, nullptr, {send ? std::span<const uint8_t>(data) : std::span<const uint8_t>()});
}

void SetAuxDataHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6Word10);
  CZVSERVER& db = ServerOf(session);
  const RecordRequest r(session, request);
  const bool with_data = RequestU16(request, 10) != 0;
  // Temporary files have no auxiliary data: refused before any growth.
  if (!CZORVIK::IsPermanentNumber(r.file)) Raise(kErrBadFileNumber);
  // The data must hold the file's auxiliary length.
  const auto sent = RequestTailBytes(request, kAuxDataAt);
  if (with_data && sent.size() < db.GetAuxDataLen(r.file)) Raise(kErrBadRequest);
  FileLockGuard file_lock(session, r.file, kLockExclusive);
  RefuseHeld(db, session, r);
  AutoGrowBase(connection, session);
  BaseLockGuard base(session, kLockShared);
  db.SetAuxData(r.file, r.record, with_data ? sent.data() : nullptr, session.creator_code);
  base.Release();
  ReplyDone(connection, request);
}

}  // namespace ZorvikCore::ZorvikServer
