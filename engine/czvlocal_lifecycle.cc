// Construction and destruction of the local engine, the open with its open
// modes and count of users, the cache mode, and the close.
#include <cstring>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/local_links.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "platform/last_error.h"
#include "platform/resource_module.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// Another handle holds the file in a mode that excludes this open.
const short kSharingViolation = SystemErrorCode(platform::kErrSharingViolation);
const short kBadArgument = SystemErrorCode(platform::kErrInvalidParameter);
const short kBadHandle = SystemErrorCode(platform::kErrInvalidHandle);

}  // namespace

CZVLOCAL::CZVLOCAL(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify, IBlockCache* cache)
    : CZORVIK(base_slot, notify),
      own_cache_(cache ? nullptr : std::make_unique<CountingBlockCache>()),
      cache_(cache ? *cache : *own_cache_),
      links_(std::make_unique<LocalLinks>(*this)) {
  SetPlatform(kPlatformLocal);
}

CZVLOCAL::~CZVLOCAL() {
  // An owner that forgets the close must not leave the file counted as in
  // use, nor its handle open.
  if (IsOpen()) CZVLOCAL::CloseBase();
  // A close that could not finish leaves the rest to the destructor: a log
  // not ended stays beside the file for the next open to replay.
  if (IsOpen()) CatchFailure([&] { ForgetInCache(); });
  ReleaseDossier();
  CloseFile();
}

// The implementation manager comes with the server.
ZORVIKIMPLMANAGER* CZVLOCAL::GetImplManager() { return nullptr; }

int16_t CZVLOCAL::SetDescriptionSource(ModuleHandle module, uint16_t resource) {
  // The module is read through its address: a closed or made-up one is
  // refused before anything reads it (null is the running program).
  if (module && !platform::ResourceModule::IsLive(module)) return kBadHandle;
  description_module_ = module;
  description_resource_ = resource;
  return 0;
}

void CZVLOCAL::SetGrowSize(uint32_t bytes) { grow_step_ = bytes; }
uint32_t CZVLOCAL::GetGrowSize() { return grow_step_; }

int16_t CZVLOCAL::OpenBase(int16_t mode) {
  // Refused before anything is touched: an open object keeps its file.
  if (IsOpen()) return kErrAlreadyOpen;
  if (mode < kOpenShared || mode > kOpenResetUsers) return kBadArgument;
  bool entered = false;
  FAILINFO err = CatchFailure([&] { OpenSteps(mode, entered); });
  if (err.GetErreur() == 0) return 0;
  UndoOpen(entered);
  return err.GetErreur();
}

void CZVLOCAL::OpenSteps(int16_t mode, bool& entered) {
  // 1. Growth starts again from the default step.
  grow_step_ = kDefaultGrowStep;
  // 2. An exclusive open keeps every other handle out for as long as it
  // holds the file; a shared one admits other shared openers.
  FILEHANDLE handle = nullptr;
  const int16_t status = FileOpen(GetBasePath().path, 0, &handle,
                                  mode == kOpenShared ? kFileModeShared : kFileModeExclusive);
  if (status == kSharingViolation) Raise(kErrAlreadyOpen);
  if (status != 0) Raise(status);
  file_ = handle;
  // 3. The header, tables and state of the file are read.
  OpenDossier(mode != kOpenShared);
  // 4. The object counts this call as running.
  EnterCall();
  entered = true;
  // 5. The users and mode the file records.
  PageLayer& pages = *pages_;
  count_found_ = pages.GetUserCount();
  stored_mode_at_open_ = GetStoredOpenMode();
  // 6. Only a reset open goes in past recorded users.
  int16_t given = mode;
  uint16_t count = count_found_;
  if (mode == kOpenResetUsers) {
    count = 0;
    given = kOpenExclusive;
  } else if (count != 0) {
    Raise(kErrAlreadyOpen);
  }
  // 7-8. This open counts as a user, in the mode it gets.
  ++count;
  const int16_t in_use = stored_mode_at_open_ == kOpenExclusive ? kOpenExclusive : given;
  SetBaseModeValue(in_use);
  shared_mode_ = in_use == kOpenShared;
  // 9-10. Marked before the writes, so that the undo also covers a write
  // that failed half done.
  if (given == kOpenExclusive && stored_mode_at_open_ == kOpenShared) {
    wrote_mode_ = true;
    pages.SetOpenMode(kOpenExclusive);
  }
  wrote_count_ = true;
  pages.SetUserCount(count);
  // 11. The page layer holds the copies of the state fields; the base
  // identifier goes to the object.
  GUID guid;
  guid.bytes = pages.Cached().guid;
  SetDatabaseGuid(guid);
  // 12. The synchronisation selection came with the tables. 13. The file
  // itself shows its users and mode while it is open, log or not.
  storage_->Flush();
  if (wal_) wal_->Checkpoint();
  wrote_mode_ = wrote_count_ = false;
}

void CZVLOCAL::UndoOpen(bool entered) noexcept {
  if (pages_ && (wrote_mode_ || wrote_count_)) {
    // Best effort: the file is given back its users and mode as found.
    CatchFailure([&] {
      if (wrote_count_) pages_->SetUserCount(count_found_);
      if (wrote_mode_) pages_->SetOpenMode(static_cast<uint16_t>(stored_mode_at_open_));
      storage_->Flush();
    });
  }
  if (storage_) CatchFailure([&] { EndWriteAheadLog(); });
  wrote_mode_ = wrote_count_ = false;
  if (entered) LeaveCall();
  ReleaseDossier();
  CloseFile();
  SetBaseModeValue(0);
  shared_mode_ = false;
  stored_mode_at_open_ = 0;
  count_found_ = 0;
}

int16_t CZVLOCAL::GetStoredOpenMode() {
  if (!pages_) Raise(kErrUnavailable);
  return static_cast<int16_t>(pages_->GetOpenMode());
}

void CZVLOCAL::WriteStoredOpenMode(int16_t mode) {
  if (!pages_) Raise(kErrUnavailable);
  ChangeScope change(*this, true);
  pages_->SetOpenMode(static_cast<uint16_t>(mode));
  change.Commit();
  stored_mode_at_open_ = mode;
}

void CZVLOCAL::SetCacheMode(int16_t mode) {
  if (GetPlatform() != kPlatformLocal) return;
  if (mode < kCacheOff || mode > kLastCacheMode) Raise(kBadArgument);
  // What a change writes back or makes is the cache's own rule; the cache's
  // mutex is taken inside the base's own file guard.
  const int16_t was = cache_mode_;
  {
    FileIoGuard guard(*this);
    cache_.SetCacheMode(this, cache_mode_, mode);
  }
  // Blocks that were held back are on the disk once deferred writing ends.
  if (was == kCacheDeferred && cache_mode_ != kCacheDeferred && storage_) storage_->Flush();
  if (pages_) pages_->SetCacheMode(static_cast<uint16_t>(cache_mode_));
}

void CZVLOCAL::DeleteTempObjects() {
  short first = 0;
  // Numbers first: a table may shrink as its objects go.
  for (const int16_t file : TempFileNumbers()) {
    const short status = DeleteTempFile(file);
    if (first == 0) first = status;
  }
  for (const int16_t index : TempIndexNumbers()) {
    const short status = DeleteTempIndex(index);
    if (first == 0) first = status;
  }
  if (first != 0) Raise(first);
}

short CZVLOCAL::CloseFile() noexcept {
  if (!file_) return 0;
  const short status = FileClose(file_);
  file_ = nullptr;
  return status;
}

void CZVLOCAL::ForgetInCache() {
  FileIoGuard guard(*this);
  cache_.DropBase(this, DropRule::kFreeAll);
}

int16_t CZVLOCAL::CloseBase() {
  if (!IsOpen()) return 0;
  short first = 0;
  const auto step = [&first](auto&& body) {
    const short code = CatchFailure(body).GetErreur();
    if (first == 0) first = code;
  };
  // 1. A synchronisation in progress ends.
  step([&] {
    if (IsExtracting()) SynchroEndExtraction(1);
  });
  step([&] {
    if (IsIntegrating()) SynchroEndIntegration();
  });
  // 2. The base's index blocks are written back and leave the cache; a block
  // the file refuses stays, still dirty, and the close stops short of the
  // file's close, so nothing acknowledged is lost.
  step([&] {
    FileIoGuard guard(*this);
    cache_.DropBase(this, DropRule::kKeepFailed);
  });
  // 3. Temporary files and indexes go.
  step([&] { DeleteTempObjects(); });
  // A close that goes on to the end leaves the cache nothing of the base, not
  // even its name (a new object may come at its address); also in mode 0, a
  // cache that knew the base forgets it.
  if (first == 0) step([&] { ForgetInCache(); });
  // 4. The last user out gives the file back the mode it had.
  uint16_t users = 0, mode = 0;
  bool counted_out = false;
  step([&] {
    users = pages_->GetUserCount();
    mode = pages_->GetOpenMode();
    uint16_t count = users;
    if (count > 0) --count;
    counted_out = true;
    if (GetBaseMode() != stored_mode_at_open_ && count == 0)
      pages_->SetOpenMode(static_cast<uint16_t>(stored_mode_at_open_));
    pages_->SetUserCount(count);
  });
  // The user count reaches the disk, so that a power loss after the close
  // does not leave the file marked open; a log puts every write in place.
  step([&] { EndWriteAheadLog(); });
  if (first != 0) {
    // The database stays open under its handle, still counted in, for a
    // later close to finish; only the close of the handle itself frees it
    // whatever it answers.
    if (counted_out)
      CatchFailure([&] {
        pages_->SetUserCount(users);
        pages_->SetOpenMode(mode);
      });
    return first;
  }
  // 5-6. The file is closed and the object forgets its mode.
  ReleaseDossier();
  const short closed = CloseFile();
  SetBaseModeValue(0);
  shared_mode_ = false;
  return first != 0 ? first : closed;
}

}  // namespace ZorvikCore::ZorvikFile
