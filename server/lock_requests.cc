// Lock requests: convert, map the file number, call the lock manager of the
// session's database, answer. Modes 2 and 3 of a file and every record lock
// first take the file in mode 0, so that they wait while another session
// holds it exclusively; that hold is given back after the reply.
#include "server/lock_requests.h"

#include <optional>
#include <vector>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/server_state.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/server_errors.h"
#include "server/session_table.h"
#include "server/wire_numbers.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// Bytes per file in the lock description: a database with 3 files gives a buffer of 30 bytes, one
// entry after another in the reply body.
constexpr size_t kLockDescEntrySize = 10;

// Folds the lock manager's answer to 0 or 1, so a returned 5 goes out as 1 and the client never
// sees the raw value.
void SendAnswer(CCONNECTION& connection, int16_t code, int16_t answer) {
  SendWord(connection, code, answer != 0 ? 1 : 0);
}

// {file, mode or type} of codes 30 to 35, the file mapped.
struct FileAndMode {
  int16_t file;
  int16_t mode;
};

// The converter must run before a field is read, and it must match the request's layout: the
// record handlers pass one that also covers the long at offset 8, which they read from the same
// frame afterwards. The file number comes back already mapped, so callers must not map it again.
FileAndMode FileRequest(CSESSION& session, REQUESTFRAME& request, const FRAMECONVERTER& cvt) {
  ConvertRequest(request, cvt);
  return {WireToHostNumber(session, RequestI16(request, 4)), RequestI16(request, 6)};
}

// Lets through modes 3 and 4 only; a record request with mode 0, 1 or 2 raises before the lock
// manager is reached.
void CheckRecordType(int16_t type) {
  if (type != kLockMO && type != kLockRD) Raise(kErrUnavailable);
}

// Stricter than the check for records: mode 3 alone passes, and 4 is refused too.
void CheckVracMode(int16_t mode) {
  if (mode != kLockMO) Raise(kErrUnavailable);
}

}  // namespace

void LockFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  const FileAndMode r = FileRequest(session, request, kCvtReqWord4Word6);
  CZVSERVER& db = ServerOf(session);
  // Declared outside the condition so that the hold lasts past SrvLockFile and the reply. For the
  // other modes it stays empty and the request goes straight to the lock manager.
  std::optional<FileLockGuard> shared;
  if (r.mode == kLockCounted || r.mode == kLockModify) shared.emplace(session, r.file, kLockShared);
  db.SrvLockFile(session, r.file, r.mode);
  SendStatus(connection, request.Code());
}

// Takes no shared hold first, unlike the lock request: giving a lock back need not wait for
// another session's exclusive hold.
void UnlockFileHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  const FileAndMode r = FileRequest(session, request, kCvtReqWord4Word6);
  ServerOf(session).SrvUnlockFile(session, r.file, r.mode);
  SendStatus(connection, request.Code());
}

void LockRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  const FileAndMode r = FileRequest(session, request, kCvtReqWord4Word6Long8);
  CheckRecordType(r.mode);
  CZVSERVER& db = ServerOf(session);
  // Comes after the type check, so that a request with a bad type is refused at once instead of
  // first waiting for the file.
  FileLockGuard shared(session, r.file, kLockShared);
  db.SrvLockRecord(session, RequestU32(request, 8), r.file, r.mode);
  SendStatus(connection, request.Code());
}

void UnlockRecordHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  const FileAndMode r = FileRequest(session, request, kCvtReqWord4Word6Long8);
  CheckRecordType(r.mode);
  ServerOf(session).SrvUnlockRecord(session, RequestU32(request, 8), r.file, r.mode);
  SendStatus(connection, request.Code());
}

// Vrac numbers are no client file numbers: taken as they come.
void LockVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  // Tested before the lock manager is called, so a refused mode leaves the vrac's lock untouched.
  CheckVracMode(RequestI16(request, 6));
  ServerOf(session).SrvLockVrac(session, RequestI16(request, 4));
  SendStatus(connection, request.Code());
}

void UnlockVracHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Word6);
  CheckVracMode(RequestI16(request, 6));
  ServerOf(session).SrvUnlockVrac(session, RequestI16(request, 4));
  SendStatus(connection, request.Code());
}

namespace {

// Common body of the two file queries. The frame carries just the file, in the word at offset 4;
// the mode asked about is fixed by the calling handler.
void FileHeldByOther(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request, int16_t mode) {
  ConvertRequest(request, kCvtReqWord4);
  const int16_t file = WireToHostNumber(session, RequestI16(request, 4));
  SendAnswer(connection, request.Code(), ServerOf(session).IsFileModeHeldByOther(session, file, mode));
}

}  // namespace

void IsFileCountedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  FileHeldByOther(connection, session, request, kLockCounted);
}

void IsFileModifiedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  FileHeldByOther(connection, session, request, kLockModify);
}

// There is no mode word in this request, so the record's position follows the file directly at
// offset 6, not at offset 8 as in the lock and unlock requests.
void IsRecordLockedHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4Long6);
  const int16_t file = WireToHostNumber(session, RequestI16(request, 4));
  SendAnswer(connection, request.Code(),
             ServerOf(session).IsRecordLockedByOther(session, RequestU32(request, 6), file));
}

CSESSION& SessionOfDatabase(CZVSERVER& database, int16_t slot) {
  // The range is tested while the number is still signed: cast first, -1 would turn into 65535.
  if (slot < 0 || slot >= static_cast<int16_t>(kSessionSlots)) Raise(kErrBadSlot);
  // Searches only this database's sessions, so a slot in range whose session has another database
  // open ends in the same error as an empty one.
  for (CSESSION* s : database.AttachedSessions())
    if (s->slot == static_cast<uint16_t>(slot)) return *s;
  Raise(kErrBadSlot);
}

void FileLockDescHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  ConvertRequest(request, kCvtReqWord4);
  CZVSERVER& db = ServerOf(session);
  // Read once, so that the buffer size and the entry count given to the converter agree.
  const size_t files = db.FileCount();
  std::vector<uint8_t> entries;
  {
    // The target stays attached, and its lock table allocated, while the
    // global mutex is held: a close frees both under it.
    GlobalHold global;
    // The word at offset 4 is a session slot here, not a file number, and is therefore not mapped.
    CSESSION& target = SessionOfDatabase(db, RequestI16(request, 4));
    try {
      entries.assign(files * kLockDescEntrySize, 0);
    } catch (const std::bad_alloc&) {
      // Running out of memory is turned into an error code of the server, so that bad_alloc does
      // not leave the handler.
      Raise(kErrNoLockTable);
    }
    db.GetSessionLockDesc(target, entries.data());
  }
  // Works on the handler's own copy, so neither the conversion nor a slow send keeps the global
  // mutex held.
  ApplyConverter(kCvtFileLockDescReply, entries.data(), entries.size(), static_cast<uint16_t>(files));
  REPLY reply(request.Code(), kReplyHeadSize);
  reply.Send(connection, nullptr, {entries});
}

}  // namespace ZorvikCore::ZorvikServer
