// The local engine: one engine object on one database file of a local or
// shared disk. It owns the open file and the layers over it (page layer,
// cells, record cells, index trees, change log, auxiliary data), wired to
// each other once by the open, and keeps the open's bookkeeping in the
// file's state block: the number of users and the stored open mode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/aux_data.h"
#include "engine/block_cache.h"
#include "engine/btree.h"
#include "engine/cells.h"
#include "engine/change_log.h"
#include "engine/czorvik.h"
#include "engine/open_modes.h"
#include "engine/page.h"
#include "engine/record_cell.h"
#include "engine/storage.h"
#include "engine/tree_report.h"
#include "engine/undo_storage.h"
#include "engine/wal_place.h"
#include "engine/wal_storage.h"
#include "foundation/file_api.h"

namespace ZorvikCore::ZorvikFile {

// Bytes by which an automatic growth extends the file at least.
inline constexpr uint32_t kDefaultGrowStep = 102400;

class LocalLinks;
class ChangeScope;

class CZVLOCAL : public CZORVIK {
 public:
  // `cache` is the process's index-block cache; without one the object
  // reads and writes blocks straight through.
  CZVLOCAL(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify, IBlockCache* cache = nullptr);
  // Closes the base when its owner did not.
  ~CZVLOCAL() override;

  ZORVIKIMPLMANAGER* GetImplManager() override;
  int16_t SetDescriptionSource(ModuleHandle module, uint16_t resource) override;
  // Opens the file named by the base path in mode 0, 1 or 2. Catches its own
  // errors: a failure is returned after the file and the object are put back
  // as they were. A success leaves the object inside one call bracket, which
  // the opener closes with LeaveCall.
  int16_t OpenBase(int16_t mode) override;
  // The open mode the file records (state +16).
  int16_t GetStoredOpenMode() override;
  // 0 no caching, 1 write-through, 2 deferred writes.
  void SetCacheMode(int16_t mode) override;
  // Counts the user out and frees everything; every step runs even when one
  // fails, and the first failure is the status. When a step before the
  // close of the file handle fails, the database stays open (IsOpen), still
  // counted in, for a later close to finish.
  int16_t CloseBase() override;
  void SetGrowSize(uint32_t bytes) override;
  uint32_t GetGrowSize() override;

  int16_t CreateTempIndexFile(int16_t slot) override;
  int16_t CloseTempIndexFile(int16_t slot) override;
  int16_t CreateTempDataFile(int16_t fields, const TEMPFIELD* field_list, int16_t slot,
                             uint16_t index_count, const DEFFILEINDEX* definitions) override;
  int16_t CloseTempDataFile(int16_t slot) override;

  // --- Open state ----------------------------------------------------------
  bool IsOpen() const { return file_ != nullptr; }
  // Whether the file's writes go through its write-ahead log (false: they
  // go straight to the file, as where no log can be made).
  bool HasWriteAheadLog() const { return wal_ != nullptr; }
  // Puts every logged write in place in the file and flushes it, before
  // something reads the file behind the engine (a copy, a compression).
  void Checkpoint();
  FILEHANDLE FileHandle() const { return file_; }
  int16_t CacheMode() const { return cache_mode_; }
  // The stored open mode as the open found it.
  int16_t StoredModeAtOpen() const { return stored_mode_at_open_; }
  // Whether the mode in use is shared (0).
  bool IsSharedMode() const { return shared_mode_; }
  ModuleHandle DescriptionModule() const { return description_module_; }
  uint16_t DescriptionResource() const { return description_resource_; }

  // The layers over the open file; null while no file is open.
  PageLayer* Pages() { return pages_.get(); }
  CellAllocator* Cells() { return cells_.get(); }
  RecordCells* Records() { return records_.get(); }
  IndexTree* Tree() { return tree_.get(); }
  ChangeLog* Log() { return log_.get(); }
  AuxData* Aux() { return aux_.get(); }
  // The highest block position an index may use: the index area of the
  // database file, or the end of a temporary index's storage.
  uint32_t IndexBlockLimit(int16_t index);

  // --- Checks (tree_check.cc) ----------------------------------------------
  // Checks the index's tree whole, its entries against their records and
  // their number against the file's records, and lists every problem in
  // `report` (or raises the first, as the report asks).
  void CheckIndexTree(int16_t index, TreeReport& report);
  // Finds every block of the index area in exactly one tree of the
  // database's indexes or on the free chain.
  void CheckIndexBlocks(TreeReport& report);

  // --- Operations that the record layer brings (-2430 until then) ----------
  int16_t CreateBase(const PATHREF* path, int16_t mode, uint32_t file_type, uint32_t creator, uint32_t size) override;
  int16_t ReadByKey(int16_t index, int16_t mode, void* record, const void* key, RECORDPOS* out, int32_t* end) override;
  int16_t ExistKey(int16_t index, void* record, const void* key) override;
  int16_t ReadFirst(int16_t index, void* record, RECORDPOS* out, int32_t* end) override;
  int16_t ReadLast(int16_t index, void* record, RECORDPOS* out, int32_t* end) override;
  int16_t ReadPrevious(int16_t index, void* record, RECORDPOS* pos, int32_t* end) override;
  int16_t ReadNext(int16_t index, void* record, RECORDPOS* pos, int32_t* end) override;
  int16_t WriteRecord(int16_t file, void* record, RECORDPOS* out, const GUID* site, uint32_t creator) override;
  int16_t UpdateRecord(int16_t file, void* record, RECORDPOS* pos, uint32_t creator, uint8_t* changed) override;
  int16_t DeleteRecord(int16_t file, RECORDPOS* pos, uint32_t creator) override;
  int16_t ReadVrac(int16_t vrac, int16_t length, void* buffer) override;
  int16_t WriteVrac(int16_t vrac, int16_t length, const void* data) override;
  int16_t ExistVrac(int16_t vrac) override;
  uint32_t GetBaseFree() override;
  int16_t SetBaseLen(uint32_t bytes) override;
  int16_t SetRecordPos(int16_t index, uint32_t record, void* buffer, RECORDPOS* out) override;
  uint16_t GetDirect(uint16_t* kind, uint32_t* position, int16_t* size, void* buffer, uint16_t* number) override;
  int16_t ReadAbsolute(int16_t index, uint32_t rank, void* record, RECORDPOS* out, int32_t* end) override;
  uint32_t GetNbElem(int16_t file, int16_t index, uint32_t* count) override;
  int16_t Count(int16_t index, uint32_t first, uint32_t second, uint32_t* count) override;
  int16_t LastFirst(int16_t index, uint32_t record, int16_t* flags) override;
  int16_t ReadRelative(int16_t index, int32_t offset, void* record, uint32_t* moved, RECORDPOS* pos, int32_t* end) override;
  int16_t NewIndex(int16_t file, int16_t range_index, int16_t last_segment, const DEFSSINDEX* segments, int32_t unused1, uint32_t start, uint32_t end, int32_t unused2, int16_t* number) override;
  int16_t AddIndex(int16_t index, uint32_t record, const void* data, const void* key) override;
  int16_t UpdateIndexEntry(int16_t index, uint32_t record, const void* data, const void* key) override;
  int16_t DeleteIndexEntry(int16_t index, uint32_t record) override;
  int16_t DisposeIndex(int16_t index) override;
  int16_t GetUserNb() override;
  int16_t Notify(int16_t number, int16_t type, int16_t a, int16_t phase, int32_t c, int32_t d) override;
  int16_t NewFile(int16_t record_length, uint16_t index_count, const DEFFILEINDEX* definitions, int16_t* index_numbers, int16_t* number) override;
  int16_t DisposeFile(int16_t file) override;
  int16_t WalkTree(int16_t index) override;
  uint32_t GetBaseLen() override;
  int16_t GetRecordProt(int16_t file, uint32_t record, uint16_t* out) override;
  int16_t SetRecordProt(int16_t file, uint32_t record, uint16_t protection) override;
  int16_t SetAuxDataStruct(int16_t file, int16_t count, const DEFAUXFIELD* fields) override;
  int16_t GetAuxData(int16_t file, uint32_t record, void* out) override;
  int16_t SetAuxData(int16_t file, uint32_t record, const void* data, uint32_t creator) override;
  int16_t IsRecInIndex(int16_t index, uint32_t record) override;
  int16_t IsRecIndexModified(int16_t index, uint32_t record) override;
  void GetFileLockDesc(int16_t user, FILELOCKDESC* out) override;
  int16_t IsValidPos(int16_t file, uint32_t record) override;
  void GetRecordModification(int16_t file, uint32_t record, CDATE* date, uint32_t* creator, uint32_t* replication) override;
  void SetRecordModification(int16_t file, uint32_t record, const CDATE* date, uint32_t creator, uint32_t replication) override;
  void BaseReplicate() override;
  uint32_t GetBaseReplication() override;
  void SetBaseReplication(uint32_t replication) override;
  void SetBaseLink(uint32_t link, const char* path) override;
  int16_t GetBaseLink(uint32_t link, char* path) override;
  int16_t GetBaseLinkNb() override;
  int16_t GetBaseLinkInd(int16_t n, uint32_t* link, char* path) override;
  void SetAuxFieldFormule(int16_t file, int16_t field, const char* text) override;
  void GetAuxFieldFormule(int16_t file, int16_t field, char* out) override;
  void SetBaseGUID(const GUID* guid) override;
  void SetAuxFieldCreator(int16_t file, int16_t field, uint32_t creator) override;
  int16_t SetSite(const GUID* guid, const char* name) override;
  void RmvSite(const GUID* guid) override;
  int16_t SetAbonnement(int16_t file, const GUID* guid, int32_t last) override;
  void RmvAbonnement(int16_t file, const GUID* guid) override;
  void SynchroEndExtraction(int16_t cancel) override;
  int16_t GetLog(int16_t file, uint32_t record, uint16_t* operation, CDATE* date, uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) override;
  void AddLog(int16_t file, uint32_t record, int16_t operation, const CDATE* date, uint32_t creator, const GUID* site, uint32_t replication, const uint8_t* key) override;
  void AddRmvLog(int16_t file, const LOGENTRY* entry) override;
  int16_t IsSynchronize(int16_t file, uint32_t record) override;
  void Synchronize(int16_t file, uint32_t record, const uint8_t* key) override;
  uint32_t ReadExternalIdentifiant(int16_t file, const void* identifier) override;
  uint32_t GetFirstLog(int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date, uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) override;
  uint32_t GetNextLog(uint32_t current, int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date, uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) override;
  uint32_t GetFirstRmvLog(int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date, uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) override;
  uint32_t GetNextRmvLog(uint32_t current, int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date, uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) override;
  void PurgeLog(const CDATE* limit) override;
  void UnSynchronize() override;
 protected:
  // Reads the header, the descriptor and side tables and the cached state of
  // the open file, checking each against the file, and wires the layers over
  // it, through a page cache when the file is held `exclusive`. On failure
  // nothing of it is left; a short read is -2001.
  void OpenDossier(bool exclusive);
  // The shared-mode flag without the mode change around it, for the
  // server's exclusive sections.
  void SetSharedModeFlag(bool on) { shared_mode_ = on; }
  // A mode change that lasts: the stored open mode, in the object and in
  // the file's state block, which the last close then leaves as it is.
  void WriteStoredOpenMode(int16_t mode);
  // The interface version of the implementation manager, which decides
  // whether the newest file version may be opened.
  virtual uint32_t ManagerInterfaceVersion() const;
  // The storage over the database file's handle.
  virtual std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle);
  // Where the database file's write-ahead log lives.
  virtual std::unique_ptr<IWalPlace> MakeWalPlace();
  // Whether a shared open is still the file's only writer, so that its
  // writes can go through the log too: the recorded user count keeps every
  // other engine out, and this object serves every user of the file.
  virtual bool WritesSharedOpenAlone() const { return false; }
  // Whether this object is called from one thread at a time, so that its
  // storages need no lock of their own.
  virtual bool CalledOneAtATime() const { return false; }

 private:
  friend class ChangeScope;

  void OpenSteps(int16_t mode, bool& entered);
  // Takes back what a failed open wrote and frees everything it made.
  void UndoOpen(bool entered) noexcept;
  void ReleaseDossier() noexcept;
  // Replays a log an earlier holder left into `file`, then removes it; with
  // `writing`, starts a new one over the file when one can be made.
  std::unique_ptr<IPositionedStorage> WithWriteAheadLog(std::unique_ptr<IPositionedStorage> file, bool writing);
  // The clean end of the log: every write in place, the file flushed, the
  // log removed. Raises when a step fails; the log then stays for the next
  // open to replay.
  void EndWriteAheadLog();
  short CloseFile() noexcept;
  // The cache writes back and forgets every block and the name of the base.
  void ForgetInCache();
  void DeleteTempObjects();
  // The creator code of a change: the caller's, or the manager's for 0.
  uint32_t CreatorOf(uint32_t creator);
  // Today's date, the engine's replication number and the creator.
  void StampHeader(RECORDHEADER& header, uint32_t creator);
  // Runs a change of the side tables (links, sites, subscriptions,
  // auxiliary definitions) and their writes as one change of the file; a
  // failure gives the file and the tables back as they were.
  void ChangeSideTables(const std::function<void()>& body);

  std::unique_ptr<IBlockCache> own_cache_;
  IBlockCache& cache_;
  std::unique_ptr<LocalLinks> links_;
  int16_t cache_mode_ = kCacheOff;
  FILEHANDLE file_ = nullptr;
  uint32_t grow_step_ = 0;
  ModuleHandle description_module_ = nullptr;
  uint16_t description_resource_ = 0;
  int16_t stored_mode_at_open_ = 0;
  bool shared_mode_ = false;
  // What the open wrote into the state block, for its undo.
  bool wrote_mode_ = false, wrote_count_ = false;
  uint16_t count_found_ = 0;

  std::unique_ptr<IPositionedStorage> storage_;
  // storage_ itself, as the record writes use it to take back a failed
  // change.
  UndoStorage* undo_ = nullptr;
  // The write-ahead log inside storage_, when the file has one, and where
  // it lives.
  WalStorage* wal_ = nullptr;
  std::unique_ptr<IWalPlace> wal_place_;
  // The log holds nothing the file lacks: it goes with the storage.
  bool wal_ended_ = false;
  // What a change in progress found of the engine object's state, kept
  // here so that its buffers serve change after change.
  ChangeState change_state_;
  std::unique_ptr<PageLayer> pages_;
  std::unique_ptr<CellAllocator> cells_;
  std::unique_ptr<RecordCells> records_;
  std::unique_ptr<IndexTree> tree_;
  std::unique_ptr<ChangeLog> log_;
  std::unique_ptr<AuxData> aux_;
};

}  // namespace ZorvikCore::ZorvikFile
