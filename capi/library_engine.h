// The library's engine object: the local engine on a file that the library
// opens exclusively, with the growth step of the application's interface
// version and the process's own index-block cache.
#pragma once

#include <cstdint>
#include <vector>

#include "capi/aux_evaluator.h"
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

  // A temporary index over `file`, filled through `index` (a file's own)
  // from the record at `first` (0: its first) to the one at `last` (0: its
  // last), each record offered to `filter` in the application's form when
  // one is given; first and last both -1 make it empty. The filter runs
  // outside the call bracket. *number is 0 after a failure.
  using FillFilter = int16_t (*)(int32_t context, void* record);
  int16_t FillNewIndex(int16_t file, int16_t index, int16_t last_segment,
                       const ZorvikCore::DEFSSINDEX* segments, int32_t context, uint32_t first,
                       uint32_t last, FillFilter filter, int16_t* number);
  // The engine's form: no filter can be passed through its 32-bit value.
  int16_t NewIndex(int16_t file, int16_t index, int16_t last_segment,
                   const ZorvikCore::DEFSSINDEX* segments, int32_t context, uint32_t first,
                   uint32_t last, int32_t filter, int16_t* number) override;
  // Fills under way: what a filter may not destroy.
  int FillsUnderWay() const { return fills_; }
  // Counts a ZV_Notify under way for its scope: the engine's Notify leaves
  // before it reports, and its callback may not destroy what the call uses.
  class NotifyUnderWay {
   public:
    explicit NotifyUnderWay(LibraryEngine& engine) : count_(engine.notifies_) { ++count_; }
    ~NotifyUnderWay() { --count_; }
    NotifyUnderWay(const NotifyUnderWay&) = delete;
    NotifyUnderWay& operator=(const NotifyUnderWay&) = delete;

   private:
    int& count_;
  };
  int NotifiesUnderWay() const { return notifies_; }

  // The questions on auxiliary fields, identifier indexes and sites, over
  // this object's tables.
  int16_t GetAuxDataNbField(int16_t file);
  void GetAuxDataStruct(int16_t file, ZorvikCore::DEFAUXFIELD* out);
  int16_t GetAuxFieldInd(int16_t file, const char* name, int16_t* ordinal);
  int16_t DefineAuxDataStruct(int16_t file, int16_t count, const ZorvikCore::DEFAUXFIELD* fields);
  uint8_t* GetAuxDataFieldPtr(int16_t file, int16_t ordinal, uint8_t* buffer);
  void GetAuxDataField(int16_t file, int16_t ordinal, const uint8_t* buffer, void* out);
  void SetAuxDataField(int16_t file, int16_t ordinal, uint8_t* buffer, const void* value);
  int16_t HasIdentifiant(int16_t file);
  int16_t GetIdentifiantIndex(int16_t file);
  int16_t GetSite(const ZorvikCore::GUID* guid, char* name);

  // The object API's way to the application's record classes, when its
  // database object is attached.
  void AttachAuxEvaluator(IAuxDataEvaluator* evaluator) { aux_evaluator_ = evaluator; }
  IAuxDataEvaluator* AuxEvaluator() const { return aux_evaluator_; }

  // A change that ZV_Notify reports, scope `phase`, code `type`.
  int16_t Notify(int16_t number, int16_t type, int16_t a, int16_t phase, int32_t c, int32_t d) override;

  // The library has no SQL back end: no database type, server or database.
  int16_t SqlGetDatabaseType() override { return 0; }
  void SqlGetServeur(char* out) override;
  void SqlGetDatabase(char* out) override;
  // The one local user, 0, is the user name of the library's engine.
  void GetUserIDName(int16_t user, char* name) override;

  // Unique in the process for each open: a saved state goes back only into
  // the open it was taken from. 0 before the first open.
  uint32_t OpenSerial() const { return open_serial_; }
  // The positions of every file and temporary file, with the open and each
  // temporary file's creation they belong to; a restore puts back only
  // those, so files disposed of or made since are left as they are.
  uint32_t GetSaveSize() override;
  void SaveState(void* buffer) override;
  void RestoreState(const void* buffer) override;

  int16_t Handle() const { return static_cast<int16_t>(GetBaseSlot()); }
  CINITCONTEXT& Context() const { return context_; }

  // Records, vracs, keys and auxiliary data between the application's form
  // and the database's, by this object's description and settings.
  const ZorvikDesc::DescConverter& Converter() const { return converter_; }
  LibraryConversionHost& Conversions() { return conversion_host_; }

 protected:
  // The library does not know the newest file version.
  uint32_t ManagerInterfaceVersion() const override;
  // The library is called from one thread at a time (its block cache takes
  // no lock either).
  bool CalledOneAtATime() const override { return true; }

 private:
  // The key of `index` built from a record of its file in stored form.
  void KeyOfRecord(int16_t index, const void* record, uint8_t key[ZorvikCore::kKeyBufferSize]);
  // Extends the file when its free space runs low, between event 104's
  // begin and end; a failed extension is raised with the file as it was.
  void AutoGrow();
  bool DeleteNeedsSpace(int16_t file, const ZorvikCore::RECORDPOS* pos);
  void ExtendWhole(uint32_t bytes);

  // Offers the record in `buffer` (stored form) to the filter; true when
  // taken, its key fields for `made` back in stored form.
  bool Offer(int16_t file, int16_t made, const ZorvikCore::RECORDPOS& pos, int32_t context,
             FillFilter filter, std::vector<uint8_t>& buffer);

  CINITCONTEXT& context_;
  int fills_ = 0;
  int notifies_ = 0;
  IAuxDataEvaluator* aux_evaluator_ = nullptr;
  uint32_t open_serial_ = 0;
  LibraryConversionHost conversion_host_{*this};
  ZorvikDesc::DescConverter converter_{conversion_host_};
};

// The library's engine object behind a handle's engine; -2013 when the
// handle holds an engine of another kind.
LibraryEngine& AsLibraryEngine(ZorvikCore::CZORVIK& engine);
