#include "capi/library_engine.h"

#include "capi/capi_errors.h"
#include "capi/notify.h"
#include "descriptions/create_base.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

using ZorvikCore::ZorvikFile::CZVLOCAL;
using ZorvikCore::ZorvikFile::kOpenExclusive;
using ZorvikCore::ZorvikFile::kOpenResetUsers;

namespace {

// The newest engine interface that opens no file of version 0x70000.
constexpr uint32_t kLibraryEngineInterface = 0x60001;

}  // namespace

LibraryEngine::LibraryEngine(uint16_t handle, ZorvikCore::ZORVIKNOTIFMANAGERINTF* notify,
                             CINITCONTEXT& context)
    : LibraryCacheHolder(context, static_cast<int16_t>(handle)),
      CZVLOCAL(handle, notify, &block_cache),
      context_(context) {}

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
  const int16_t status = CZVLOCAL::OpenBase(mode == kOpenResetUsers ? kOpenResetUsers
                                                                    : kOpenExclusive);
  if (status == 0 && !HasGrowthMinimum(context_.interfaceVersion)) SetGrowSize(0);
  return status;
}

int16_t LibraryEngine::CreateBase(const ZorvikCore::PATHREF* path, int16_t mode,
                                  uint32_t file_type, uint32_t creator, uint32_t size) {
  class Progress : public ZorvikDesc::ICreationProgress {
   public:
    explicit Progress(ZorvikCore::CZORVIK& engine) : engine_(engine) {}
    void Step() override { NotifyStep(engine_, 0, kEventCreation, -1); }

   private:
    ZorvikCore::CZORVIK& engine_;
  } progress(*this);
  FailNull(path);
  const ZorvikDesc::DescriptionSource source{
      static_cast<ZorvikDesc::DescModule>(DescriptionModule()), DescriptionResource()};
  ZorvikDesc::CreateDatabaseFile(source, {path->path, mode, file_type, creator, size}, progress);
  return 0;
}

int16_t LibraryEngine::CloseBase() {
  if (IsOpen() && CacheMode() != 0) {
    // Raised on failure, with the block still dirty and the file open.
    context_.cache.FlushCachedPages(Handle(), 0, 1);
    context_.cache.DiscardCachedPages(Handle(), 0, 1);
  }
  return CZVLOCAL::CloseBase();
}

uint32_t LibraryEngine::ManagerInterfaceVersion() const { return kLibraryEngineInterface; }

LibraryEngine& AsLibraryEngine(ZorvikCore::CZORVIK& engine) {
  auto* library = dynamic_cast<LibraryEngine*>(&engine);
  if (!library) Fail(kErrBadHandle, kErrBadHandle);
  return *library;
}
