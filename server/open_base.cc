/*
 * Joins a session to the database behind a client's path and takes it off again. An open holds the
 * global mutex from the lookup of the path to the attach: it makes a new engine object or enters
 * one already open, and an OpenUndo gives that back if a later step fails. The reply is built
 * before the attach but sent after the mutex is released, and the other sessions are told last. A
 * close goes on past failed steps and answers with the first failure.
 */
#include "server/open_base.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine/base_manager.h"
#include "engine/engine_errors.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/client_path.h"
#include "server/client_versions.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/server_state.h"
#include "server/open_reply.h"
#include "server/queued_message.h"
#include "server/server_errors.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr size_t kPathAt = 4;
constexpr size_t kModeAt = 264;
constexpr size_t kOldModeAt = 260;
constexpr int16_t kCloseCode = 4;
constexpr uint32_t kLastNoGrowthVersion = 0x10003;
// What one buffered write takes.
constexpr size_t kWritePiece = 0x4000;

// The mode word of the old layout comes in an order no client settles: the
// reading that is a mode wins.
int16_t RequestMode(uint32_t version, const uint8_t* frame) {
  // In the old layout the bytes 00 01 read 1 big-endian and win at once; 01 00 read 256, no mode,
  // so the little-endian 1 is taken. If neither reading is 0 to 2, the big-endian one goes on
  // unchanged.
  if (!UsesOldOpenLayout(version)) return LoadI16BE(frame + kModeAt);
  const int16_t big = LoadI16BE(frame + kOldModeAt);
  const auto little = static_cast<int16_t>(LoadU16LE(frame + kOldModeAt));
  if (big >= 0 && big <= 2) return big;
  if (little >= 0 && little <= 2) return little;
  return big;
}

// What the status snapshot shows of the session's database.
void SetOpenFileName(CSESSION& session, const std::string& path) {
  // Without a server state there is no session table to guard, and the name is set with no lock.
  std::optional<platform::CSYNCWAITER> hold;
  if (SERVERSTATE* state = GetServerState()) hold.emplace(state->Sessions().Mutex(), 1);
  session.open_file_name.fill('\0');
  const size_t at = path.rfind('/');
  const std::string name = at == std::string::npos ? path : path.substr(at + 1);
  // At most size - 1 bytes are copied over the zeroed field, so a long name is cut and stays
  // terminated.
  std::memcpy(session.open_file_name.data(), name.data(),
              std::min(name.size(), session.open_file_name.size() - 1));
}

// Gives back what an open took of the database when it fails before the
// session is attached.
class OpenUndo {
 public:
  OpenUndo(ZORVIKMANAGER& manager, CZVSERVER& db, bool fresh)
      : manager_(manager), db_(db), fresh_(fresh) {}
  ~OpenUndo() {
    if (done_) return;
    // The slot is read first, because the manager's close ends the object's life. Its failure is
    // caught here, as a destructor must not let one out. A database that was only joined stays
    // open for the others: just the count and the call bracket go back.
    if (fresh_) {
      const int16_t handle = static_cast<int16_t>(db_.GetBaseSlot());
      if (db_.IsOpen()) db_.CloseBase();
      CatchFailure([&] { manager_.CloseBase(handle); });
    } else {
      db_.SetSessionCount(static_cast<int16_t>(db_.SessionCount() - 1));
      db_.LeaveCall();
    }
  }
  void Done() { done_ = true; }

 private:
  ZORVIKMANAGER& manager_;
  CZVSERVER& db_;
  bool fresh_;
  bool done_ = false;
};

// A new engine object for the file, open in `mode`, its call bracket
// entered.
CZVSERVER& OpenNewDatabase(ZORVIKMANAGER& manager, const std::string& path, int16_t mode) {
  PATHREF ref;
  std::memcpy(ref.path, path.c_str(), path.size() + 1);
  int16_t mode_out = 0;
  CZORVIK* made = manager.OpenBaseObject(mode, &ref, &mode_out);
  auto* db = dynamic_cast<CZVSERVER*>(made);
  if (!db) {
    manager.CloseBase(static_cast<int16_t>(made->GetBaseSlot()));
    Raise(kErrNoImplementation);
  }
  // Covers the steps up to the return; the caller then arms an undo of its own for the same
  // object.
  OpenUndo undo(manager, *db, true);
  db->SetCacheMode(0);
  FailOSErr(db->SetDescriptionSource(nullptr, 0));
  FailOSErr(db->OpenBase(mode));
  undo.Done();
  return *db;
}

void WriteReply(CCONNECTION& connection, const std::vector<uint8_t>& reply) {
  // The length is passed as an int16_t, so a piece must stay below 32768. A reply of 40000 bytes
  // goes as 16384, 16384 and 7232, and only the last carries the final flag.
  for (size_t at = 0; at < reply.size(); at += kWritePiece) {
    const size_t n = std::min(kWritePiece, reply.size() - at);
    FailOSErr(WriteBuffered(connection, reply.data() + at, static_cast<int16_t>(n),
                            at + n == reply.size()));
  }
}

bool IsManaged(CZORVIK& db) {
  ZORVIKMANAGER* manager = GetBaseManager();
  CZORVIK* found = nullptr;
  // A failed lookup leaves `found` null, which counts as not managed.
  if (manager) CatchFailure([&] { found = manager->GetBase(static_cast<int16_t>(db.GetBaseSlot())); });
  return found == &db;
}

short SecondCode(const FAILINFO& failure) {
  return failure.GetMsg() ? failure.GetMsg() : failure.GetErreur();
}

}  // namespace

void OpenBaseForSession(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  // One database at a time: a second open would leave the first attached.
  if (session.database) Raise(kErrDatabaseOpen);
  const uint8_t* frame = request.Bytes();
  const int16_t mode = RequestMode(session.protocol_version, frame);
  std::string path;
  FailOSErr(MapClientPath(reinterpret_cast<const char*>(frame + kPathAt), &path));

  // Declared before `undo`, so on a failure the undo runs first, still under the mutex.
  GlobalHold global;
  ZORVIKMANAGER* manager = GetBaseManager();
  if (!manager) Raise(kErrNoImplementation);
  CZORVIK* found = manager->FindBaseByPath(path.c_str());
  CZVSERVER* db = nullptr;
  std::optional<OpenUndo> undo;
  if (!found) {
    if (!CheckAccess(session, path)) Raise(kErrAccessRefused);
    db = &OpenNewDatabase(*manager, path, mode);
    undo.emplace(*manager, *db, true);
  } else {
    db = dynamic_cast<CZVSERVER*>(found);
    if (!db) Raise(kErrNoImplementation);
    // Joining needs mode 0 and a shared database outside an exclusive section; these checks and
    // the access check come before anything is taken, so a refusal has nothing to undo.
    if (!db->IsSharedMode() || db->IsInExclusiveSection() || mode != 0) Raise(kErrSharedBase);
    if (!CheckAccess(session, path)) Raise(kErrAccessRefused);
    db->EnterCall();
    db->SetSessionCount(static_cast<int16_t>(db->SessionCount() + 1));
    undo.emplace(*manager, *db, false);
  }
  if (!IsProtocolCompatible(db->Header().version, session.protocol_version)) Raise(kErrBadVersion);
  const std::vector<uint8_t> reply = BuildOpenReply(*db, session.protocol_version);
  db->AllocSessionFileLocks(session);
  db->ResetSessionBaseLocks(session);
  undo->Done();

  // Attached: nothing below gives the database back.
  session.database = db;
  session.file_registrations.assign(db->FileCount(), 0);
  // Starting at the current sequence, the session sees no notice queued before it joined.
  session.message_cursor = db->MessageSequence();
  session.user_notice_registrations = 0;
  session.message_registrations = 0;
  session.mailbox_count = 0;
  session.index_fill = INDEXFILLSTATE{};
  db->AttachSession(session);
  SetOpenFileName(session, path);
  // Under the mutex too: other sessions read the growth step.
  if (session.protocol_version <= kLastNoGrowthVersion) {
    session.growth_size = 0;
    // This sets the step on the shared engine object, so one old client changes it for every
    // session of the database.
    db->SetGrowSize(0);
  } else {
    session.growth_size = kSessionGrowthSize;
  }
  global.Release();

  // A failed write leaves the session attached, to be detached by CloseForSession, and skips the
  // joined notice.
  WriteReply(connection, reply);
  db->PostUserJoined(session);
}

void CloseBaseHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME&) {
  const int16_t status = CloseForSession(session, true);
  uint8_t reply[kReplyHeadSize];
  EncodeReplyHead(reply, kCloseCode, 2, status);
  FailOSErr(WriteBuffered(connection, reply, sizeof reply, true));
}

int16_t CloseForSession(CSESSION& session, bool in_call) {
  CZORVIK* base = session.database;
  if (!base) return 0;
  FAILINFO first;
  // Each step runs whatever happened to those before it; if the second and fourth fail, the
  // second's code is answered.
  const auto step = [&first](auto&& body) {
    const FAILINFO failure = CatchFailure(body);
    if (failure.GetErreur() && !first.GetErreur()) first = failure;
  };
  auto* db = dynamic_cast<CZVSERVER*>(base);
  if (db) {
    // Posted while the count still includes this session, since the notice expects count - 1
    // readers: 3 sessions give 2, a lone one gives 0 and nothing is queued. It also takes the
    // global mutex itself, so it comes before the hold below.
    step([&] { db->PostUserLeft(session); });
    GlobalHold global;
    db->SetSessionCount(static_cast<int16_t>(db->SessionCount() - 1));
    session.file_registrations.clear();
    // Locks are released by slot, so only if the slot still belongs to this session.
    if (db->LockSession(static_cast<int16_t>(session.slot)) == &session) {
      step([&] {
        db->ReleaseRecordLocks(session);
        db->ReleaseFileLocks(session);
        db->ReleaseVracLocks(session);
        db->ReleaseBaseLocks(session);
      });
      step([&] { db->FreeSessionFileLocks(session); });
    }
    // Read, so that the queue may drop them.
    step([&] {
      // Each fetch takes this session off a notice's recipients; left unread, they would hold up
      // the purge for everyone.
      QUEUEDMESSAGE notice;
      while (db->FetchMessage(session, &notice, -1, nullptr) == 1) {
      }
    });
    // An object the base manager does not hold is its maker's to close.
    if (db->SessionCount() > 0 || !IsManaged(*db)) {
      step([&] { db->CloseSessionObjects(session.slot); });
      // The bracket of this call is the database's while it outlives the
      // session.
      if (in_call) db->LeaveCall();
      db->DetachSession(session);
    } else {
      // The handle is read and the session detached before the manager's close, after which `db`
      // must not be touched.
      const auto handle = static_cast<int16_t>(db->GetBaseSlot());
      if (const int16_t status = db->CloseBase()) step([status] { Raise(status); });
      db->DetachSession(session);
      if (ZORVIKMANAGER* manager = GetBaseManager())
        step([&] { manager->CloseBase(handle); });
    }
    session.database = nullptr;
    SetOpenFileName(session, {});
  } else {
    // Not the server's: the object is its owner's, who outlives the session.
    if (in_call) base->LeaveCall();
    session.database = nullptr;
  }
  return first.GetErreur() ? SecondCode(first) : 0;
}

}  // namespace ZorvikCore::ZorvikServer
