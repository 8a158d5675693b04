// Reads of records for clients. Each follows the handler frame: convert,
// map, file lock 0 on the index's file, database lock 0 around the engine
// call, then the reply's fixed part and the record after it.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/cell_layouts.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/record_handlers.h"
#include "server/request_layouts.h"
#include "server/server_errors.h"
#include "server/wire_numbers.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// ReadByKey's modes that clients may ask for.
bool IsKeyReadMode(int16_t mode) { return (mode >= 9 && mode <= 12) || mode == 17; }

constexpr size_t kDirectBufferSize = 16384;
constexpr int16_t kEndOfEntries = 1;

// The status of an engine read that raises status 1 at the end of its
// index; every other failure is raised again.
template <class Read>
int16_t EndIsStatus(Read read) {
  short status = 0;
  const FAILINFO failure = CatchFailure(read, &status);
  if (failure.GetErreur() == kEndOfEntries) return kEndOfEntries;
  if (failure.GetErreur() != 0) throw failure;
  return status;
}

// The two locks of a read of an index: file lock 0 on its file, then the
// database lock 0, which the read releases before it replies.
struct IndexReadLocks {
  IndexReadLocks(CSESSION& session, int16_t index)
      : file(session, ServerOf(session).GetIndexFile(index), kLockShared), base(session, kLockShared) {}
  FileLockGuard file;
  BaseLockGuard base;
};

// Codes 9 to 12, 20: a read of an index that answers an end flag and a
// position. `read` calls the engine with the record buffer (null without
// data) and the position, which holds the request's where it has one.
template <class Read>
void ReadWithEnd(CCONNECTION& connection, CSESSION& session, int16_t code, int16_t index,
                 bool with_data, bool by_rank, RECORDPOS pos, Read read) {
  CZVSERVER& db = ServerOf(session);
  IndexReadLocks locks(session, index);
  std::vector<uint8_t> record;
  if (with_data) record = RecordBuffer(db, db.GetIndexFile(index));
  int32_t end = 0;
  // Code 20 past the end is an answer: its end flag and the zeros of a
  // record not read.
  const auto run = [&] { read(with_data ? record.data() : nullptr, &pos, &end); };
  int16_t status = 0;
  if (by_rank)
    status = EndIsStatus(run);
  else
    run();
  locks.base.Release();
  REPLY reply(code, 18);
  reply.SetStatus(status);
  reply.PutU16(6, static_cast<uint16_t>(end));
  reply.PutPos(8, session, pos);
  // Codes 9 to 12 send the record only when one was reached; 20 whenever
  // it was asked for (zeros when nothing was read).
  const bool send = with_data && (by_rank || end == 0);
  reply.Send(connection, &kCvtRecordReply, {send ? std::span<const uint8_t>(record) : std::span<const uint8_t>()});
}

// ReadFirst, ReadLast, ReadPrevious or ReadNext.
using IndexRead = int16_t (CZORVIK::*)(int16_t index, void* record, RECORDPOS* pos, int32_t* end);

// Codes 9 and 10 {index, with data}; 11 and 12 add the current position.
void ReadInIndex(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request, IndexRead read,
                 bool from_position) {
  ConvertRequest(request, from_position ? kCvtPosRequest8 : kCvtReqWord4Word6);
  CZORVIK& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  ReadWithEnd(connection, session, request.Code(), index, RequestU16(request, 6) != 0, false,
              from_position ? RequestPos(session, request, 8) : RECORDPOS{},
              [&](void* record, RECORDPOS* pos, int32_t* end) { (db.*read)(index, record, pos, end); });
}

}  // namespace

void ReadByKeyHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const int16_t mode = RequestI16(request, 4);
  const int16_t index = RequestIndex(session, RequestI16(request, 6));
  // Other modes read the search position without the end rules.
  if (!IsKeyReadMode(mode)) Raise(kErrBadReadMode);
  const auto key = RequestKey(request, 8);
  IndexReadLocks locks(session, index);
  std::vector<uint8_t> record = RecordBuffer(db, db.GetIndexFile(index));
  RECORDPOS pos;
  int32_t end = 0;
  const int16_t status = db.ReadByKey(index, mode, record.data(), key.data(), &pos, &end);
  locks.base.Release();
  REPLY reply(request.Code(), 18);
  reply.SetStatus(status);
  reply.PutU16(6, static_cast<uint16_t>(end));
  reply.PutPos(8, session, pos);
  const bool nothing_read = end != 0 && status != 0;
  reply.Send(connection, &kCvtRecordReply, {nothing_read ? std::span<const uint8_t>() : std::span<const uint8_t>(record)});
}

void ExistKeyHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  const auto key = RequestKey(request, 6);
  IndexReadLocks locks(session, index);
  const int16_t status = db.ExistKey(index, nullptr, key.data());
  locks.base.Release();
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.SetStatus(status);
  reply.Send(connection, nullptr);
}

void ReadFirstHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ReadInIndex(connection, session, request, &CZORVIK::ReadFirst, false);
}

void ReadLastHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ReadInIndex(connection, session, request, &CZORVIK::ReadLast, false);
}

void ReadPreviousHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ReadInIndex(connection, session, request, &CZORVIK::ReadPrevious, true);
}

void ReadNextHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ReadInIndex(connection, session, request, &CZORVIK::ReadNext, true);
}

void SetRecordPosHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6Word10);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  const uint32_t position = RequestU32(request, 6);
  const bool with_data = RequestU16(request, 10) != 0;
  IndexReadLocks locks(session, index);
  std::vector<uint8_t> record;
  if (with_data) record = RecordBuffer(db, db.GetIndexFile(index));
  RECORDPOS pos;
  db.SetRecordPos(index, position, with_data ? record.data() : nullptr, &pos);
  locks.base.Release();
  REPLY reply(request.Code(), 16);
  reply.PutPos(6, session, pos);
  reply.Send(connection, &kCvtPosReply, {record});
}

void GetDirectHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  auto size = RequestI16(request, 4);
  uint32_t position = RequestU32(request, 6);
  std::vector<uint8_t> buffer(kDirectBufferSize, 0);
  uint16_t kind = 0, number = 0;
  db.GetDirect(&kind, &position, &size, buffer.data(), &number);
  // A record sends its file's record length; another cell the size
  // reported, within the buffer (its capacity, when nothing was read).
  size_t sent = kind == CellLayout::kRecord ? db.GetRecordLen(static_cast<int16_t>(number))
                                            : static_cast<uint16_t>(size);
  sent = std::min(sent, kDirectBufferSize);
  REPLY reply(request.Code(), 16);
  reply.PutU16(6, static_cast<uint16_t>(size));
  reply.PutU32(8, position);
  reply.PutU16(12, kind);
  reply.PutU16(14, number);
  reply.Send(connection, &kCvtGetDirectReply, {std::span<const uint8_t>(buffer.data(), sent)});
}

void ReadAbsoluteHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6Word10);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  const uint32_t rank = RequestU32(request, 6);
  ReadWithEnd(connection, session, request.Code(), index, RequestU16(request, 10) != 0, true, RECORDPOS{},
              [&](void* record, RECORDPOS* pos, int32_t* end) { db.ReadAbsolute(index, rank, record, pos, end); });
}

void GetNbElemHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const int16_t wire_index = RequestI16(request, 4);
  // A temporary index with its own count answers for itself; otherwise the
  // file's count is read.
  int16_t index = WireToHostNumber(session, wire_index);
  if (CZORVIK::IsTempNumber(index)) index = RequestIndex(session, wire_index);
  const int16_t file = RequestFile(session, RequestI16(request, 6));
  uint32_t count = 0;
  db.GetNbElem(file, index, &count);
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, count);
  reply.Send(connection, &kCvtReplyLong6);
}

void CountHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtCountRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  IndexReadLocks locks(session, index);
  uint32_t count = 0;
  db.Count(index, RequestU32(request, 6), RequestU32(request, 10), &count);
  locks.base.Release();
  REPLY reply(request.Code(), 10);
  reply.PutU32(6, count);
  reply.Send(connection, &kCvtReplyLong6);
}

void LastFirstHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  BaseLockGuard base(session, kLockShared);
  int16_t flags = 0;
  db.LastFirst(index, RequestU32(request, 6), &flags);
  base.Release();
  SendWord(connection, request.Code(), static_cast<uint16_t>(flags));
}

void ReadRelativeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtGetRelativeRequest);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  const auto offset = static_cast<int32_t>(RequestU32(request, 6));
  const bool with_data = RequestU16(request, 10) != 0;
  RECORDPOS pos = RequestPos(session, request, 12);
  IndexReadLocks locks(session, index);
  std::vector<uint8_t> record;
  if (with_data) record = RecordBuffer(db, db.GetIndexFile(index));
  uint32_t moved = 0;
  int32_t end = 0;
  // Running out of entries is an answer, not an error.
  const int16_t status = EndIsStatus(
      [&] { return db.ReadRelative(index, offset, with_data ? record.data() : nullptr, &moved, &pos, &end); });
  locks.base.Release();
  REPLY reply(request.Code(), 22);
  reply.SetStatus(status);
  reply.PutU16(6, static_cast<uint16_t>(end));
  reply.PutPos(8, session, pos);
  reply.PutU32(18, moved);
  const bool send = with_data && end == 0;
  reply.Send(connection, &kCvtGetRelativeReply, {send ? std::span<const uint8_t>(record) : std::span<const uint8_t>()});
}

}  // namespace ZorvikCore::ZorvikServer
