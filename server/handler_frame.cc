/*
 * Carries a request from wire bytes to checked host values, and a reply back to wire bytes.
 * ConvertRequest swaps the frame in place and has to run once, before the fields are read, since a
 * second run would swap the integers back. File and index words then pass through one mapping and
 * checking routine. A REPLY gathers host-order fields in a zeroed buffer; Send fills in the head,
 * converts the whole and writes it with its blocks.
 */
#include "server/handler_frame.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/engine_errors.h"
#include "engine/group_commit.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/server_errors.h"
#include "server/wire_numbers.h"

namespace ZorvikCore::ZorvikServer {

// The cast yields null for a null pointer too, so a session without a database and one whose
// object is of another class raise the same error.
CZVSERVER& ServerOf(const CSESSION& session) {
  auto* server = dynamic_cast<CZVSERVER*>(session.database);
  if (!server) Raise(kErrNoDatabase);
  return *server;
}

uint16_t RequestU16(const REQUESTFRAME& r, size_t at) { return LoadU16LE(r.Bytes() + at); }
int16_t RequestI16(const REQUESTFRAME& r, size_t at) { return static_cast<int16_t>(RequestU16(r, at)); }
uint32_t RequestU32(const REQUESTFRAME& r, size_t at) { return LoadU32LE(r.Bytes() + at); }

void ConvertRequest(REQUESTFRAME& request, const FRAMECONVERTER& cvt) {
  // The buffer holds at least the layout's fixed part, zero-filled past
  // what was received.
  ApplyConverter(cvt, request.Bytes(), request.Capacity());
}

// Testing the size first keeps the subtraction from wrapping: 14 bytes received with `at` 10 give
// 4, while 10 or fewer give none.
std::span<const uint8_t> RequestTailBytes(const REQUESTFRAME& request, size_t at) {
  if (request.Size() <= at) return {};
  return {request.Bytes() + at, request.Size() - at};
}

std::array<uint8_t, kMaxWireKey> RequestKey(const REQUESTFRAME& request, size_t at) {
  std::array<uint8_t, kMaxWireKey> key{};
  const auto tail = RequestTailBytes(request, at);
  if (!tail.empty()) std::memcpy(key.data(), tail.data(), std::min(tail.size(), key.size()));
  return key;
}

namespace {

// A temporary number names only the session's own objects.
int16_t RequestNumber(const CSESSION& session, int16_t wire, CZVSERVER::TempKind kind) {
  // Mapped first, because the temporary test and the checks below work on the engine's numbers.
  const int16_t n = WireToHostNumber(session, wire);
  CZVSERVER& server = ServerOf(session);
  const bool file = kind == CZVSERVER::TempKind::kFile;
  if (!CZORVIK::IsTempNumber(n))
    file ? static_cast<CZORVIK&>(server).CheckFileNumber(n) : server.CheckIndexNumber(n);
  else if (!server.IsSessionTempObject(session.slot, kind, n))
    Raise(file ? kErrBadFileNumber : kErrBadIndexNumber);
  return n;
}

}  // namespace

int16_t RequestFile(const CSESSION& session, int16_t wire) {
  return RequestNumber(session, wire, CZVSERVER::TempKind::kFile);
}

int16_t RequestIndex(const CSESSION& session, int16_t wire) {
  return RequestNumber(session, wire, CZVSERVER::TempKind::kIndex);
}

RECORDPOS RequestPos(const CSESSION& session, const REQUESTFRAME& request, size_t at) {
  RECORDPOS pos;
  WireToHostPos(session, request.Bytes() + at, &pos);
  return pos;
}

std::vector<uint8_t> RecordBuffer(CZVSERVER& database, int16_t file) {
  return std::vector<uint8_t>(database.GetRecordLen(file), 0);
}

// Never shorter than the head, so that the code, length and status Send stores always fit; fields
// never put stay zero.
REPLY::REPLY(int16_t code, size_t size) : code_(code), bytes_(std::max(size, kReplyHeadSize), 0) {}

void REPLY::PutU16(size_t at, uint16_t value) { StoreU16LE(bytes_.data() + at, value); }
void REPLY::PutU32(size_t at, uint32_t value) { StoreU32LE(bytes_.data() + at, value); }
void REPLY::PutPos(size_t at, const CSESSION& session, const RECORDPOS& pos) {
  HostToWirePos(session, &pos, bytes_.data() + at);
}

// Overwrites without growing the buffer, so `at` plus the byte count has to stay within the size
// given at construction.
void REPLY::PutBytes(size_t at, std::span<const uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void REPLY::Send(CCONNECTION& connection, const FRAMECONVERTER* cvt,
                 std::initializer_list<std::span<const uint8_t>> blocks) {
  size_t length = bytes_.size() - kFrameHeadSize;
  const std::span<const uint8_t>* last = nullptr;
  for (const auto& b : blocks) {
    length += b.size();
    // Empty blocks are never written, so the end of the message falls to the last block with
    // bytes, or to the fixed part when there is none.
    if (!b.empty()) last = &b;
  }
  // Checked before anything is written, so an oversized reply fails with none of it sent.
  if (length > std::numeric_limits<uint16_t>::max()) Raise(kErrBadRequest);
  // No reply before the request's changes are on the disk; a failed flush
  // is the request's failure.
  GroupCommitScope::WaitCurrent();
  StoreU16LE(bytes_.data() + kFrameCodeOffset, static_cast<uint16_t>(code_));
  StoreU16LE(bytes_.data() + kFrameLengthOffset, static_cast<uint16_t>(length));
  StoreU16LE(bytes_.data() + kReplyStatusOffset, static_cast<uint16_t>(status_));
  ApplyConverter(kCvtMsgHeader, bytes_.data(), bytes_.size());
  ApplyConverter(kCvtReqWord4, bytes_.data(), bytes_.size());
  // The buffer is left in wire order, so a reply can be sent only once; `cvt` must not name a
  // field converted just above, which would swap it back.
  if (cvt) ApplyConverter(*cvt, bytes_.data(), bytes_.size());
  FailOSErr(WriteBuffered(connection, bytes_.data(), static_cast<int16_t>(bytes_.size()), !last));
  for (const auto& b : blocks) {
    // Pieces of what a 16-bit length holds.
    for (size_t done = 0; done < b.size();) {
      // A block of 40000 bytes goes out as 32767 and then 7233, and only the second piece can end
      // the message.
      const size_t n = std::min<size_t>(b.size() - done, std::numeric_limits<int16_t>::max());
      done += n;
      FailOSErr(WriteBuffered(connection, b.data() + done - n, static_cast<int16_t>(n),
                              &b == last && done == b.size()));
    }
  }
}

void SendStatus(CCONNECTION& connection, int16_t code, int16_t status) {
  REPLY reply(code, kReplyHeadSize);
  reply.SetStatus(status);
  reply.Send(connection, nullptr);
}

void SendWord(CCONNECTION& connection, int16_t code, uint16_t word) {
  REPLY reply(code, 8);
  reply.PutU16(6, word);
  reply.Send(connection, &kCvtReplyWord6);
}

}  // namespace ZorvikCore::ZorvikServer
