#include "engine/change_scope.h"

#include <algorithm>

#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

ChangeScope::ChangeScope(CZVLOCAL& engine, bool dossier) : engine_(engine) {
  if (!dossier || !engine_.undo_ || engine_.undo_->Recording() || !engine_.pages_) return;
  // Deferred blocks written before the change go out first: what the cache
  // holds dirty afterwards belongs to the change alone.
  if (engine_.cache_mode_ == kCacheDeferred) engine_.cache_.FlushFile(&engine_, 0, 1);
  classes_ = engine_.size_classes_;
  sync_counters_ = engine_.sync_counters_;
  engine_.undo_->Begin();
  active_ = true;
}

ChangeScope::~ChangeScope() {
  if (active_) Rollback();
}

void ChangeScope::Commit() {
  if (!active_) return;
  engine_.undo_->Commit();
  active_ = false;
}

void ChangeScope::Rollback() noexcept {
  active_ = false;
  PageLayer& pages = *engine_.pages_;
  const uint32_t grown_area = pages.Cached().index_area_size;
  // Best effort: a storage that refuses the write-back leaves nothing better
  // to do, and the error that ended the change is the one reported.
  CatchFailure([&] { engine_.undo_->Rollback(); });
  engine_.size_classes_ = classes_;
  engine_.sync_counters_ = sync_counters_;
  CatchFailure([&] { pages.LoadCachedState(); });
  if (engine_.cache_mode_ == kCacheOff) return;
  // Blocks the change left in the cache are forgotten; the file has them
  // as they were.
  const uint32_t area = std::max(grown_area, pages.Cached().index_area_size);
  const uint32_t size = engine_.header_.file_size;
  for (uint32_t back = 512; back <= area && back <= size; back += 512)
    engine_.cache_.InvalidateBlock(&engine_, *engine_.storage_, size - back);
}

}  // namespace ZorvikCore::ZorvikFile
