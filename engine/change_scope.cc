#include "engine/change_scope.h"

#include "foundation/guarded.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore::ZorvikFile {

ChangeScope::ChangeScope(CZVLOCAL& engine, bool dossier) : engine_(engine) {
  if (!dossier || !engine_.undo_ || !engine_.pages_) return;
  // Whether a change is recording is only known once no other caller's
  // change can be.
  engine_.LockChange();
  if (engine_.undo_->Recording()) {
    engine_.UnlockChange();
    return;
  }
  UndoOnFailure unlock([&] { engine_.UnlockChange(); });
  // Only the outermost scope records, so the engine's one pair of buffers
  // is enough.
  engine_.KeepChangeState(engine_.change_state_);
  // The cache takes part, so that blocks it defers stay deferred: it keeps
  // what each block held before the change touched it.
  cached_ = engine_.cache_mode_ != kCacheOff;
  if (cached_) engine_.cache_.BeginChange(&engine_, *engine_.storage_);
  {
    // A change that cannot begin lets go of the cache's part of it.
    UndoOnFailure end_cached([&] {
      if (cached_) engine_.cache_.CommitChange(&engine_);
    });
    engine_.undo_->Begin();
  }
  active_ = true;
}

ChangeScope::~ChangeScope() {
  if (active_) Rollback();
}

void ChangeScope::Commit() {
  if (!active_) return;
  engine_.undo_->Commit();
  if (cached_) engine_.cache_.CommitChange(&engine_);
  End();
}

void ChangeScope::End() noexcept {
  active_ = false;
  engine_.UnlockChange();
}

void ChangeScope::Rollback() noexcept {
  // Best effort: a storage that refuses the write-back leaves nothing better
  // to do, and the error that ended the change is the one reported.
  CatchFailure([&] { engine_.undo_->Rollback(); });
  // The engine object, the page layer and the cache each give back their
  // own state. A growth inside the change moved the index area; the file
  // has its old size back, and the index blocks are found from it.
  engine_.RestoreChangeState(engine_.change_state_);
  CatchFailure([&] { engine_.pages_->LoadCachedState(); });
  // The file has its bytes back; the cache gives back the blocks the change
  // touched.
  if (cached_) engine_.cache_.RollbackChange(&engine_);
  engine_.pages_->CountIndexChange();
  End();
}

}  // namespace ZorvikCore::ZorvikFile
