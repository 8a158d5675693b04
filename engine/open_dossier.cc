// Reading a database file's tables into the engine object when it is
// opened, and wiring the layers over the file.
#include "engine/cached_storage.h"
#include "engine/czvlocal.h"
#include "engine/dossier_tables.h"
#include "engine/engine_errors.h"
#include "engine/file_storage.h"
#include "engine/local_links.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/header_layout.h"

namespace ZorvikCore::ZorvikFile {

uint32_t CZVLOCAL::ManagerInterfaceVersion() const { return kEngineInterfaceVersion; }

std::unique_ptr<IPositionedStorage> CZVLOCAL::MakeDossierStorage(FILEHANDLE handle) {
  return std::make_unique<FileStorage>(handle);
}

namespace {

// Where the file's header says its state block lies, which its log names
// it by; nothing when the header is not whole or not of a known version.
WalStorage::StatePlace StateOf(IPositionedStorage& file) {
  uint8_t h[HeaderLayout::kStateOffset + 4];
  if (file.ReadAt(0, h, sizeof h) != sizeof h) return {0, 0};
  const int16_t length = StateLength(LoadU32BE(h + HeaderLayout::kVersion));
  if (length <= 0) return {0, 0};
  return {LoadU32BE(h + HeaderLayout::kStateOffset), static_cast<uint32_t>(length)};
}

}  // namespace

std::unique_ptr<IWalPlace> CZVLOCAL::MakeWalPlace() {
  return std::make_unique<FileWalPlace>(GetBasePath().path);
}

std::unique_ptr<IPositionedStorage> CZVLOCAL::WithWriteAheadLog(std::unique_ptr<IPositionedStorage> file,
                                                                bool writing) {
  wal_place_ = MakeWalPlace();
  // What an earlier holder committed comes first, before the header is read.
  if (std::unique_ptr<IPositionedStorage> left = wal_place_->OpenExisting()) {
    const WalStorage::ReplayOutcome replayed = WalStorage::Replay(*file, *left);
    left.reset();
    if (replayed.foreign) {
      // Another file's changes: never into this one. The log is kept, and
      // this open says so; the next one opens the file as it stands.
      wal_place_->SetAside();
      Raise(kErrForeignLog);
    }
    wal_place_->Remove();
  }
  // The log is private to the one holder that writes: a shared open writes
  // straight to the file, which others may read, unless it is the file's
  // one writer.
  if (!writing) return file;
  std::unique_ptr<IPositionedStorage> log = wal_place_->Create();
  if (!log) return file;
  const WalStorage::StatePlace state = StateOf(*file);
  auto wal = std::make_unique<WalStorage>(std::move(file), std::move(log), WalStorage::Limits{}, state);
  wal_ = wal.get();
  return wal;
}

void CZVLOCAL::OpenDossier(bool exclusive) {
  FAILINFO err = CatchFailure([&] {
    // 1. Nothing of an earlier open is left to be used by mistake.
    ReleaseDossier();
    // Pages are kept only while no other handle can write the file: an
    // exclusive open, or a shared one that is the file's one writer.
    const bool alone = exclusive || WritesSharedOpenAlone();
    std::unique_ptr<IPositionedStorage> file = WithWriteAheadLog(MakeDossierStorage(file_), alone);
    if (alone)
      file = std::make_unique<CachedStorage>(std::move(file), CachedStorage::kDefaultPages, !CalledOneAtATime());
    auto undo = std::make_unique<UndoStorage>(std::move(file));
    undo_ = undo.get();
    storage_ = std::move(undo);
    // 2-3. The version alone decides first whether the file is ours.
    const DOSSIERHEADER head = ReadDossierHeader(*storage_);
    if (!IsFileVersionCompatible(head.version, ManagerInterfaceVersion()))
      Raise(kErrBadVersion);
    // 4-10. Header, descriptors, size classes and auxiliary fields, each
    // checked against the file before it is kept.
    AdoptTables(ReadDossierTables(*storage_));
    pages_ = std::make_unique<PageLayer>(header_, *storage_, *this, cache_, *links_, this);
    pages_->SetCacheMode(static_cast<uint16_t>(cache_mode_));
    // The state block is checked here too, before any layer relies on it.
    pages_->LoadCachedState();
    // 11. The side tables the header has.
    LoadBaseLinks(*pages_);
    LoadSites(*pages_);
    LoadSubscriptions(*pages_);
    cells_ = std::make_unique<CellAllocator>(header_, *pages_, *this, size_classes_);
    records_ = std::make_unique<RecordCells>(*cells_, *this);
    tree_ = std::make_unique<IndexTree>(*pages_, header_, *links_, *links_);
    log_ = std::make_unique<ChangeLog>(*this, *records_);
    aux_ = std::make_unique<AuxData>(*records_, *links_);
  });
  if (err.GetErreur() == 0) return;
  // Nothing was written: the new log goes again.
  if (wal_) CatchFailure([&] { EndWriteAheadLog(); });
  ReleaseDossier();
  // The file is shorter than its header says.
  if (err.GetErreur() == kErrShortRead) Raise(kErrBadVersion);
  throw err;
}

void CZVLOCAL::ReleaseDossier() noexcept {
  aux_.reset();
  log_.reset();
  tree_.reset();
  records_.reset();
  cells_.reset();
  pages_.reset();
  storage_.reset();
  undo_ = nullptr;
  // A log not ended cleanly stays beside the file, for the next open.
  if (wal_ended_) CatchFailure([&] { wal_place_->Remove(); });
  wal_ = nullptr;
  wal_ended_ = false;
  wal_place_.reset();
  FreeBuffers();
  header_ = DOSSIERHEADER{};
  SetDatabaseGuid(GUID{});
}

void CZVLOCAL::Checkpoint() {
  if (!storage_) Fail(kErrUnavailable, kErrUnavailable);
  storage_->Flush();
  if (wal_) wal_->Checkpoint();
}

void CZVLOCAL::EndWriteAheadLog() {
  storage_->Flush();
  if (!wal_) return;
  wal_->Checkpoint();
  wal_ended_ = true;
}

uint32_t CZVLOCAL::IndexBlockLimit(int16_t index) {
  if (IsTempNumber(index)) return links_->GetTempIndexStorage(index).Size();
  if (!pages_) Raise(kErrUnavailable);
  return pages_->Cached().index_area_size;
}

}  // namespace ZorvikCore::ZorvikFile
