/*
 * Reads and checks request fields for handlers and guards a change to a record's mark. A failed
 * check raises, so the caller stops there; ending a section instead swallows its errors.
 */
#include "server/replication_fields.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/handler_frame.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {

GUID RequestGuid(const REQUESTFRAME& request, size_t at) {
  GUID guid;
  // No length check here: the request's layout must already cover at + 16 bytes.
  std::memcpy(guid.bytes.data(), request.Bytes() + at, guid.bytes.size());
  return guid;
}

int16_t ReplicationFile(const CSESSION& session, int16_t file) {
  if (CZORVIK::IsTempNumber(file) &&
      !ServerOf(session).IsSessionTempObject(session.slot, CZVSERVER::TempKind::kFile, file))
    Raise(kErrBadFileNumber);
  return file;
}

void CheckClosedText(const REQUESTFRAME& request, size_t at, size_t most) {
  const auto text = RequestTailBytes(request, at);
  // The extra byte is for the zero: with most = 3, three characters and a zero in fourth place
  // pass.
  const void* zero = std::memchr(text.data(), 0, std::min(text.size(), most + 1));
  if (text.empty() || !zero) Raise(kErrBadRequest);
}

RECORDMARKLOCK::RECORDMARKLOCK(CSESSION& session, int16_t f, uint32_t record)
    : file(session, f, kLockExclusive) {
  CZVSERVER& db = ServerOf(session);
  // A raise from here on destroys the already built `file` member.
  if (db.IsFileModeHeldByOther(session, f, kLockModify)) Raise(kErrFileModified);
  if (db.IsRecordLockedByOther(session, record, f)) Raise(kErrRecordLocked);
}

void EndSectionIfOpen(CZVSERVER& database) noexcept {
  // An exception leaving a noexcept function ends the process, so the test sits inside too.
  try {
    if (database.IsInExclusiveSection()) database.EndExclusiveSection();
  } catch (...) {
    // The reply went: a client that ended the section itself hears nothing more.
  }
}

}  // namespace ZorvikCore::ZorvikServer
