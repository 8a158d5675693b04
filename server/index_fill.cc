// The index fill: a temporary index made over a file and filled from a range
// of an index of that file, the client accepting or refusing each record in
// turn. The walk's place is kept in the session between steps, while other
// sessions may change the file; a failure at any step disposes of the new
// index.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "engine/access_modes.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "engine/record_access.h"
#include "engine/structure_converters.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"
#include "server/client_versions.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/index_handlers.h"
#include "server/server_errors.h"
#include "server/wire_numbers.h"

namespace ZorvikCore::ZorvikServer {
namespace {

using FillKey = std::array<uint8_t, kFillKeySize>;

constexpr uint32_t kOnlyCreate = 0xFFFFFFFF;  // as start and end: no walk
constexpr int16_t kFillFrameCode = 41;
constexpr size_t kFillFrameSize = 18;          // head, end indicator, position
constexpr size_t kFirstProtocolFillSize = 8;   // head, end indicator
constexpr size_t kSegmentsAt = 20;
constexpr size_t kSegmentSize = 4;

// The key segments of code 25, after their conversion.
std::array<DEFSSINDEX, kMaxSegments> RequestSegments(const REQUESTFRAME& request, int16_t last_segment) {
  std::array<DEFSSINDEX, kMaxSegments> segments{};
  for (int16_t i = 0; i <= last_segment; ++i) {
    const size_t at = kSegmentsAt + kSegmentSize * static_cast<size_t>(i);
    segments[static_cast<size_t>(i)] = {RequestU16(request, at), request.Bytes()[at + 2], request.Bytes()[at + 3]};
  }
  return segments;
}

FillKey KeyOf(CZVSERVER& db, int16_t index, const std::vector<uint8_t>& record) {
  FillKey key{};
  ExtractKey(record.data(), record.size(), *db.GetIndexDesc(index), ZorvikFile::KeyContextOf(db), key.data());
  return key;
}

int CompareSourceKeys(CZVSERVER& db, const INDEXFILLSTATE& fill, const FillKey& a, const FillKey& b) {
  return CompareKeys(*db.GetIndexDesc(fill.source_index), ZorvikFile::KeyContextOf(db), a.data(), b.data());
}

void SendFillFrame(CCONNECTION& connection, const CSESSION& session, bool over,
                   std::span<const uint8_t> record) {
  const bool first = IsFirstProtocol(session.protocol_version);
  REPLY reply(kFillFrameCode, first ? kFirstProtocolFillSize : kFillFrameSize);
  reply.PutU16(6, over ? 1 : 0);
  if (!first) reply.PutPos(8, session, session.index_fill.current);
  reply.Send(connection, &kCvtRecordReply, {record});
}

// The record just read at the current position is offered: it and its place
// by source key are kept for the next step.
void Offer(CCONNECTION& connection, CSESSION& session, CZVSERVER& db, const std::vector<uint8_t>& record) {
  INDEXFILLSTATE& fill = session.index_fill;
  const FillKey key = KeyOf(db, fill.source_index, record);
  if (fill.offered_of_key.empty() || CompareSourceKeys(db, fill, key, fill.source_key) != 0) {
    fill.offered_of_key.clear();
    fill.source_key = key;
  }
  fill.offered_of_key.push_back(fill.current.record);
  fill.offered_record = record;
  SendFillFrame(connection, session, false,
                fill.with_data ? std::span<const uint8_t>(record) : std::span<const uint8_t>());
}

// The last frame of a walk, which ends the fill state.
void EndWalk(CCONNECTION& connection, CSESSION& session) {
  SendFillFrame(connection, session, true, {});
  session.index_fill = INDEXFILLSTATE{};
}

// What a read or an entry of the record last offered meets when another
// session has deleted it since: its cell freed, or no entry of it.
bool IsGone(short code) { return code == kErrBadMarker || code == kErrBadPosition || code == kErrCellFreed; }

// The record last offered was deleted since: the walk goes on at the first
// entry past it, by its source key and, among equal keys, past those
// offered already. False when none is left.
bool FindPlaceAgain(CZVSERVER& db, INDEXFILLSTATE& fill, std::vector<uint8_t>& record) {
  RECORDPOS pos;
  int32_t end = 0;
  db.ReadByKey(fill.source_index, kAccessGreaterOrEqual, record.data(), fill.source_key.data(), &pos, &end);
  if (end != 0) return false;
  const auto offered = [&fill](uint32_t r) {
    return std::find(fill.offered_of_key.begin(), fill.offered_of_key.end(), r) != fill.offered_of_key.end();
  };
  while (offered(pos.record) && CompareSourceKeys(db, fill, KeyOf(db, fill.source_index, record), fill.source_key) == 0) {
    db.ReadNext(fill.source_index, record.data(), &pos, &end);
    if (end != 0) return false;
  }
  fill.current = pos;
  return true;
}

// A range whose end record was deleted ends past its key.
bool PastEnd(CZVSERVER& db, const INDEXFILLSTATE& fill, const std::vector<uint8_t>& record) {
  return fill.bounded_by_key && CompareSourceKeys(db, fill, KeyOf(db, fill.source_index, record), fill.end_key) > 0;
}

// Reads the record at the place last offered into `record`; false when it is
// not the record offered as it was: deleted since, its cell given to another
// record, or rewritten. Then the cell is not counted among those offered, so
// that what stands there now is offered when the walk meets it.
bool StillOffered(CZVSERVER& db, INDEXFILLSTATE& fill, std::vector<uint8_t>& record) {
  RECORDPOS pos;
  const FAILINFO failure =
      CatchFailure([&] { db.SetRecordPos(fill.source_index, fill.current.record, record.data(), &pos); });
  if (failure.GetErreur() != 0 && !IsGone(failure.GetErreur())) throw failure;
  if (failure.GetErreur() == 0 && record == fill.offered_record) return true;
  std::erase(fill.offered_of_key, fill.current.record);
  return false;
}

// Reads the record after the one last offered into `record`; false when the
// walk is over. `offered_gone`: the record offered is no longer at its place.
bool ReadOn(CZVSERVER& db, INDEXFILLSTATE& fill, std::vector<uint8_t>& record, bool offered_gone) {
  // The end record was the last one offered.
  if (fill.end.record != 0 && fill.end.record == fill.current.record) return false;
  // A cell reused by another record would lead the read on from that record.
  if (offered_gone) return FindPlaceAgain(db, fill, record) && !PastEnd(db, fill, record);
  RECORDPOS pos = fill.current;
  int32_t end = 0;
  const FAILINFO failure = CatchFailure([&] { db.ReadNext(fill.source_index, record.data(), &pos, &end); });
  if (IsGone(failure.GetErreur())) {
    if (!FindPlaceAgain(db, fill, record)) return false;
  } else if (failure.GetErreur() != 0) {
    throw failure;
  } else {
    fill.current = pos;
    if (end != 0) return false;
  }
  return !PastEnd(db, fill, record);
}

}  // namespace

void StartIndexFillHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  // 1. The request and its key segments (the validator counted them).
  ConvertRequest(request, kCvtCode25Request);
  const int16_t last_segment = RequestI16(request, 18);
  CvtKeySegments(request.Bytes() + kSegmentsAt, last_segment);
  CZVSERVER& db = ServerOf(session);
  const int16_t file = RequestFile(session, RequestI16(request, 6));
  const uint32_t start = RequestU32(request, 8);
  const uint32_t end = RequestU32(request, 12);
  const auto segments = RequestSegments(request, last_segment);
  // 2. Start and end both -1 only create the index; the source index is not
  // used then.
  const bool walk = !(start == kOnlyCreate && end == kOnlyCreate);
  const int16_t source = walk ? RequestIndex(session, RequestI16(request, 4))
                              : WireToHostNumber(session, RequestI16(request, 4));
  // The walk reads the source's records into a buffer of the file's length.
  if (walk && db.GetIndexFile(source) != file) Raise(kErrBadIndexNumber);
  // 3. A walk reads under the locks of a read until its fill frame is out.
  std::optional<FileLockGuard> file_lock;
  std::optional<BaseLockGuard> base;
  if (walk) {
    file_lock.emplace(session, file, kLockShared);
    base.emplace(session, kLockShared);
  }
  // 4. The index, owned by the session.
  int16_t made = 0;
  db.NewSessionTempIndex(session.slot, file, source, last_segment, segments.data(), start, end, &made);
  // 5. From here on a failure disposes of it.
  INDEXFILLSTATE& fill = session.index_fill;
  fill = INDEXFILLSTATE{};
  UndoOnFailure trap([&db, &fill, made] {
    fill = INDEXFILLSTATE{};
    db.DisposeIndex(made);
  });
  // 6-7. The first frame; without a walk the client adds the entries.
  REPLY first(request.Code(), 8);
  first.PutU16(6, static_cast<uint16_t>(HostToWireNumber(session, made)));
  first.Send(connection, &kCvtReplyWord6);
  if (!walk) return;
  // 8-9. The walk's bounds.
  std::vector<uint8_t> record = RecordBuffer(db, file);
  fill.index = made;
  fill.with_data = RequestU16(request, 16);
  fill.file = file;
  fill.source_index = source;
  if (end != 0) {
    db.SetRecordPos(source, end, record.data(), &fill.end);
    fill.end_key = KeyOf(db, source, record);
  }
  // 10. The first record offered.
  int32_t at_end = 0;
  if (start == 0)
    db.ReadFirst(source, record.data(), &fill.current, &at_end);
  else
    db.SetRecordPos(source, start, record.data(), &fill.current);
  // 11. Offered, or the walk is over at once.
  if (at_end == 0) {
    if (end != 0) fill.bounded_by_key = CompareSourceKeys(db, fill, KeyOf(db, source, record), fill.end_key) < 0;
    fill.walking = true;
    Offer(connection, session, db, record);
  } else {
    EndWalk(connection, session);
  }
  // 12. The database lock first, the file lock last.
  base->Release();
}

void IndexFillStepHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  // 1. The request; only the index of the session's walk.
  ConvertRequest(request, kCvtCode41Request);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  INDEXFILLSTATE& fill = session.index_fill;
  // Without a walk the state's numbers could be another database's.
  if (!fill.walking) Raise(kErrUnavailable);
  if (index != fill.index) Raise(kErrBadIndexNumber);
  UndoOnFailure trap([&db, &fill, index] {
    fill = INDEXFILLSTATE{};
    db.DisposeIndex(index);
  });
  // 2. A cancel ends the fill with the index disposed.
  if (RequestU16(request, 8) != 0) Raise(kErrFillCancelled);
  const bool accept = RequestU16(request, 6) != 0;
  std::optional<FillKey> client_key;
  if (!RequestTailBytes(request, 10).empty()) client_key = RequestKey(request, 10);
  // 3-5. The entry and the next record, under the locks of a read: the
  // engine reads the record's header for the entry too.
  std::vector<uint8_t> record = RecordBuffer(db, fill.file);
  bool more = false;
  {
    FileLockGuard file_lock(session, fill.file, kLockShared);
    BaseLockGuard base(session, kLockShared);
    // A record another session deleted since it was offered has no entry to
    // take; the walk goes on.
    const bool offered = StillOffered(db, fill, record);
    if (accept && offered) {
      const FillKey own = client_key ? *client_key : KeyOf(db, fill.index, record);
      const FAILINFO added = CatchFailure([&] { db.AddIndex(index, fill.current.record, nullptr, own.data()); });
      if (added.GetErreur() != 0 && !IsGone(added.GetErreur())) throw added;
    }
    more = ReadOn(db, fill, record, !offered);
  }
  // 6. The next offer, or the end.
  if (more)
    Offer(connection, session, db, record);
  else
    EndWalk(connection, session);
}

}  // namespace ZorvikCore::ZorvikServer
