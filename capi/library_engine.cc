/*
 * Wraps the local engine's operations with the steps the library needs around them, then hands
 * each on to CZVLOCAL. Opens are narrowed to two modes and numbered, closes first write out the
 * block cache, key reads build their key from the record, and writes make room in the file
 * beforehand. The preparatory step comes first throughout, so when it raises, the engine's own
 * operation has not begun.
 */
#include "capi/library_engine.h"

#include <atomic>
#include <typeinfo>

#include "capi/capi_errors.h"
#include "capi/growable_temp_table.h"
#include "capi/notify.h"
#include "descriptions/create_base.h"
#include "engine/change_log.h"
#include "engine/key_compare.h"
#include "engine/record_access.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

using ZorvikCore::ZorvikFile::CZVLOCAL;
using ZorvikCore::kOpenExclusive;
using ZorvikCore::kOpenResetUsers;

namespace {

// The newest engine interface that opens no file of version 0x70000.
constexpr uint32_t kLibraryEngineInterface = 0x60001;

}  // namespace

// The cache holder is the first base because CZVLOCAL receives the address of block_cache. Bases
// are destroyed in reverse order, so the cache also outlives the engine that uses it.
LibraryEngine::LibraryEngine(uint16_t handle, ZorvikCore::ZORVIKNOTIFMANAGERINTF* notify,
                             CINITCONTEXT& context)
    : LibraryCacheHolder(context, static_cast<int16_t>(handle)),
      CZVLOCAL(handle, notify, &block_cache),
      context_(context) {
  UseTempTables(std::make_unique<GrowableTempTable<ZorvikCore::TEMPINDEX>>(),
                std::make_unique<GrowableTempTable<ZorvikCore::TEMPFILE>>());
}

// A failure may not leave a destructor, so the close runs under CatchFailure and its error code
// decides whether the cached blocks must be discarded.
LibraryEngine::~LibraryEngine() {
  if (!IsOpen()) return;
  if (CatchFailure([&] { return LibraryEngine::CloseBase(); }).GetErreur() == 0) return;
  // The owner is gone: blocks that could not be written cannot outlive the
  // file they belong to.
  context_.cache.DiscardCachedPages(Handle(), 0, 1);
}

int16_t LibraryEngine::OpenBase(const ZorvikCore::PATHREF* path, int16_t mode) {
  SetBasePath(path);
  return OpenBase(mode);
}

int16_t LibraryEngine::OpenBase(int16_t mode) {
  // Any mode but kOpenResetUsers becomes kOpenExclusive, so a caller's request for shared access
  // is not passed on.
  const int16_t status = CZVLOCAL::OpenBase(mode == kOpenResetUsers ? kOpenResetUsers
                                                                    : kOpenExclusive);
  // Runs after a successful open only; a failed one leaves the growth step alone.
  if (status == 0 && !HasGrowthMinimum(context_.interfaceVersion)) SetGrowSize(0);
  static std::atomic<uint32_t> opens{0};
  // The counter is shared by all engine objects, and RestoreState compares its value. The first
  // open gets 1, which keeps 0 for an object not opened yet; a failed open uses up no number.
  if (status == 0) open_serial_ = ++opens;
  return status;
}

int16_t LibraryEngine::CreateBase(const ZorvikCore::PATHREF* path, int16_t mode,
                                  uint32_t file_type, uint32_t creator, uint32_t size) {
  class Progress : public ZorvikDesc::ICreationProgress {
   public:
    explicit Progress(ZorvikCore::CZORVIK& engine) : engine_(engine) {}
    // NotifyStep raises when the answer is not 0, so a cancel leaves CreateDatabaseFile as an
    // exception and the return below is not reached.
    void Step() override { NotifyStep(engine_, 0, kEventCreation, -1); }

   private:
    ZorvikCore::CZORVIK& engine_;
  } progress(*this);
  // Must precede the read of path->path below.
  FailNull(path);
  const ZorvikDesc::DescriptionSource source{
      static_cast<ZorvikDesc::DescModule>(DescriptionModule()), DescriptionResource()};
  ZorvikDesc::CreateDatabaseFile(source, {path->path, mode, file_type, creator, size}, progress);
  return 0;
}

int16_t LibraryEngine::CloseBase() {
  if (IsOpen() && CacheMode() != ZorvikCore::kCacheOff) {
    // Raised on failure, with the block still dirty and the file open.
    block_cache.DropBase(this, ZorvikCore::DropRule::kKeepFailed);
  }
  // Reached only when every dirty block was written or there was no cache to empty.
  return CZVLOCAL::CloseBase();
}

uint32_t LibraryEngine::ManagerInterfaceVersion() const { return kLibraryEngineInterface; }

LibraryEngine& AsLibraryEngine(ZorvikCore::CZORVIK& engine) {
  // Every call asks: the exact type first, the cast only for a derived one.
  if (typeid(engine) == typeid(LibraryEngine)) return static_cast<LibraryEngine&>(engine);
  // The pointer form of the cast gives null for another kind of engine, which becomes the
  // library's own error instead of std::bad_cast.
  auto* library = dynamic_cast<LibraryEngine*>(&engine);
  if (!library) Raise(kErrBadHandle);
  return *library;
}

// The record must belong to the index's file: its length is taken from desc.file, not from the
// caller. The key buffer needs the full kKeyBufferSize bytes.
void LibraryEngine::KeyOfRecord(int16_t index, const void* record, uint8_t key[ZorvikCore::kKeyBufferSize]) {
  FailNull(record);
  const ZorvikCore::INDEXDESC desc = *GetIndexDesc(index);
  ZorvikCore::ExtractKey(static_cast<const uint8_t*>(record), GetRecordLen(desc.file), desc,
                         ZorvikCore::ZorvikFile::KeyContextOf(*this), key);
}

// A key passed by the caller is ignored. The key goes into a local buffer before the engine gets
// the record, so whatever is then written to the record cannot change it.
int16_t LibraryEngine::ReadByKey(int16_t index, int16_t mode, void* record, const void*,
                                 ZorvikCore::RECORDPOS* out, int32_t* end) {
  uint8_t key[ZorvikCore::kKeyBufferSize];
  KeyOfRecord(index, record, key);
  return CZVLOCAL::ReadByKey(index, mode, record, key, out, end);
}

int16_t LibraryEngine::ExistKey(int16_t index, void* record, const void*) {
  uint8_t key[ZorvikCore::kKeyBufferSize];
  KeyOfRecord(index, record, key);
  return CZVLOCAL::ExistKey(index, record, key);
}

int16_t LibraryEngine::WriteRecord(int16_t file, void* record, ZorvikCore::RECORDPOS* out,
                                   const ZorvikCore::GUID* site, uint32_t creator) {
  // Growth comes before the write, so a failed extension raises with no record written.
  AutoGrow();
  return CZVLOCAL::WriteRecord(file, record, out, site, creator);
}

int16_t LibraryEngine::UpdateRecord(int16_t file, void* record, ZorvikCore::RECORDPOS* pos,
                                    uint32_t creator, uint8_t* changed) {
  AutoGrow();
  return CZVLOCAL::UpdateRecord(file, record, pos, creator, changed);
}

int16_t LibraryEngine::DeleteRecord(int16_t file, ZorvikCore::RECORDPOS* pos, uint32_t creator) {
  // The check has to run before the delete, while the record's header can still be read.
  if (DeleteNeedsSpace(file, pos)) AutoGrow();
  return CZVLOCAL::DeleteRecord(file, pos, creator);
}

bool LibraryEngine::DeleteNeedsSpace(int16_t file, const ZorvikCore::RECORDPOS* pos) {
  // What the delete refuses is left to it.
  if (!IsPermanentNumber(file) || pos == nullptr || pos->read == 0) return false;
  CheckFileNumber(file);
  using namespace ZorvikCore::ZorvikFile;
  // The header is read from the database because pos gives only the record's position, not whether
  // auxiliary data hangs from it.
  const ZorvikCore::RECORDHEADER header = RecordsOf(*this).ReadRecordHeader(pos->record, file);
  // Either reason is enough, and the log is asked only when aux_head is 0. A record with aux_head
  // 0 whose delete is not logged gives false, and the file does not grow.
  return header.aux_head != 0 || LogOf(*this).LogsRecordDelete(file, header);
}
