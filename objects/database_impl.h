// The database object's implementation over the library: the open-table
// entry, the engine object behind it, and the vrac, file and index objects
// made at open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/czorvik.h"
#include "objects/database_aux_evaluator.h"
#include "objects/impl_interfaces.h"
#include "objects/object_bracket.h"
#include "objects/open_token.h"
#include "objects/zv_sql.h"

// Carries calls on a database object to the engine or the C API, under the handle that Open
// obtains. Open takes the handle, then the engine object and the token, then attaches this object
// for notifications and last makes the child objects. Close detaches, ends the token, deletes the
// child objects and only then gives up the handle. Slots that need an open database go through
// OpenEngine(), so a closed one raises instead of using the null engine_. While calls_under_way_
// is above 0, Close returns without doing anything.
class CDATABASEZORVIKIMPL : public CDATABASEIMPL {
 public:
  // The owner must not be null, since the evaluator member binds to *owner at once. The factory
  // may be null: Open can supply one later, and without one an open makes no child objects.
  CDATABASEZORVIKIMPL(CZVDATABASE* owner, const CZVFACTORY* factory);
  // Closes the database when it is still open.
  ~CDATABASEZORVIKIMPL() override;
  // A copy would delete the same child objects a second time, and the engine reports to the
  // address of this one object.
  CDATABASEZORVIKIMPL(const CDATABASEZORVIKIMPL&) = delete;
  CDATABASEZORVIKIMPL& operator=(const CDATABASEZORVIKIMPL&) = delete;

  // A factory that is passed replaces the stored one, even if the open then fails. A failure after
  // the library has opened the database closes it again before it is rethrown, except for the
  // codes that an open tolerates.
  void Open(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
            CZVFACTORY* factory) override;
  // Being noexcept, it reports nothing when it leaves the database open; IsOpen() tells the
  // caller.
  void Close() noexcept override;
  void Create(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode, int32_t type,
              int32_t creator, uint32_t size) const override;
  int IsOpen() const override { return open_; }
  int16_t GetRef() const override;
  // Numbers index the objects made at open, so a number outside them, or a negative one, which
  // turns into a huge size_t, throws std::out_of_range. A place whose object is null raises a bad
  // vrac number instead.
  CZVVRAC& GetVrac(int16_t vrac) const override;
  CZVFILE& GetFile(int16_t file) const override;
  CZVINDEX& GetIndex(int16_t index) const override;
  int16_t GetNbVrac() const override;
  int16_t GetNbFile() const override;
  int16_t GetNbIndex() const override;
  // Needs a factory but makes no check that the database is open. The result may be null, and the
  // caller owns it.
  CZVRECORD* CreateRecord(int16_t file) const override;
  CZVVRAC* CreateVrac(int16_t vrac) const override;
  CZVINDEX* CreateIndex(int16_t index) const override;
  CZVFILE* CreateFile(int16_t recordLength, int16_t indexCount, const DEFFILEINDEX* definitions) override;
  CZVFILE* CreateFileSql(int16_t fieldCount, const DEFSQLFIELD* fields, int16_t indexCount,
                         const DEFFILEINDEX* definitions, CZVCOMMAND& command) override;
  CZVLOGITERATOR* CreateLogIterator() override;
  CZVLOGITERATOR* CreateRmvLogIterator() override;
  void AddRmvLog(const CZVLOG& log) override;
  void SetLink(int32_t link, const PATHREF* path) override;
  int GetLink(int32_t link, PATHREF* path) const override;
  int16_t GetNbLink() const override;
  int GetLinkInd(int16_t n, int32_t* link, PATHREF* path) const override;
  void SetCache(int16_t mode) override;
  void SetLen(uint32_t bytes) override;
  uint32_t GetLen() const override;
  uint32_t GetFree() const override;
  void SetGrowSize(uint32_t bytes) override;
  uint32_t GetGrowSize() const override;
  int32_t GetBaseVers() const override;
  int32_t GetBaseResVers() const override;
  int32_t GetFileVers() const override;
  int32_t GetFileResVers() const override;
  int32_t GetCreator() const override;
  int32_t GetType() const override;
  void SetMode(int16_t mode) override;
  int16_t GetMode() const override;
  int16_t GetCreatMode() const override;
  void GetName(char* name) const override;
  void GetFullName(PATHREF* path) const override;
  int16_t GetResId() const override;
  HINSTANCE GetInstance() const override;
  int16_t GetAcces() const override;
  void SetInterface(int16_t kind) override;
  int16_t GetInterface() const override;
  void Replicate() override;
  int32_t GetReplication() const override;
  void SetReplication(int32_t replication) override;
  GUID GetGUID() override;
  void SetGUID(const GUID* guid) override;
  void GetSite(const GUID& site, char* name) const override;
  void SetSite(const GUID& site, const char* name) override;
  int16_t GetSiteNb() const override;
  int GetSiteInd(int16_t n, GUID* site, char* name) const override;
  void RmvSite(const GUID& site) override;
  int32_t GetAbonnementLastReplication(uint16_t file, const GUID& site) const override;
  void SetAbonnement(uint16_t file, const GUID& site, int32_t last) override;
  int16_t GetAbonnementNb() const override;
  int GetAbonnementInd(int16_t n, uint16_t* file, GUID* site, int32_t* last) const override;
  void RmvAbonnement(uint16_t file, const GUID& site) override;
  void SynchroBeginExtraction(const GUID& site, int16_t count, const uint16_t* files) override;
  void SynchroEndExtraction(int cancel) override;
  void SynchroBeginIntegration(const GUID& site) override;
  void SynchroEndIntegration() override;
  int IsInSynchroExtraction() const override;
  int IsInSynchroIntegration() const override;
  void PurgeLog(uint16_t date) override;
  void UnSynchronize() override;
  void GetServeurDesc(char* description) const override;
  int32_t GetModification() const override;
  int16_t GetAuxMaxField() const override;
  int16_t GetAuxNbField() const override;
  void SetAuxDataCreator(int32_t creator) override { aux_data_creator_ = creator; }
  int32_t GetAuxDataCreator() const override { return aux_data_creator_; }
  void GetPath(const char* stored, PATHREF* full) const override;
  void SetPath(const PATHREF* full, char* stored) const override;
  void GetMultimediaPath(const char* name, const PATHREF* source, PATHREF* result) const override;
  int16_t Poll() override;
  int16_t GetUserNb() const override;
  int16_t GetUser() const override;
  void GetUserName(char* name) const override;
  void GetUserIDName(int16_t user, char* name) const override;
  void GetUserConnected(int16_t* count, int16_t* list) const override;
  void GetUserDesc(int16_t user, USERDESC* out) const override;
  void GetFileLockDesc(int16_t file, FILELOCKDESC* out) const override;
  void SendMessage(int16_t user, const char* text) const override;
  int16_t ReceiveMessage(int16_t* sender, char* text) override;
  CZVCONNECTION* GetSqlConnection() const override;
  void GetSqlConnection(CZVCONNECTION& connection) const override;
  int16_t GetSqlDatabaseType() const override;
  void GetSqlServeur(char* name) const override;
  void GetSqlDatabase(char* name) const override;
  int ValidateSqlSchema() const override;
  int ValidateSqlSysSchema() const override;
  int ValidateSqlFileSchema(int16_t file) const override;
  int ValidateSqlVracSchema(int16_t vrac) const override;
  void ContrainteSqlCreate() override;
  void ContrainteSqlDelete() override;
  void IndexSqlCreate() override;
  void IndexSqlDelete() override;
  void ContrainteSqlUpdateLink() override;
  void Register() override;
  void UnRegister() override;
  // Codes 4 to 6 go to a file object, 7 to 9 to a vrac object and others to the owner, so code 5
  // with A() equal to 2 notifies file 2. The values must span NOTIFYVALUES::kSize bytes, because
  // that many are copied. Failures stop here and do not reach the engine, including that of a
  // number with no object.
  void DispatchNotify(int16_t code, const uint8_t* values) override;
  // The request stays set until ResetNotifyAbort() clears it; reading it does not.
  int32_t IsNotifyAborted() override { return abort_requested_; }
  void ResetNotifyAbort() override { abort_requested_ = 0; }
  void NotifyAbort() override { abort_requested_ = 1; }

  // Begin and End must be paired. A call nested in another takes the counter from 1 to 2, and
  // Close can act only once it is back at 0.
  void BeginObjectCall() override { ++calls_under_way_; }
  void EndObjectCall() noexcept override { --calls_under_way_; }
  // The caller shares the token, so its copy stays valid memory after Close, but by then it has
  // been ended.
  std::shared_ptr<const OpenToken> CurrentOpen() const override;

 private:
  // The engine object of the open database; -2013 when none is open.
  ZorvikCore::CZORVIK& OpenEngine() const;
  // The bracket with `code` and argument 0 around body(engine).
  template <class Body>
  decltype(auto) Call(int16_t code, Body&& body) const {
    // OpenEngine() is evaluated first, so a closed database raises before any bracket is entered.
    return EngineBracket(OpenEngine(), code, 0, static_cast<Body&&>(body));
  }
  // The child objects of a database whose description matches it.
  void MakeChildObjects();
  // A bad vrac number or length skips that vrac and goes on with the next; other failures end the
  // open.
  void ReadVracs();
  // Releases the locks of all vracs before deleting any object, and catches each failure so that
  // the rest still go. The lists end up empty, so a second run does nothing.
  void DeleteChildObjects() noexcept;
  // Whether ZV_Ferme left the database open under this object's handle.
  bool StillOpen() const;
  // Ends the token of the open: the objects bound to it become unbound.
  void EndOpenToken() noexcept;

  // Set by ZV_Ouvre and -1 again after a completed Close.
  int16_t handle_ = -1;
  int32_t open_ = 0;
  // May hold null where the factory made nothing, and may be shorter than GetNbVrac() when a vrac
  // could not be made.
  std::vector<CZVVRAC*> vracs_;
  // Holds library objects made without the factory, so no entry is null.
  std::vector<CZVFILE*> files_;
  std::vector<CZVINDEX*> indexes_;
  // Kept across Close for the next Open; neither Close nor the destructor deletes it.
  const CZVFACTORY* factory_;
  CZVDATABASE* owner_;
  // Borrowed from the open table. StillOpen() compares it with the table's entry, so a handle that
  // is in use for another engine does not count as this database.
  ZorvikCore::CZORVIK* engine_ = nullptr;
  std::shared_ptr<OpenToken> open_token_;
  int32_t abort_requested_ = 0;
  int32_t aux_data_creator_ = 0;
  // The connection GetSqlConnection() asked for, kept until Close.
  mutable std::unique_ptr<CZVCONNECTION> sql_connection_;
  // Object-API calls on this database under way (Open, notifications,
  // hooks, Close itself).
  int calls_under_way_ = 0;
  // Offered to ZV_AuxDataEvaluate while the database is open.
  DatabaseAuxEvaluator aux_evaluator_;
};
