// Temporary files of a session (44, 45) and the check of an index's tree
// (48).
#include <cstring>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/engine_types.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/base_handlers.h"
#include "server/client_versions.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/wire_numbers.h"

namespace ZorvikCore::ZorvikServer {

namespace {

constexpr size_t kDefinitionsAt = 8;
// A definition is a 2-byte last segment number and 4 bytes per segment: 2 + 16 * 4 = 66, or 2 + 8
// * 4 = 34 in the short form.
constexpr size_t kDefinitionSize = 66;
constexpr size_t kShortDefinitionSize = 34;
constexpr int16_t kShortSegments = 8;
// The short reply's room for index numbers.
constexpr uint16_t kShortReplyIndexes = 16;

// The definitions of a code 44 request in the 66-byte form, in wire order:
// 34-byte entries widened, their segments 8 to 15 zero. A last segment that
// names a segment not sent is refused.
std::vector<uint8_t> WideDefinitions(const REQUESTFRAME& request, uint16_t count, bool short_defs) {
  const size_t sent = short_defs ? kShortDefinitionSize : kDefinitionSize;
  const int16_t segments = short_defs ? kShortSegments : static_cast<int16_t>(kMaxSegments);
  std::vector<uint8_t> wide(count * kDefinitionSize, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* from = request.Bytes() + kDefinitionsAt + i * sent;
    // Still big-endian here: the handler has converted only the words at 4 and 6. The number
    // counts from 0, so a short entry may name 0 to 7 and 8 is refused.
    const int16_t last = LoadI16BE(from);
    if (last < 0 || last >= segments) Raise(kErrTempKeyTooLong);
    // Two short entries at 8 and 42 of the request land at 0 and 66 of the copy.
    std::memcpy(wide.data() + i * kDefinitionSize, from, sent);
  }
  // Converting after the widening lets one 66-byte layout serve both forms, and leaves the fields
  // as Definitions loads them.
  ApplyConverter(kCvtCode44RequestLayouts, wide.data(), wide.size(), count);
  return wide;
}

// Takes the converted output of WideDefinitions. Segment 15 starts at 2 + 4 * 15 = 62 and so ends
// the 66 bytes.
std::vector<DEFFILEINDEX> Definitions(const std::vector<uint8_t>& wide, uint16_t count) {
  std::vector<DEFFILEINDEX> defs(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = wide.data() + i * kDefinitionSize;
    defs[i].last_segment = static_cast<int16_t>(LoadU16LE(d));
    for (size_t s = 0; s < kMaxSegments; ++s) {
      const uint8_t* seg = d + 2 + 4 * s;
      defs[i].segments[s] = {LoadU16LE(seg), seg[2], seg[3]};
    }
  }
  return defs;
}

void SendNewFileReply(CCONNECTION& connection, const CSESSION& session, int16_t code, int16_t file,
                      const std::vector<int16_t>& indexes) {
  // Fixed layout: 16 index numbers fill bytes 6 to 37 and the file number follows at 38. A 17th
  // index would land on the file number, so the handler refuses such a count beforehand.
  if (UsesShortForm(session.protocol_version)) {
    REPLY reply(code, 40);
    for (size_t i = 0; i < indexes.size(); ++i)
      reply.PutU16(6 + 2 * i, static_cast<uint16_t>(HostToWireNumber(session, indexes[i])));
    reply.PutU16(38, static_cast<uint16_t>(HostToWireNumber(session, file)));
    reply.Send(connection, &kCvtCode44Reply);
    return;
  }
  // Here the file number comes first and the reply grows with the count: 3 indexes make 4 words,
  // 14 bytes, with the indexes at 8, 10 and 12.
  const size_t words = indexes.size() + 1;
  REPLY reply(code, 6 + 2 * words);
  reply.PutU16(6, static_cast<uint16_t>(HostToWireNumber(session, file)));
  for (size_t i = 0; i < indexes.size(); ++i)
    reply.PutU16(8 + 2 * i, static_cast<uint16_t>(HostToWireNumber(session, indexes[i])));
  // The file and its index numbers: one run of words.
  const CVTFIELD run[] = {{6, CvtWidth::k16, static_cast<uint16_t>(words)}};
  // Built per reply because the run's length depends on the count.
  const FRAMECONVERTER list{"CvtCode44ReplyList", run};
  reply.Send(connection, &list);
}

}  // namespace

void NewTempFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  const int16_t length = RequestI16(request, 4);
  const uint16_t count = RequestU16(request, 6);
  // Checked before the file is created, as are the definitions, so a refusal here leaves nothing
  // to undo.
  if (UsesShortForm(session.protocol_version) && count > kShortReplyIndexes) Raise(kErrUnavailable);
  const std::vector<DEFFILEINDEX> defs =
      Definitions(WideDefinitions(request, count, HasShortIndexDefinitions(session.protocol_version)), count);
  std::vector<int16_t> indexes(count, 0);
  int16_t file = 0;
  db.NewSessionTempFile(session.slot, length, count, defs.data(), indexes.data(), &file);
  // If the reply cannot be sent, the client never learns the file's number and could not dispose
  // of it, so the file is dropped here.
  const FAILINFO failure = CatchFailure([&] { SendNewFileReply(connection, session, request.Code(), file, indexes); });
  if (failure.GetErreur() == 0) return;
  // A second failure, from the disposal, is swallowed so that the caller sees the first one.
  CatchFailure([&] { db.DisposeFile(file); });
  throw failure;
}

void DisposeTempFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = RequestFile(session, RequestI16(request, 4));
  // A permanent file's number is refused, so this request cannot dispose of one.
  if (!CZORVIK::IsTempNumber(file)) Raise(kErrBadFileNumber);
  db.DisposeFile(file);
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

void WalkTreeHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  BaseLockGuard base(session, kLockShared);
  const int16_t result = db.WalkTree(index);
  // The lock covers the walk alone; a slow client does not hold it while the reply is sent.
  base.Release();
  REPLY reply(request.Code(), 10);
  // The sign is carried into all four bytes: -1 goes out as 0xFFFFFFFF.
  reply.PutU32(6, static_cast<uint32_t>(static_cast<int32_t>(result)));
  reply.Send(connection, &kCvtReplyLong6);
}

}  // namespace ZorvikCore::ZorvikServer
