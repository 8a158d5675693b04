// The application's handle on one database opened by the library: it owns
// the open-table entry, one object per vrac, file and index when the
// application gives a factory, and passes the engine's notifications on to
// those objects or its own observers.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "objects/zv_types.h"
#include "platform/export.h"

class CDATABASEIMPL;
class CZVCONNECTION;
class CZVFACTORY;
class CZVCOMMAND;
class CZVFILE;
class CZVINDEX;
class CZVLOG;
class CZVLOGITERATOR;
class CZVRECORD;
class CZVVRAC;
struct ObjectAccess;

class ZV_EXPORT CZVDATABASE : public COBSERVABLE {
 public:
  explicit CZVDATABASE(const CZVFACTORY* factory);
  // Closes the database when it is still open.
  ~CZVDATABASE() override;
  CZVDATABASE(const CZVDATABASE&) = delete;
  CZVDATABASE& operator=(const CZVDATABASE&) = delete;

  // Register with the engine, then attach; detach, then unregister.
  void Attach(COBSERVER* observer) override;
  void Detach(COBSERVER* observer) override;
  virtual void Initialize();

  // Opens the database of `path`; a non-null factory replaces the one given
  // at construction. -2618 while a database is open.
  void Open(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode, CZVFACTORY* factory);
  // Tells the observers (code 11), frees the child objects and closes;
  // never raises. Does nothing when closed, or from inside a call on this
  // database (an observer, hook or filter of it).
  void Close();
  void Create(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode, int32_t type,
              int32_t creator, uint32_t size) const;
  int IsOpen() const;
  int16_t GetRef() const;
  // The objects made at open; the standard out-of-range exception past
  // them.
  CZVVRAC& GetVrac(int16_t vrac) const;
  CZVFILE& GetFile(int16_t file) const;
  CZVINDEX& GetIndex(int16_t index) const;
  int16_t GetNbVrac() const;
  int16_t GetNbFile() const;
  int16_t GetNbIndex() const;
  // New objects of the application's factory, owned by the caller.
  CZVRECORD* CreateRecord(int16_t file) const;
  CZVVRAC* CreateVrac(int16_t vrac) const;
  CZVINDEX* CreateIndex(int16_t index) const;
  // A new temporary file with its index objects, owned by the caller; the
  // file goes with its object. -2430 for an index count outside 1 to 16.
  CZVFILE* CreateFileA(int16_t recordLength, int16_t indexCount, const DEFFILEINDEX* definitions);
  // The library makes no SQL file: -2430.
  CZVFILE* CreateFileSql(int16_t fieldCount, const DEFSQLFIELD* fields, int16_t indexCount,
                         const DEFFILEINDEX* definitions, CZVCOMMAND& command);
  // Iterators over the change log and the log of removed records, owned by
  // the caller.
  CZVLOGITERATOR* CreateLogIterator();
  CZVLOGITERATOR* CreateRmvLogIterator();
  // A removed record's entry into the log of removed records.
  void AddRmvLog(const CZVLOG& log);

  // Links to other databases; a null path removes one. 0 when missing.
  void SetLink(int32_t link, const PATHREF* path);
  int GetLink(int32_t link, PATHREF* path) const;
  int16_t GetNbLink() const;
  int GetLinkInd(int16_t n, int32_t* link, PATHREF* path) const;
  void SetCache(int16_t mode);
  void SetLen(uint32_t bytes);
  uint32_t GetLen() const;
  uint32_t GetFree() const;
  void SetGrowSize(uint32_t bytes);
  uint32_t GetGrowSize() const;
  int32_t GetBaseVers() const;
  int32_t GetBaseResVers() const;
  int32_t GetFileVers() const;
  int32_t GetFileResVers() const;
  int32_t GetCreator() const;
  int32_t GetType() const;
  void SetMode(int16_t mode);
  int16_t GetMode() const;
  int16_t GetCreatMode() const;
  void GetName(char* name) const;
  void GetFullName(PATHREF* path) const;
  int16_t GetResId() const;
  HINSTANCE GetInstance() const;
  int16_t GetAcces() const;
  void SetInterface(int16_t kind);
  int16_t GetInterface() const;
  void Replicate();
  int32_t GetReplication() const;
  void SetReplication(int32_t replication);
  GUID GetGUID();
  void SetGUID(const GUID* guid);
  // The name of a known site into 256 bytes; -2623 for another.
  void GetSite(const GUID& site, char* name) const;
  void SetSite(const GUID& site, const char* name);
  int16_t GetSiteNb() const;
  // 0 past the last site; a name takes 256 bytes.
  int GetSiteInd(int16_t n, GUID* site, char* name) const;
  void RmvSite(const GUID& site);
  int32_t GetAbonnementLastReplication(uint16_t file, const GUID& site) const;
  void SetAbonnement(uint16_t file, const GUID& site, int32_t last);
  int16_t GetAbonnementNb() const;
  int GetAbonnementInd(int16_t n, uint16_t* file, GUID* site, int32_t* last) const;
  void RmvAbonnement(uint16_t file, const GUID& site);
  // Another site is registered, with a subscription of each file, before
  // the extraction begins.
  void SynchroBeginExtraction(const GUID& site, int16_t count, const uint16_t* files);
  void SynchroBeginIntegration(const GUID& site);
  int IsInSynchroExtraction() const;
  int IsInSynchroIntegration() const;
  void PurgeLog(uint16_t date);
  void UnSynchronize();
  void SynchroEndExtraction(int cancel);
  void SynchroEndIntegration();
  void GetServeurDesc(char* description) const;
  int32_t GetModification() const;
  int16_t GetAuxMaxField() const;
  int16_t GetAuxNbField() const;
  void SetAuxDataCreator(int32_t creator);
  int32_t GetAuxDataCreator() const;
  // Paths stored relative to the database's folder.
  void GetPath(const char* stored, PATHREF* full) const;
  void SetPath(const PATHREF* full, char* stored) const;
  void GetMultimediaPath(const char* name, const PATHREF* source, PATHREF* result) const;
  int16_t Poll();
  int16_t GetUserNb() const;
  int16_t GetUser() const;
  void GetUserNameA(char* name) const;
  void GetUserIDName(int16_t user, char* name) const;
  void GetUserConnected(int16_t* count, int16_t* list) const;
  void GetUserDesc(int16_t user, USERDESC* out) const;
  void GetFileLockDesc(int16_t file, FILELOCKDESC* out) const;
  void SendMessageA(int16_t user, const char* text) const;
  int16_t ReceiveMessage(int16_t* sender, char* text);
  // The connection of the SQL component behind the database, asked of the
  // engine once and kept until Close; -2430 when the engine has none.
  CZVCONNECTION* GetSqlConnection() const;
  // Asks the engine again and hands the connection to `connection`.
  void GetSqlConnection(CZVCONNECTION& connection) const;
  int16_t GetSqlDatabaseType() const;
  void GetSqlServeur(char* name) const;
  void GetSqlDatabase(char* name) const;
  int ValidateSqlSchema() const;
  int ValidateSqlSysSchema() const;
  int ValidateSqlFileSchema(int16_t file) const;
  int ValidateSqlVracSchema(int16_t vrac) const;
  void ContrainteSqlCreate();
  void ContrainteSqlDelete();
  void IndexSqlCreate();
  void IndexSqlDelete();
  void ContrainteSqlUpdateLink();
  // Asks the engine to end the operation under way at its next step
  // (-2602); for an observer inside a notification.
  void NotifyAbort();

 private:
  friend struct ObjectAccess;
  CDATABASEIMPL* database_impl_;
};
