// The implementation interfaces behind the exported classes: each handle
// object holds one and forwards its public methods to the slot of the same
// name, in the order the handle class declares them. Local to the library.
#pragma once

#include <cstdint>
#include <memory>

#include "capi/notify.h"
#include "engine/record_pos.h"
#include "objects/zv_types.h"

// Declares the abstract classes through which the handle objects reach the code that does the
// work. Apart from the destructors, each slot declared here is pure, so an implementation has to
// supply them all before it can be created. The database is the root: it gives out files, indexes
// and vracs by number, and these lead back to it through GetDatabase. What is tied to one open
// gets at it through CurrentOpen on the database or Open on a file or vrac. Indexes and records
// offer matching reads, the one taking the record as argument and the other the index.
class COBSERVABLE;
class COBSERVER;
class CZVCOMMAND;
class CZVCONNECTION;
class CZVDATABASE;
class CZVFACTORY;
class CZVFILE;
class CZVINDEX;
class CZVLOCK;
class CZVLOG;
class CZVLOGITERATOR;
class CZVLOG;
class CZVRECORD;
class CZVRECORDAUX;
class CZVVRAC;
// Both appear here only by reference or inside a shared_ptr, which an incomplete type allows. A
// source that uses their members needs the full definitions.
class OpenBinding;
class OpenToken;

// Observers are named by pointer, so Detach needs the same observer pointer that Attach was given.
// The data of Notify carries neither type nor size; sender and observer have to agree on its
// meaning by the code.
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
  // The override compiles only while INotifySink has a virtual destructor, so deleting an
  // implementation through a sink pointer destroys the whole object.
  ~CDATABASEIMPL() override = default;
  // Returns nothing, so a failed open cannot show in a result; it has to be raised or read from
  // IsOpen afterwards.
  virtual void Open(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
                    CZVFACTORY* factory) = 0;
  // The noexcept binds every override as well. An exception leaving it would end the program, so
  // errors met while closing have to be dealt with inside.
  virtual void Close() noexcept = 0;
  virtual void Create(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode, int32_t type,
                      int32_t creator, uint32_t size) const = 0;
  virtual int IsOpen() const = 0;
  virtual int16_t GetRef() const = 0;
  // The result is a reference here and in GetFile and GetIndex, so there is no null to mark a bad
  // number; an override has to raise for it.
  virtual CZVVRAC& GetVrac(int16_t vrac) const = 0;
  virtual CZVFILE& GetFile(int16_t file) const = 0;
  virtual CZVINDEX& GetIndex(int16_t index) const = 0;
  virtual int16_t GetNbVrac() const = 0;
  virtual int16_t GetNbFile() const = 0;
  virtual int16_t GetNbIndex() const = 0;
  virtual CZVRECORD* CreateRecord(int16_t file) const = 0;
  virtual CZVVRAC* CreateVrac(int16_t vrac) const = 0;
  virtual CZVINDEX* CreateIndex(int16_t index) const = 0;
  // The array carries no length of its own, so indexCount must not exceed the entries behind it.
  // CreateFileSql has the same rule for each of its two arrays.
  virtual CZVFILE* CreateFile(int16_t recordLength, int16_t indexCount, const DEFFILEINDEX* definitions) = 0;
  virtual CZVFILE* CreateFileSql(int16_t fieldCount, const DEFSQLFIELD* fields, int16_t indexCount,
                                 const DEFFILEINDEX* definitions, CZVCOMMAND& command) = 0;
  virtual CZVLOGITERATOR* CreateLogIterator() = 0;
  virtual CZVLOGITERATOR* CreateRmvLogIterator() = 0;
  virtual void AddRmvLog(const CZVLOG& log) = 0;
  virtual void SetLink(int32_t link, const PATHREF* path) = 0;
  virtual int GetLink(int32_t link, PATHREF* path) const = 0;
  virtual int16_t GetNbLink() const = 0;
  // Looks a link up by its ordinal n, where GetLink wants the link's number; that number comes
  // back through link, so a loop over GetNbLink can find links it does not know.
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
  virtual void SetMode(int16_t mode) = 0;
  virtual int16_t GetMode() const = 0;
  virtual int16_t GetCreatMode() const = 0;
  // No buffer size is passed, here or for the other char* results, so an override cannot check the
  // room and the caller has to know how much is needed.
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
  virtual GUID GetGUID() = 0;
  // A pointer, where the site slots below take their GUID by reference, so null can be passed and
  // an override has to settle what it does then.
  virtual void SetGUID(const GUID* guid) = 0;
  virtual void GetSite(const GUID& site, char* name) const = 0;
  virtual void SetSite(const GUID& site, const char* name) = 0;
  virtual int16_t GetSiteNb() const = 0;
  virtual int GetSiteInd(int16_t n, GUID* site, char* name) const = 0;
  virtual void RmvSite(const GUID& site) = 0;
  // The subscription slots take the file as uint16_t, while GetFile and its like take int16_t.
  // Above 32767 the same bits read differently: 40000 becomes -25536 when converted.
  virtual int32_t GetAbonnementLastReplication(uint16_t file, const GUID& site) const = 0;
  virtual void SetAbonnement(uint16_t file, const GUID& site, int32_t last) = 0;
  virtual int16_t GetAbonnementNb() const = 0;
  virtual int GetAbonnementInd(int16_t n, uint16_t* file, GUID* site, int32_t* last) const = 0;
  virtual void RmvAbonnement(uint16_t file, const GUID& site) = 0;
  virtual void SynchroBeginExtraction(const GUID& site, int16_t count, const uint16_t* files) = 0;
  // Extraction ends with a cancel flag and integration without one, so giving up an integration
  // cannot be expressed through its End slot.
  virtual void SynchroEndExtraction(int cancel) = 0;
  virtual void SynchroBeginIntegration(const GUID& site) = 0;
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
  // Goes from the stored form to the full path, and SetPath from the full path to the stored form.
  // Both are const and deliver through their last argument, so SetPath fills the caller's buffer
  // and is no setter of this object.
  virtual void GetPath(const char* stored, PATHREF* full) const = 0;
  virtual void SetPath(const PATHREF* full, char* stored) const = 0;
  virtual void GetMultimediaPath(const char* name, const PATHREF* source, PATHREF* result) const = 0;
  virtual int16_t Poll() = 0;
  virtual int16_t GetUserNb() const = 0;
  virtual int16_t GetUser() const = 0;
  virtual void GetUserName(char* name) const = 0;
  virtual void GetUserIDName(int16_t user, char* name) const = 0;
  // Neither pointer comes with a capacity, so list needs room for as many users as an override may
  // report.
  virtual void GetUserConnected(int16_t* count, int16_t* list) const = 0;
  virtual void GetUserDesc(int16_t user, USERDESC* out) const = 0;
  virtual void GetFileLockDesc(int16_t file, FILELOCKDESC* out) const = 0;
  virtual void SendMessage(int16_t user, const char* text) const = 0;
  // Not const, unlike SendMessage, so a const database can send but not receive.
  virtual int16_t ReceiveMessage(int16_t* sender, char* text) = 0;
  // The overloads differ in who supplies the connection: this one returns a pointer, the next
  // works on an object the caller already has.
  virtual CZVCONNECTION* GetSqlConnection() const = 0;
  virtual void GetSqlConnection(CZVCONNECTION& connection) const = 0;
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
  // Being noexcept, it can run from a destructor while an exception unwinds. Each BeginObjectCall
  // needs its matching call, or Close would go on doing nothing.
  virtual void EndObjectCall() noexcept = 0;
  // The token of the open under way, for the objects bound to it; -2013
  // while closed.
  virtual std::shared_ptr<const OpenToken> CurrentOpen() const = 0;
};

// There is no current position in this interface, so the slots about a single record, such as
// IsValidPos and LockRecord, take the position as an argument.
class CFILEIMPL {
 public:
  virtual ~CFILEIMPL() = default;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual CZVINDEX& GetIndex(int16_t n) const = 0;
  virtual int16_t GetNbIndex() const = 0;
  virtual int16_t GetFileNum() const = 0;
  virtual void GetSqlName(char* name) const = 0;
  virtual CZVRECORD* CreateRecord() const = 0;
  virtual CZVINDEX* CreateIndexSql(int16_t count, const DEFSSINDEX* segments, CZVCOMMAND& command) const = 0;
  virtual CZVLOCK* CreateLock(int16_t mode, int lockNow) = 0;
  virtual int HasIdentifiant() const = 0;
  virtual int HasExternalIdentifiant() const = 0;
  virtual CZVINDEX& GetIdentifiantIndex() const = 0;
  virtual CZVINDEX& GetExternalIdentifiantIndex() const = 0;
  virtual int IsTemporary() const = 0;
  virtual int16_t GetLen() const = 0;
  virtual int IsValidPos(int32_t position) const = 0;
  // Const, so a caller with only a const file can still lock it. Unlock wants a mode too, so the
  // caller has to remember which one it took.
  virtual void Lock(int16_t mode) const = 0;
  virtual void Unlock(int16_t mode) const = 0;
  virtual int IsLockDl() const = 0;
  virtual int IsLockMo() const = 0;
  virtual void LockRecord(int16_t mode, int32_t position) const = 0;
  virtual void UnlockRecord(int16_t mode, int32_t position) const = 0;
  virtual int IsLockRecordMo(int32_t position) const = 0;
  virtual void SynchroBegin() = 0;
  virtual void SynchroEnd() = 0;
  virtual int IsInSynchro() const = 0;
  virtual int16_t GetAuxDataLen() const = 0;
  virtual int16_t GetAuxDataNbField() const = 0;
  // Fills an array whose length is not passed, so the caller needs the field count beforehand.
  // GetAuxDataFStruct takes one field number and needs room for one entry.
  virtual void GetAuxDataStruct(DEFAUXFIELD* fields) const = 0;
  virtual int16_t GetAuxDataFStruct(int16_t i, DEFAUXFIELD* field) const = 0;
  virtual int16_t GetAuxFieldInd(const char* name) const = 0;
  virtual void SetAuxDataStruct(int16_t count, const DEFAUXFIELD* fields) = 0;
  virtual int16_t GetAuxFieldLen(int16_t i) const = 0;
  virtual int16_t GetAuxFieldType(int16_t i) const = 0;
  virtual void GetAuxFieldName(int16_t i, char* name) const = 0;
  virtual void GetAuxFieldFormule(int16_t i, char* text) const = 0;
  virtual void SetAuxFieldFormule(int16_t i, const char* text) = 0;
  virtual int IsAuxFieldCalculable(int16_t i) const = 0;
  virtual int32_t GetAuxFieldCreator(int16_t i) const = 0;
  virtual void SetAuxFieldCreator(int16_t i, int32_t creator) = 0;
  virtual int IsAuxDataCalculable() const = 0;
  virtual void SetAuxDataEvalOption(int16_t option) = 0;
  virtual int16_t GetAuxDataEvalOption() const = 0;
  virtual int32_t GetNbElem() const = 0;
  virtual void RegisterFile() = 0;
  virtual void UnRegisterFile() = 0;
  // One file stands for many records, so the position has to be given here; RecordNotify does
  // without it, as a record has its own.
  virtual void FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const = 0;
  virtual void NotifyObservers(int16_t code, void* data) = 0;
  // The open the file belongs to, for the records bound to it.
  virtual const OpenBinding& Open() const = 0;
};

// An index has a current position, reported by GetPos and set by SetPos. Code that moves it does
// so for everyone using the same index, which is why RunHook saves the positions before a hook and
// restores them after it.
class CINDEXIMPL {
 public:
  virtual ~CINDEXIMPL() = default;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual CZVFILE& GetFile() const = 0;
  virtual int16_t GetIndexNum() const = 0;
  virtual int16_t GetFileNum() const = 0;
  virtual int16_t GetIndice() const = 0;
  virtual void GetSqlName(char* name) const = 0;
  // The filter is a plain function pointer, so a lambda with captures will not convert to it;
  // state for it has to travel by pointer, for which there is the user argument.
  virtual CZVINDEX* CreateIndex(int16_t count, const DEFSSINDEX* segments, void* user, int32_t start,
                                int32_t end, int16_t (*filter)(void*, void*)) const = 0;
  virtual int IsTemporary() const = 0;
  virtual int16_t GetDescription(DEFSSINDEX* segments) const = 0;
  virtual int16_t GetFlag() const = 0;
  virtual int16_t GetLen() const = 0;
  // The keys are untyped and come without lengths, so both must be whole keys in the layout of
  // this index.
  virtual int Cmp(const void* a, const void* b) const = 0;
  virtual void GetValue(const CZVRECORD& record, void* key) const = 0;
  // The opposite direction of GetValue: the key is the source and the record is changed, so only
  // here is the record not const.
  virtual void SetValue(CZVRECORD& record, const void* key) = 0;
  virtual int IsInIndex(int32_t position) const = 0;
  virtual int IsModified(int32_t position) const = 0;
  virtual void Lock(int32_t position, int16_t mode) const = 0;
  virtual void Unlock(int32_t position, int16_t mode) const = 0;
  virtual int IsLockMo(int32_t position) const = 0;
  virtual int32_t GetPos() const = 0;
  virtual int32_t GetNbElem() const = 0;
  virtual int GetFI() const = 0;
  virtual int32_t GetAbsolutePosition(int32_t position) const = 0;
  virtual int32_t Count(int32_t from, int32_t to) const = 0;
  virtual int16_t LastFirst(int32_t position) const = 0;
  // The record is a pointer here and in First, Last, Previous and Next, so the type admits null.
  // ReadEqual to ReadEqLesser take a reference and no key, so what they look for has to come from
  // the record itself.
  virtual void SetPos(int32_t position, CZVRECORD* record) = 0;
  // Returns nothing, while the reads after it return int16_t, so a key that is not there cannot be
  // told by a result and an override has to signal it otherwise.
  virtual void ReadEqual(CZVRECORD& record) = 0;
  virtual int16_t ReadGreater(CZVRECORD& record) = 0;
  virtual int16_t ReadEqGreater(CZVRECORD& record) = 0;
  virtual int16_t ReadLesser(CZVRECORD& record) = 0;
  virtual int16_t ReadEqLesser(CZVRECORD& record) = 0;
  virtual int16_t ReadAbsolute(uint32_t n, CZVRECORD* record) = 0;
  // delta is signed, so the step can go backward as well as forward, unlike the unsigned n of
  // ReadAbsolute.
  virtual int16_t ReadRelative(int32_t delta, CZVRECORD* record, uint32_t* n) = 0;
  virtual int16_t First(CZVRECORD* record) = 0;
  virtual int16_t Last(CZVRECORD* record) = 0;
  virtual int16_t Previous(CZVRECORD* record) = 0;
  virtual int16_t Next(CZVRECORD* record) = 0;
  virtual int Exist(const CZVRECORD& record) const = 0;
  virtual void Add(const CZVRECORD& record) = 0;
  virtual int32_t WalkTree() const = 0;
};

// Read, Write and Delete take no arguments, so both the vrac's number and its data have to come
// from the object itself.
class CVRACIMPL {
 public:
  virtual ~CVRACIMPL() = default;
  // A new implementation for `owner`, of the same vrac and database.
  virtual CVRACIMPL* Clone(CZVVRAC* owner) const = 0;
  virtual void AttachDatabase(CZVDATABASE& database) = 0;
  // GetDatabase returns a reference, so the detached state cannot show there as null; an override
  // has to handle that call some other way.
  virtual void DetachDatabase() = 0;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual int16_t GetVracNum() const = 0;
  virtual CZVLOCK* CreateLock(int16_t mode, int lockNow) = 0;
  virtual int Exist() const = 0;
  virtual void Read() = 0;
  virtual void Write() = 0;
  virtual void Delete() = 0;
  virtual void Lock(int16_t mode) const = 0;
  virtual void Unlock(int16_t mode) const = 0;
  virtual void AddLock(CZVLOCK* lock) = 0;
  // Names no lock, so an override has to know from its own state which one is meant.
  virtual void ReleaseLock() = 0;
  // The hook slots return nothing, so a hook can stop the operation under way only by raising.
  virtual void CallValidFields() = 0;
  virtual void CallInitialize() = 0;
  virtual void CallBeforeWrite() = 0;
  virtual void CallAfterWrite() = 0;
  virtual void CallBeforeDelete() = 0;
  virtual void CallAfterDelete() = 0;
  virtual void VracNotify(int16_t phase, int16_t code) const = 0;
  virtual void NotifyObservers(int16_t code, void* data) = 0;
  virtual CZVVRAC& GetOldValue() = 0;
  // The open the vrac belongs to, for its lock objects.
  virtual const OpenBinding& Open() const = 0;
};

// Offers the reads of CINDEXIMPL with the roles swapped: the record is this object and the index
// comes as an argument. Unlike an index, it also has to name the index for Exist and Add.
class CRECORDIMPL {
 public:
  virtual ~CRECORDIMPL() = default;
  // Serves as a virtual copy, since a constructor cannot be virtual. owner is the handle the new
  // implementation is for, not the one this object belongs to.
  virtual CRECORDIMPL* Clone(CZVRECORD* owner) const = 0;
  virtual void AttachDatabase(CZVDATABASE& database) = 0;
  virtual void DetachDatabase() = 0;
  // A file can be attached but has no detach slot of its own; DetachDatabase is the only one here.
  virtual void AttachFile(CZVFILE& file) = 0;
  virtual CZVDATABASE& GetDatabase() const = 0;
  virtual CZVFILE& GetFile() const = 0;
  virtual CZVINDEX& GetIndex(int16_t n) const = 0;
  virtual int16_t GetNbIndex() const = 0;
  virtual int16_t GetFileNum() const = 0;
  virtual int32_t GetPos() const = 0;
  virtual CZVLOCK* CreateLock(int16_t mode, int lockNow) = 0;
  virtual int IsTemporary() const = 0;
  // The index argument fixes the key's layout, as the bare pointer tells neither type nor length.
  virtual void GetIndexValue(const CZVINDEX& index, void* key) const = 0;
  virtual void SetIndexValue(const CZVINDEX& index, const void* key) = 0;
  virtual void GetIdentifiant(void* id) const = 0;
  virtual void SetIdentifiant(const void* id) = 0;
  virtual void GetExternalIdentifiant(void* id) const = 0;
  virtual void SetExternalIdentifiant(const void* id) = 0;
  virtual int16_t GetExternalIdentifiantNbPart() const = 0;
  // The type of the last argument picks the overload: a char buffer gets text, any other object
  // pointer converts to void* and gets raw bytes. A char array meant for raw bytes therefore needs
  // a cast to void*. For text, PrintPart and PrintGuidPart expect kPartTextSize bytes.
  virtual void GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const = 0;
  virtual void GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const = 0;
  // Const although it sets something: the part is written into the caller's id buffer, and the
  // record takes it over only through a separate call such as SetExternalIdentifiant.
  virtual void SetExternalIdentifiantPart(void* id, int16_t n, const char* text) const = 0;
  virtual void SetExternalIdentifiantPart(void* id, int16_t n, const void* part) const = 0;
  virtual void SetPos(const CZVINDEX& index, int32_t position) = 0;
  virtual void ResetPos() = 0;
  virtual void InvalPos() = 0;
  virtual void ReadEqual(const CZVINDEX& index) = 0;
  virtual int16_t ReadGreater(const CZVINDEX& index) = 0;
  virtual int16_t ReadEqGreater(const CZVINDEX& index) = 0;
  virtual int16_t ReadLesser(const CZVINDEX& index) = 0;
  virtual int16_t ReadEqLesser(const CZVINDEX& index) = 0;
  virtual int16_t ReadAbsolute(const CZVINDEX& index, uint32_t n) = 0;
  virtual int16_t ReadRelative(const CZVINDEX& index, int32_t delta, uint32_t* n) = 0;
  // No index is passed, unlike for the reads above, so finding the right one is left to the
  // override.
  virtual int16_t ReadIdentifiant(const void* id) = 0;
  virtual int16_t ReadExternalIdentifiant(const void* id) = 0;
  virtual int16_t First(const CZVINDEX& index) = 0;
  virtual int16_t Last(const CZVINDEX& index) = 0;
  virtual int16_t Previous(const CZVINDEX& index) = 0;
  virtual int16_t Next(const CZVINDEX& index) = 0;
  virtual int Exist(const CZVINDEX& index) const = 0;
  virtual void Add(const CZVINDEX& index) const = 0;
  virtual void Write() = 0;
  virtual void Update() = 0;
  virtual void Delete() = 0;
  virtual void Lock(int16_t mode) const = 0;
  virtual void Unlock(int16_t mode) const = 0;
  virtual int IsLockMo() const = 0;
  virtual void AddLock(CZVLOCK* lock) = 0;
  virtual void ReleaseLock() = 0;
  virtual int16_t GetIndMod() const = 0;
  virtual int16_t GetProtection() const = 0;
  virtual void SetProtection(int16_t protection) = 0;
  // 16 bits wide, as is the date of SetModification, while the database's GetModification returns
  // int32_t; the two should not be mixed.
  virtual uint16_t GetModification() const = 0;
  virtual void SetModification(uint16_t date) = 0;
  virtual int32_t GetCreator() const = 0;
  virtual void SetCreator(int32_t creator) = 0;
  virtual int32_t GetReplication() const = 0;
  virtual void SetReplication(int32_t replication) = 0;
  virtual CZVLOG& GetLog() = 0;
  virtual void AddLog(const CZVLOG& log) = 0;
  virtual void Synchronize() = 0;
  virtual int IsSynchronize() const = 0;
  virtual CZVRECORDAUX* CreateAuxData() const = 0;
  virtual void EvaluateAuxData(int16_t field) = 0;
  virtual void EvaluateAuxData() = 0;
  // The hook callers; the guarded ones give back every position a hook
  // moves.
  virtual void CallValidFields() = 0;
  virtual void CallInitialize() = 0;
  virtual void CallBeforeWrite() = 0;
  virtual void CallAfterWrite() = 0;
  // Write, Update and Delete each have their own Before and After slots. A vrac has no Update and
  // so lacks this pair.
  virtual void CallBeforeUpdate() = 0;
  virtual void CallAfterUpdate() = 0;
  virtual void CallBeforeDelete() = 0;
  virtual void CallAfterDelete() = 0;
  virtual void CallEvalAuxData(CZVRECORDAUX& aux, int16_t field) = 0;
  virtual void RecordNotify(int16_t phase, int16_t code) const = 0;
  virtual CZVRECORD& GetOldValue() = 0;
  // Copies the state into a struct of the caller's, which SetPosState can later take back to
  // return the record to where it was.
  virtual void GetPosState(ZorvikCore::RECORDPOS* out) const = 0;
  virtual void SetPosState(const ZorvikCore::RECORDPOS& state) = 0;
};
