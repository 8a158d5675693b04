// The implementation interfaces behind the exported classes: each handle
// object holds one and forwards its public methods to the slot of the same
// name, in the order the handle class declares them. Local to the library.
#pragma once

#include <cstdint>

#include "capi/notify.h"
#include "objects/zv_types.h"

class COBSERVABLE;
class COBSERVER;
class CZVDATABASE;
class CZVFACTORY;
class CZVFILE;
class CZVINDEX;
class CZVRECORD;
class CZVVRAC;

class COBSERVABLEIMPL {
 public:
  virtual ~COBSERVABLEIMPL() = default;
  virtual void Attach(COBSERVER* observer) = 0;
  virtual void Detach(COBSERVER* observer) = 0;
  virtual void Notify(int16_t code, void* data) const = 0;
};

// Its last slots are the engine's notification sink.
class CDATABASEIMPL : public INotifySink {
 public:
  ~CDATABASEIMPL() override = default;
  virtual void Open(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
                    CZVFACTORY* factory) = 0;
  virtual void Close() noexcept = 0;
  virtual void Create(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode, int32_t type,
                      int32_t creator, uint32_t size) const = 0;
  virtual int IsOpen() const = 0;
  virtual int16_t GetRef() const = 0;
  virtual CZVVRAC& GetVrac(int16_t vrac) const = 0;
  virtual CZVFILE& GetFile(int16_t file) const = 0;
  virtual CZVINDEX& GetIndex(int16_t index) const = 0;
  virtual int16_t GetNbVrac() const = 0;
  virtual int16_t GetNbFile() const = 0;
  virtual int16_t GetNbIndex() const = 0;
  virtual CZVRECORD* CreateRecord(int16_t file) const = 0;
  virtual CZVVRAC* CreateVrac(int16_t vrac) const = 0;
  virtual CZVINDEX* CreateIndex(int16_t index) const = 0;
  virtual void SetLink(int32_t link, const PATHREF* path) = 0;
  virtual int GetLink(int32_t link, PATHREF* path) const = 0;
  virtual int16_t GetNbLink() const = 0;
  virtual int GetLinkInd(int16_t n, int32_t* link, PATHREF* path) const = 0;
  virtual void SetCache(int16_t mode) = 0;
  virtual void SetLen(uint32_t bytes) = 0;
  virtual uint32_t GetLen() const = 0;
  virtual uint32_t GetFree() const = 0;
  virtual void SetGrowSize(uint32_t bytes) = 0;
  virtual uint32_t GetGrowSize() const = 0;
  virtual int32_t GetBaseVers() const = 0;
  virtual int32_t GetBaseResVers() const = 0;
  virtual int32_t GetFileVers() const = 0;
  virtual int32_t GetFileResVers() const = 0;
  virtual int32_t GetCreator() const = 0;
  virtual int32_t GetType() const = 0;
  virtual int16_t GetMode() const = 0;
  virtual int16_t GetCreatMode() const = 0;
  virtual void GetName(char* name) const = 0;
  virtual void GetFullName(PATHREF* path) const = 0;
  virtual int16_t GetResId() const = 0;
  virtual HINSTANCE GetInstance() const = 0;
  virtual int16_t GetAcces() const = 0;
  virtual void SetInterface(int16_t kind) = 0;
  virtual int16_t GetInterface() const = 0;
  virtual void Replicate() = 0;
  virtual int32_t GetReplication() const = 0;
  virtual void SetReplication(int32_t replication) = 0;
  virtual void SynchroEndExtraction(int cancel) = 0;
  virtual void SynchroEndIntegration() = 0;
  virtual int IsInSynchroExtraction() const = 0;
  virtual int IsInSynchroIntegration() const = 0;
  virtual void PurgeLog(uint16_t date) = 0;
  virtual void UnSynchronize() = 0;
  virtual void GetServeurDesc(char* description) const = 0;
  virtual int32_t GetModification() const = 0;
  virtual int16_t GetAuxMaxField() const = 0;
  virtual int16_t GetAuxNbField() const = 0;
  virtual void SetAuxDataCreator(int32_t creator) = 0;
  virtual int32_t GetAuxDataCreator() const = 0;
  virtual void GetPath(const char* stored, PATHREF* full) const = 0;
  virtual void SetPath(const PATHREF* full, char* stored) const = 0;
  virtual void GetMultimediaPath(const char* name, const PATHREF* source, PATHREF* result) const = 0;
  virtual int16_t Poll() = 0;
  virtual int16_t GetUserNb() const = 0;
  virtual int16_t GetUser() const = 0;
  virtual void GetUserName(char* name) const = 0;
  virtual void GetUserIDName(int16_t user, char* name) const = 0;
  virtual void GetUserConnected(int16_t* count, int16_t* list) const = 0;
  virtual void SendMessage(int16_t user, const char* text) const = 0;
  virtual int16_t ReceiveMessage(int16_t* sender, char* text) = 0;
  virtual int16_t GetSqlDatabaseType() const = 0;
  virtual void GetSqlServeur(char* name) const = 0;
  virtual void GetSqlDatabase(char* name) const = 0;
  virtual int ValidateSqlSchema() const = 0;
  virtual int ValidateSqlSysSchema() const = 0;
  virtual int ValidateSqlFileSchema(int16_t file) const = 0;
  virtual int ValidateSqlVracSchema(int16_t vrac) const = 0;
  virtual void ContrainteSqlCreate() = 0;
  virtual void ContrainteSqlDelete() = 0;
  virtual void IndexSqlCreate() = 0;
  virtual void IndexSqlDelete() = 0;
  virtual void ContrainteSqlUpdateLink() = 0;
  virtual void Register() = 0;
  virtual void UnRegister() = 0;
  // DispatchNotify, IsNotifyAborted and ResetNotifyAbort: the sink's.
  virtual void NotifyAbort() = 0;

  // For the implementations among themselves: a call of the object API on
  // this database is under way (Close does nothing meanwhile).
  virtual void BeginObjectCall() = 0;
  virtual void EndObjectCall() noexcept = 0;
};

class CFILEIMPL {
 public:
  virtual ~CFILEIMPL() = default;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual int16_t GetFileNum() const = 0;
};

class CINDEXIMPL {
 public:
  virtual ~CINDEXIMPL() = default;
  virtual int16_t GetIndexNum() const = 0;
  virtual int16_t GetFileNum() const = 0;
  virtual CZVDATABASE& GetDatabase() const = 0;
};

class CVRACIMPL {
 public:
  virtual ~CVRACIMPL() = default;
  // A new implementation for `owner`, of the same vrac and database.
  virtual CVRACIMPL* Clone(CZVVRAC* owner) const = 0;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual int16_t GetVracNum() const = 0;
  virtual int Exist() const = 0;
  virtual void Read() = 0;
  virtual void ReleaseLock() = 0;
};

class CRECORDIMPL {
 public:
  virtual ~CRECORDIMPL() = default;
  virtual CRECORDIMPL* Clone(CZVRECORD* owner) const = 0;
  virtual int16_t GetFileNum() const = 0;
};
