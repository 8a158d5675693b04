// The engine interface: every caller works on one open database through the
// virtual operations of CZORVIK, declared in the order of the operation
// table. The class also holds the state every engine object has (header
// copy, descriptor and side tables, temporary objects, per-file state, call
// bracket) and gives the bodies of the operations that need that state
// alone; operations on the database file are pure and belong to the local
// engine. Operations answer a 16-bit status (0 done, 1 nothing found) and
// raise every error as a FAILINFO.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/descriptors.h"
#include "engine/dossier_tables.h"
#include "engine/engine_types.h"
#include "engine/lock_hooks.h"
#include "engine/record_cell.h"
#include "engine/record_pos.h"
#include "engine/storage.h"
#include "engine/temp_tables.h"
#include "foundation/dossier_header.h"
#include "foundation/file_api.h"
#include "foundation/table_layouts.h"

class CDATE;

namespace ZorvikCore {

inline constexpr int kTempIndexSlots = 256;
inline constexpr int kTempFileSlots = 127;
inline constexpr int kMaxTempRecordLength = 16384;
inline constexpr int kMaxTempKeyLength = 127;
inline constexpr int16_t kSpecialIndexLimit = -19999;  // numbers below it are special
inline constexpr int kIndModSize = 32;                 // one bit per index rank
inline constexpr int kFileStateSize = 48;              // one per-file state entry
inline constexpr size_t kNotifyContextSize = 32;       // what a phase-5 notification carries

// Stored-platform codes besides kPlatformHost (key_compare.h).
inline constexpr uint16_t kPlatformLocal = 1;
inline constexpr uint16_t kPlatformCallerNumbers = 2;  // temporary numbers come from the caller

// Per-file state: end-of-index flag, current position, changed-index bitmap.
struct FILESTATE {
  uint32_t fi = 0;
  RECORDPOS pos;
  std::array<uint8_t, kIndModSize> ind_mod{};
};

// A per-file state as a save buffer holds it (kFileStateSize bytes).
void SaveFileState(const FILESTATE& state, uint8_t* out);
void RestoreFileState(const uint8_t* in, FILESTATE& state);

// The owner of a temporary object made for no one in particular.
inline constexpr uint16_t kNoTempOwner = 0xFFFF;

struct TEMPINDEX {
  int16_t number = 0;
  uint16_t owner = kNoTempOwner;  // the server session that made it
  FILEHANDLE handle = nullptr;
  std::unique_ptr<IPositionedStorage> storage;  // over `handle`, made with it
  uint32_t record_count = 0;
  bool created = false;
  char path[kPathSize] = {};
  bool own_count = false;  // keeps its own count; record headers do not know it
  INDEXDESC desc;
};

struct TEMPFILE {
  int16_t number = 0;
  uint16_t owner = kNoTempOwner;
  FILEHANDLE handle = nullptr;
  std::unique_ptr<IPositionedStorage> storage;
  // Record length, index count and the (negative) numbers of its indexes;
  // no long fields.
  FILEDESC desc;
  bool created = false;
  FILESTATE state;
  uint32_t record_count = 0;
  char path[kPathSize] = {};
  // Unique in the process: a saved position goes back only into the file of
  // the same creation, not a later one that took its number.
  uint32_t serial = 0;
};

// An index numbered below -19999. Nothing in this engine adds one, so the
// table stays empty; the lookups still honour it.
struct SPECIALINDEX {
  char name[kAuxNameSize] = {};
  int16_t number = 0;
  bool in_use = false;
  INDEXDESC desc;
};

inline constexpr int kSiteSlots = SiteLayout::kCount;
inline constexpr int kSiteNameSize = SiteLayout::kNameSize;
inline constexpr int kSubscriptionSlots = SubscriptionLayout::kCount;
inline constexpr int kBaseLinkSlots = BaseLinkLayout::kCount;
inline constexpr uint32_t kNoReplication = 0xFFFFFFFF;

struct SITE {
  GUID guid;  // all zero: a free entry
  char name[kSiteNameSize] = {};
};

struct SUBSCRIPTION {
  uint16_t site = 0;  // site slot
  uint32_t last = 0;  // last replication the site took, kNoReplication = none
  uint16_t file = 0;  // 0 = a free entry
};

struct BASELINK {
  uint32_t number = 0;  // 0 = a free entry
  PATHREF path;
};

class PageLayer;

class CZORVIK : public IEngineLockHooks, public IFileDescs {
 public:
  CZORVIK(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify);
  CZORVIK(const CZORVIK&) = delete;
  CZORVIK& operator=(const CZORVIK&) = delete;

  // --- The operation table, in its order -----------------------------------
  ~CZORVIK() override;
  virtual ZORVIKIMPLMANAGER* GetImplManager() = 0;
  virtual int16_t GetBaseMode();
  virtual void Reserved3(int16_t, char* out);
  virtual int16_t Reserved4();
  virtual int16_t SqlGetDatabaseType();
  virtual void SqlGetServeur(char* out);
  virtual void SqlGetDatabase(char* out);
  // The connection interface of an SQL component behind the base, with one
  // reference for the caller.
  virtual void* SqlGetConnection();
  virtual void SqlNewIndex(int16_t index);
  virtual void SqlNewFile(int16_t file);
  virtual void SqlGetIndexName(int16_t index, char* out);
  virtual void SqlGetFileName(int16_t file, char* out);
  virtual void ValidateSqlSysSchema();
  virtual void ValidateSqlFileSchema(int16_t file);
  virtual void ValidateSqlVracSchema(int16_t vrac);
  virtual void ContrainteSqlCreate(int16_t file);
  virtual void ContrainteSqlDelete(int16_t file);
  virtual void ContrainteSqlUpdateLink(int16_t file);
  virtual void IndexSqlCreate(int16_t index);
  virtual void IndexSqlDelete(int16_t index);
  virtual void Reserved21(int32_t);
  virtual int16_t Reserved22(int32_t);
  virtual int16_t Reserved23(int32_t);
  virtual void SetBasePath(const PATHREF* path);
  virtual void Reserved25(int32_t) {}
  virtual void Reserved26(int32_t) {}
  virtual void Reserved27(int32_t) {}
  virtual void Reserved28(int32_t) {}
  virtual void Reserved29(int32_t) {}
  virtual void Reserved30(int32_t) {}
  virtual int16_t IsUnavailable() { return 0; }
  virtual void EnterCall();
  virtual int16_t FindIndexByName(const char* name);
  virtual int16_t SetDescriptionSource(ModuleHandle module, uint16_t resource) = 0;
  // The library's creation of a new database file from its description.
  virtual int16_t CreateBase(const PATHREF* path, int16_t mode, uint32_t file_type,
                             uint32_t creator, uint32_t size) = 0;
  virtual int16_t OpenBase(int16_t mode) = 0;
  virtual const INDEXDESC* GetIndexDesc(int16_t index);
  virtual int16_t GetIndexNb(int16_t file);
  virtual int16_t GetIndexInd(int16_t index);
  virtual int16_t GetIndexFile(int16_t index);
  virtual void GetRecordPos(int16_t file, RECORDPOS* out);
  virtual void StoreRecordPos(int16_t file, const RECORDPOS* pos);
  virtual uint32_t GetFI(int16_t file);
  virtual void SetFI(int16_t file, uint32_t fi);
  virtual void GetIndMod(int16_t file, uint8_t* out);
  virtual void SetIndMod(int16_t file, const uint8_t* bitmap);
  virtual uint32_t GetSaveSize();
  virtual void SaveState(void* buffer);
  virtual void RestoreState(const void* buffer);
  virtual int16_t GetStoredOpenMode() = 0;
  virtual void SetCacheMode(int16_t mode) = 0;
  virtual int16_t CloseBase() = 0;
  virtual int16_t ReadByKey(int16_t index, int16_t mode, void* record, const void* key,
                            RECORDPOS* out, int32_t* end) = 0;
  virtual int16_t ExistKey(int16_t index, void* record, const void* key) = 0;
  virtual int16_t ReadFirst(int16_t index, void* record, RECORDPOS* out, int32_t* end) = 0;
  virtual int16_t ReadLast(int16_t index, void* record, RECORDPOS* out, int32_t* end) = 0;
  virtual int16_t ReadPrevious(int16_t index, void* record, RECORDPOS* pos, int32_t* end) = 0;
  virtual int16_t ReadNext(int16_t index, void* record, RECORDPOS* pos, int32_t* end) = 0;
  virtual int16_t WriteRecord(int16_t file, void* record, RECORDPOS* out, const GUID* site,
                              uint32_t creator) = 0;
  // `changed` receives the 32-byte changed-index bitmap.
  virtual int16_t UpdateRecord(int16_t file, void* record, RECORDPOS* pos, uint32_t creator,
                               uint8_t* changed) = 0;
  virtual int16_t DeleteRecord(int16_t file, RECORDPOS* pos, uint32_t creator) = 0;
  virtual int16_t ReadVrac(int16_t vrac, int16_t length, void* buffer) = 0;
  virtual int16_t WriteVrac(int16_t vrac, int16_t length, const void* data) = 0;
  virtual int16_t ExistVrac(int16_t vrac) = 0;
  virtual uint32_t GetBaseFree() = 0;
  virtual int16_t SetBaseLen(uint32_t bytes) = 0;
  virtual int16_t SetRecordPos(int16_t index, uint32_t record, void* buffer,
                               RECORDPOS* out) = 0;
  virtual uint16_t GetDirect(uint16_t* kind, uint32_t* position, int16_t* size, void* buffer,
                             uint16_t* number) = 0;
  virtual int16_t ReadAbsolute(int16_t index, uint32_t rank, void* record, RECORDPOS* out,
                               int32_t* end) = 0;
  virtual uint32_t GetNbElem(int16_t file, int16_t index, uint32_t* count) = 0;
  virtual int16_t Count(int16_t index, uint32_t first, uint32_t second, uint32_t* count) = 0;
  virtual int16_t LastFirst(int16_t index, uint32_t record, int16_t* flags) = 0;
  virtual int16_t ReadRelative(int16_t index, int32_t offset, void* record, uint32_t* moved,
                               RECORDPOS* pos, int32_t* end) = 0;
  virtual int16_t NewIndex(int16_t file, int16_t range_index, int16_t last_segment,
                           const DEFSSINDEX* segments, int32_t unused1, uint32_t start,
                           uint32_t end, int32_t unused2, int16_t* number) = 0;
  virtual int16_t AddIndex(int16_t index, uint32_t record, const void* data,
                           const void* key) = 0;
  virtual int16_t UpdateIndexEntry(int16_t index, uint32_t record, const void* data,
                                   const void* key) = 0;
  virtual int16_t DeleteIndexEntry(int16_t index, uint32_t record) = 0;
  virtual int16_t DisposeIndex(int16_t index) = 0;
  virtual void SetBaseMode(int16_t) {}
  virtual int16_t GetUserNb() = 0;
  virtual void LockFile(int16_t, int16_t) {}
  virtual void UnLockFile(int16_t, int16_t) {}
  virtual void LockRecord(int16_t, int16_t, uint32_t) {}
  virtual void UnLockRecord(int16_t, int16_t, uint32_t) {}
  virtual void LockVrac(int16_t, int16_t) {}
  virtual void UnLockVrac(int16_t, int16_t) {}
  virtual int16_t IsInExclusiveSection() { return 0; }
  virtual void BeginExclusiveSection() {}
  virtual void EndExclusiveSection() {}
  virtual int16_t IsFileLockDl(int16_t) { return 0; }
  virtual int16_t IsFileLockMo(int16_t) { return 0; }
  virtual int16_t IsRecLockMo(int16_t, uint32_t) { return 0; }
  virtual int16_t Notify(int16_t number, int16_t type, int16_t a, int16_t phase, int32_t c,
                         int32_t d) = 0;
  virtual int16_t Poll() { return 1; }
  virtual uint32_t GetModif() { return 0; }
  virtual void GetUserName(char* out);
  virtual int16_t NewFile(int16_t record_length, uint16_t index_count,
                          const DEFFILEINDEX* definitions, int16_t* index_numbers,
                          int16_t* number) = 0;
  virtual int16_t DisposeFile(int16_t file) = 0;
  virtual void RegisterFile(int16_t) {}
  virtual void UnRegisterFile(int16_t) {}
  virtual int16_t WalkTree(int16_t index) = 0;
  virtual uint32_t GetBaseLen() = 0;
  virtual void SetGrowSize(uint32_t bytes) = 0;
  virtual uint32_t GetGrowSize() = 0;
  virtual int16_t GetRecordProt(int16_t file, uint32_t record, uint16_t* out) = 0;
  virtual int16_t SetRecordProt(int16_t file, uint32_t record, uint16_t protection) = 0;
  virtual int16_t SetAuxDataStruct(int16_t file, int16_t count, const DEFAUXFIELD* fields) = 0;
  virtual int16_t GetAuxData(int16_t file, uint32_t record, void* out) = 0;
  virtual int16_t SetAuxData(int16_t file, uint32_t record, const void* data,
                             uint32_t creator) = 0;
  virtual void GetServeurDesc(char* out);
  virtual void RegisterUser() {}
  virtual void UnRegisterUser() {}
  virtual void RegisterMessage() {}
  virtual void UnRegisterMessage() {}
  virtual void SendMessage(int16_t, const char*) {}
  virtual int16_t ReceiveMessage(void*, void*) { return 1; }
  virtual void GetUserIDName(int16_t user, char* name);
  virtual void GetUserConnected(int16_t* count, void* list);
  virtual void GetUserDesc(int16_t user, USERDESC* out);
  virtual int16_t IsRecInIndex(int16_t index, uint32_t record) = 0;
  virtual int16_t IsRecIndexModified(int16_t index, uint32_t record) = 0;
  virtual void GetFileLockDesc(int16_t user, FILELOCKDESC* out) = 0;
  virtual int16_t IsValidPos(int16_t file, uint32_t record) = 0;
  virtual void GetRecordModification(int16_t file, uint32_t record, CDATE* date,
                                     uint32_t* creator, uint32_t* replication) = 0;
  virtual void SetRecordModification(int16_t file, uint32_t record, const CDATE* date,
                                     uint32_t creator, uint32_t replication) = 0;
  virtual void BaseReplicate() = 0;
  virtual uint32_t GetBaseReplication() = 0;
  virtual void SetBaseReplication(uint32_t replication) = 0;
  virtual void SetBaseLink(uint32_t link, const char* path) = 0;
  virtual int16_t GetBaseLink(uint32_t link, char* path) = 0;
  virtual int16_t GetBaseLinkNb() = 0;
  virtual int16_t GetBaseLinkInd(int16_t n, uint32_t* link, char* path) = 0;
  virtual void SetAuxFieldFormule(int16_t file, int16_t field, const char* text) = 0;
  virtual void GetAuxFieldFormule(int16_t file, int16_t field, char* out) = 0;
  virtual void SetAuxFieldCreator(int16_t file, int16_t field, uint32_t creator);
  virtual void SetBaseGUID(const GUID* guid) = 0;
  virtual int16_t SetSite(const GUID* guid, const char* name);
  virtual void RmvSite(const GUID* guid);
  virtual int16_t SetAbonnement(int16_t file, const GUID* guid, int32_t last);
  virtual void RmvAbonnement(int16_t file, const GUID* guid);
  virtual int16_t GetLog(int16_t file, uint32_t record, uint16_t* operation, CDATE* date,
                         uint32_t* creator, GUID* site, uint32_t* replication,
                         uint8_t* key) = 0;
  virtual void AddLog(int16_t file, uint32_t record, int16_t operation, const CDATE* date,
                      uint32_t creator, const GUID* site, uint32_t replication,
                      const uint8_t* key) = 0;
  virtual void AddRmvLog(int16_t file, const LOGENTRY* entry) = 0;
  virtual int16_t IsSynchronize(int16_t file, uint32_t record) = 0;
  virtual void Synchronize(int16_t file, uint32_t record, const uint8_t* key) = 0;
  virtual void FileSynchroBegin(int16_t file);
  virtual void FileSynchroEnd(int16_t file);
  virtual void SynchroBeginIntegration(const GUID* guid);
  virtual void SynchroEndIntegration();
  virtual void SynchroBeginExtraction(const GUID* guid, int16_t count, const uint16_t* files);
  virtual void SynchroEndExtraction(int16_t cancel);
  // `identifier`: the key of the file's external-identifier index, as many
  // bytes as its segments.
  virtual uint32_t ReadExternalIdentifiant(int16_t file, const void* identifier) = 0;
  virtual uint32_t GetFirstLog(int16_t* file, uint32_t* record, uint16_t* operation,
                               CDATE* date, uint32_t* creator, GUID* site,
                               uint32_t* replication, uint8_t* key) = 0;
  virtual uint32_t GetNextLog(uint32_t current, int16_t* file, uint32_t* record,
                              uint16_t* operation, CDATE* date, uint32_t* creator, GUID* site,
                              uint32_t* replication, uint8_t* key) = 0;
  virtual uint32_t GetFirstRmvLog(int16_t* file, uint32_t* record, uint16_t* operation,
                                  CDATE* date, uint32_t* creator, GUID* site,
                                  uint32_t* replication, uint8_t* key) = 0;
  virtual uint32_t GetNextRmvLog(uint32_t current, int16_t* file, uint32_t* record,
                                 uint16_t* operation, CDATE* date, uint32_t* creator,
                                 GUID* site, uint32_t* replication, uint8_t* key) = 0;
  virtual void PurgeLog(const CDATE* limit) = 0;
  virtual void UnSynchronize() = 0;
  virtual void Reserved158(int16_t, char* out);
  virtual void GetIndexName(int16_t index, char* out);
  virtual int16_t FindFileByName(const char* name);
  virtual void GetFileName(int16_t file, char* out);
  virtual void Reserved162(int32_t, int32_t, int32_t, int32_t);
  virtual void Reserved163(int32_t);
  void LockTempObjects() override {}
  void UnlockTempObjects() override {}
  void LockCallState() override {}
  void UnlockCallState() override {}
  // Storage of the temporary index or file in a slot; a status, not raised.
  virtual int16_t CreateTempIndexFile(int16_t slot) = 0;
  virtual int16_t CloseTempIndexFile(int16_t slot) = 0;
  virtual int16_t CreateTempDataFile(int16_t fields, const TEMPFIELD* field_list, int16_t slot,
                                     uint16_t index_count,
                                     const DEFFILEINDEX* definitions) = 0;
  virtual int16_t CloseTempDataFile(int16_t slot) = 0;
  void LockAllocation() override {}
  void UnlockAllocation() override {}
  void LockFileIo() override {}
  void UnlockFileIo() override {}
  void LockLog() override {}
  void UnlockLog() override {}
  virtual void NormalizeName(const char* source, char* destination);
  virtual void FreeBuffers();
  virtual void BeginNotification(int32_t value);
  virtual void EndNotification(int32_t value);
  virtual int16_t IsNotifying();

  // --- Number classes ----------------------------------------------------
  static bool IsTempNumber(int16_t n) { return n < 0; }
  static bool IsPermanentNumber(int16_t n) { return n >= 0; }
  static bool IsSpecialIndexNumber(int16_t n) { return n < kSpecialIndexLimit; }
  // A temporary, non-special index that keeps its own record count.
  bool HasOwnCount(int16_t index) const;
  // An index that record headers know: permanent, or temporary without its
  // own count.
  bool IsTrackedIndex(int16_t index) const;

  // --- Temporary objects and checks ----------------------------------------
  int16_t FindTempIndexSlot(int16_t n) const;  // -2374 when none
  int16_t FindTempFileSlot(int16_t n) const;   // -2426 when none
  int16_t FindSpecialIndexSlot(int16_t n) const;
  void CheckFileNumber(int16_t n) const;   // -2426
  void CheckIndexNumber(int16_t n) const;  // -2374
  bool IsValidPoubelle(int16_t n) const;
  TEMPINDEX& TempIndex(int16_t n);
  TEMPFILE& TempFile(int16_t n);
  uint16_t TempIndexCount() const { return temp_indexes_->InUse(); }
  // The numbers of the temporary indexes in use, in slot order.
  std::vector<int16_t> TempIndexNumbers() const;
  std::vector<int16_t> TempFileNumbers() const;
  uint16_t TempFileCount() const { return temp_files_->InUse(); }
  const ITempTable<TEMPINDEX>& TempIndexTable() const { return *temp_indexes_; }
  const ITempTable<TEMPFILE>& TempFileTable() const { return *temp_files_; }

  // `number` is the caller's number when the stored-platform code is 2; the
  // new number is given back in it.
  // -2633 unless segments 0 to last_segment lie in a record of that length
  // and make a key of at most 127 bytes.
  static void CheckTempKey(int16_t last_segment, const DEFSSINDEX* segments,
                           uint32_t record_length);
  int16_t CreateTempIndex(int16_t file, bool own_count, int16_t last_segment,
                          const DEFSSINDEX* segments, int16_t* number);
  int16_t DeleteTempIndex(int16_t n);
  int16_t CreateTempFile(int16_t fields, const TEMPFIELD* field_list, uint16_t record_length,
                         uint16_t index_count, const DEFFILEINDEX* definitions,
                         int16_t* index_numbers, int16_t* number);
  int16_t DeleteTempFile(int16_t n);

  // --- Descriptor queries ------------------------------------------------
  const FILEDESC& FileDesc(int16_t file) override;
  const DOSSIERHEADER& Header() const { return header_; }
  uint16_t GetRecordLen(int16_t file);
  int16_t GetFileIndexNumber(int16_t file, int16_t rank);
  uint16_t GetAuxDataLen(int16_t file);
  int16_t GetAuxDataFStruct(int16_t file, int16_t n, uint8_t* out);  // 48-byte definition
  void SetAuxDataFStruct(int16_t file, int16_t n, const uint8_t* definition);
  // The engine's copy of that definition, or null.
  uint8_t* AuxDefAt(int16_t file, int16_t n);
  // The auxiliary-field entry of a permanent file (its first definition and
  // count), or nothing when the database has no auxiliary-field tables.
  std::optional<AUXFIELDINDEX> AuxFieldIndexOf(int16_t file) const;
  // The file's i-th definition in table order (48 bytes, host order), or
  // null past the file's count or the table.
  const uint8_t* AuxDefInTable(int16_t file, uint16_t i) const;
  uint16_t TotalAuxFields() const { return aux_total_; }
  bool HasExternalIdentifiant(int16_t file);
  int16_t GetExternalIdentifiantIndex(int16_t file);  // -2627 when none

  // --- Base state --------------------------------------------------------
  const PATHREF& GetBasePath() const { return path_; }
  uint16_t GetBaseSlot() const { return base_slot_; }
  uint16_t GetPlatform() const { return platform_; }
  const GUID& GetDatabaseGuid() const { return database_guid_; }
  // Recorded by the library before each call.
  void SetCurrentOperation(int16_t operation, int16_t argument) {
    current_operation_ = operation, current_argument_ = argument;
  }
  int16_t GetCurrentOperation() const { return current_operation_; }
  int16_t GetCurrentArgument() const { return current_argument_; }
  uint8_t* NotificationContext() { return notify_context_.data(); }

  // --- Call bracket ------------------------------------------------------
  void LeaveCall() noexcept;
  uint16_t BusyCount() const { return busy_; }
  bool IsClosing() const { return closing_ != 0; }
  void SetClosing(bool closing);
  int16_t SendNotification(uint16_t kind, int16_t phase, int16_t a, int16_t b, int32_t c,
                           int16_t d, int32_t e, void* information);
  int16_t LeaveCallAndNotify(int16_t scope, uint16_t kind, int16_t phase, int16_t a, int16_t b,
                             int32_t c, int16_t d, int32_t e, void* information);

  // --- Sites, subscriptions, synchronisation -------------------------------
  bool HasSites() const { return !sites_.empty(); }
  bool HasSubscriptions() const { return !subscriptions_.empty(); }
  bool HasBaseLinks() const { return !base_links_.empty(); }
  bool HasSyncCounters() const { return !sync_counters_.empty(); }
  void CopySites(uint8_t* out);          // 8704 bytes, host form
  void CopySubscriptions(uint8_t* out);  // 2040 bytes
  int16_t GetSiteNb();
  int16_t GetSiteInd(int16_t n, GUID* guid, char* name);
  int16_t FindSite(const GUID* guid);
  GUID GetSiteGuid(int16_t slot);
  int32_t GetAbonnementLastReplication(int16_t file, const GUID* guid);
  int16_t GetAbonnementNb();
  int16_t GetAbonnementInd(int16_t n, int16_t* file, GUID* guid, uint32_t* last);
  bool IsFileReplicated(int16_t file);
  uint16_t GetSyncFileFlag(int16_t n);
  uint16_t SyncFileFlagCount() const { return filter_count_; }
  bool IsIntegrating() const { return integrating_ != 0; }
  bool IsExtracting() const { return extracting_ != 0; }
  int16_t CurrentSite() const { return current_site_; }
  uint16_t GetSyncCounter(int16_t file);
  // The lowest last replication of the subscriptions that hold one, or
  // false when none does.
  bool MinSubscribedReplication(uint32_t* min);

 protected:
  // The open code fills the tables; these give it and the local engine
  // their blocks.
  DOSSIERHEADER header_{};
  std::vector<INDEXDESC> index_descs_;
  std::vector<FILEDESC> file_descs_;
  std::vector<SIZECLASS> size_classes_;
  std::vector<FILESTATE> file_states_;  // empty until the open allocates it
  std::vector<AUXFIELDINDEX> aux_index_;
  std::vector<uint8_t> aux_defs_;  // 48-byte definitions, host order
  uint16_t aux_total_ = 0;
  // Side tables, empty when the base has none.
  std::vector<BASELINK> base_links_;
  std::vector<SITE> sites_;
  std::vector<SUBSCRIPTION> subscriptions_;
  std::vector<uint16_t> sync_counters_;  // per file
  // What one change of the file may alter of the members above in memory:
  // kept when the change begins, given back when it fails. A member that a
  // change alters belongs here, so that no change can forget it.
  struct ChangeState {
    std::vector<SIZECLASS> size_classes;
    std::vector<uint16_t> sync_counters;
    uint32_t file_size = 0;  // a growth inside the change moves it
  };
  // `state`'s buffers serve change after change.
  void KeepChangeState(ChangeState& state) const;
  void RestoreChangeState(const ChangeState& state) noexcept;
  std::vector<uint16_t> filter_;         // the extraction's file flags
  uint16_t filter_count_ = 0;
  uint32_t integrating_ = 0, extracting_ = 0;
  int16_t current_site_ = -1;
  GUID database_guid_;
  // Fixed tables unless the engine object supplies its own (UseTempTables).
  std::unique_ptr<ITempTable<TEMPINDEX>> temp_indexes_;
  std::unique_ptr<ITempTable<TEMPFILE>> temp_files_;
  std::vector<SPECIALINDEX> special_indexes_;
  uint16_t platform_ = 0;
  int16_t base_mode_ = 0;
  PATHREF path_;

  // Takes the header and descriptor tables read at open, and allocates the
  // per-file state and the synchronisation counters.
  void AdoptTables(DossierTables&& tables);
  // Replaces the tables before any temporary object exists.
  void UseTempTables(std::unique_ptr<ITempTable<TEMPINDEX>> indexes,
                     std::unique_ptr<ITempTable<TEMPFILE>> files);
  void SetBaseModeValue(int16_t mode) { base_mode_ = mode; }
  void SetPlatform(uint16_t code) { platform_ = code; }
  void SetDatabaseGuid(const GUID& guid) { database_guid_ = guid; }

  void AllocFileStates();

  // The side tables, between the file (at the header's offsets) and memory.
  // A loader of a table the header lacks leaves it absent.
  void LoadBaseLinks(PageLayer& pages);
  void WriteBaseLinks(PageLayer& pages);
  void LoadSites(PageLayer& pages);
  void WriteSites(PageLayer& pages);
  void LoadSubscriptions(PageLayer& pages);
  void WriteSubscriptions(PageLayer& pages);
  void WriteAuxFieldTables(PageLayer& pages);
  // One zeroed synchronisation counter per file, for a base with sites.
  void AllocSyncCounters();

 private:
  FILESTATE& FileState(int16_t file);
  const INDEXDESC& IndexDescOf(int16_t index) const;
  int16_t NewTempNumber(int16_t slot, const int16_t* number) const;
  void DeleteTempIndexObjects(TEMPFILE& file, int count);
  static GUID SiteKey(const GUID* guid);

  uint16_t base_slot_;
  ZORVIKNOTIFMANAGERINTF* notify_;
  uint16_t notify_depth_ = 0;
  int16_t current_operation_ = 0;
  int16_t current_argument_ = 0;
  uint16_t closing_ = 0;
  uint16_t busy_ = 0;
  std::array<uint8_t, kNotifyContextSize> notify_context_{};
};

}  // namespace ZorvikCore
