// The library's engine object: the local engine on a file that the library
// opens exclusively, with the growth step of the application's interface
// version and the process's own index-block cache.
#pragma once

#include <cstdint>

#include "capi/init_context.h"
#include "capi/library_block_cache.h"
#include "capi/library_conversion.h"
#include "descriptions/desc_conversions.h"
#include "engine/czvlocal.h"

namespace library_detail {

// Built before the local engine, which keeps a reference to it.
struct LibraryCacheHolder {
  LibraryCacheHolder(CINITCONTEXT& context, int16_t handle)
      : block_cache(context.cache, handle, context.cacheBuffers) {}
  LibraryBlockCache block_cache;
};

}  // namespace library_detail

class LibraryEngine : private library_detail::LibraryCacheHolder,
                      public ZorvikCore::ZorvikFile::CZVLOCAL {
 public:
  LibraryEngine(uint16_t handle, ZorvikCore::ZORVIKNOTIFMANAGERINTF* notify,
                CINITCONTEXT& context);
  ~LibraryEngine() override;

  // Opens the file of `path` exclusively; mode 2 forgets the users the file
  // records first, every other mode opens as 1. The open ends entered.
  int16_t OpenBase(const ZorvikCore::PATHREF* path, int16_t mode);
  int16_t OpenBase(int16_t mode) override;
  // Makes a new database file from the description source; every written
  // block is a cancellable step of event 100. Raises its failures.
  int16_t CreateBase(const ZorvikCore::PATHREF* path, int16_t mode, uint32_t file_type,
                     uint32_t creator, uint32_t size) override;
  // Every block of the database reaches its file before the close; when one
  // cannot be written the close is raised and the database stays open.
  int16_t CloseBase() override;
  // The library's callers give no key: it is built from the record, whose
  // key fields are in stored form.
  int16_t ReadByKey(int16_t index, int16_t mode, void* record, const void* key, ZorvikCore::RECORDPOS* out,
                    int32_t* end) override;
  int16_t ExistKey(int16_t index, void* record, const void* key) override;
  // Operations that may need new space grow the file first (AutoGrow). A
  // delete frees space, so it grows only when it removes the record's
  // auxiliary data, which asks for the same margin as a write, or adds an
  // entry to the removal log; on a full disk other records can still go.
  int16_t WriteRecord(int16_t file, void* record, ZorvikCore::RECORDPOS* out, const ZorvikCore::GUID* site,
                      uint32_t creator) override;
  int16_t UpdateRecord(int16_t file, void* record, ZorvikCore::RECORDPOS* pos, uint32_t creator,
                       uint8_t* changed) override;
  int16_t DeleteRecord(int16_t file, ZorvikCore::RECORDPOS* pos, uint32_t creator) override;

  int16_t Handle() const { return static_cast<int16_t>(GetBaseSlot()); }
  CINITCONTEXT& Context() const { return context_; }

  // Records, vracs, keys and auxiliary data between the application's form
  // and the database's, by this object's description and settings.
  const ZorvikDesc::DescConverter& Converter() const { return converter_; }
  LibraryConversionHost& Conversions() { return conversion_host_; }

 protected:
  // The library does not know the newest file version.
  uint32_t ManagerInterfaceVersion() const override;

 private:
  // The key of `index` built from a record of its file in stored form.
  void KeyOfRecord(int16_t index, const void* record, uint8_t key[ZorvikCore::kKeyBufferSize]);
  // Extends the file when its free space runs low, between event 104's
  // begin and end; a failed extension is raised with the file as it was.
  void AutoGrow();
  bool DeleteNeedsSpace(int16_t file, const ZorvikCore::RECORDPOS* pos);
  void ExtendWhole(uint32_t bytes);

  CINITCONTEXT& context_;
  LibraryConversionHost conversion_host_{*this};
  ZorvikDesc::DescConverter converter_{conversion_host_};
};

// The library's engine object behind a handle's engine; -2013 when the
// handle holds an engine of another kind.
LibraryEngine& AsLibraryEngine(ZorvikCore::CZORVIK& engine);
