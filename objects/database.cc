// The exported database class: one-line forwarders to its implementation.
#include "foundation/scope_guard.h"
#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_database.h"

// Puts the database's public methods in front of an implementation object that the factory builds
// here and the destructor deletes. The forwarders pass arguments and answers through unchanged and
// catch nothing, so ranges, null pointers and failures are settled behind database_impl_. Attach
// and Detach do more: they pair the observer list with a registration in the implementation. The
// implementation receives this object while it is still being built, so it must not call back into
// a forwarder before the constructor has stored the pointer.
CZVDATABASE::CZVDATABASE(const CZVFACTORY* factory)
    : database_impl_(CZORVIKFACTORY::GetInstance().CreateDatabaseImpl(this, factory)) {}

// Runs before the base classes are destroyed, so the observer list still exists while the
// implementation is torn down.
CZVDATABASE::~CZVDATABASE() { delete database_impl_; }

// Registration comes first and is taken back if adding the observer fails, so a failed call leaves
// neither half behind.
void CZVDATABASE::Attach(COBSERVER* observer) {
  database_impl_->Register();
  UndoOnFailure unregister([&] { database_impl_->UnRegister(); });
  COBSERVABLE::Attach(observer);
}

// Undoes Attach in reverse order: the observer leaves the list first, then the registration is
// given back.
void CZVDATABASE::Detach(COBSERVER* observer) {
  COBSERVABLE::Detach(observer);
  // Observers detach themselves when they go, often after the close: a
  // closed database has no registration to give back.
  if (database_impl_->IsOpen()) database_impl_->UnRegister();
}

// Does nothing and does not reach the implementation.
void CZVDATABASE::Initialize() {}

// The factory given here is separate from the one passed to the constructor; both go to the
// implementation as they come.
void CZVDATABASE::Open(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
                       CZVFACTORY* factory) {
  database_impl_->Open(module, resourceId, path, mode, factory);
}
void CZVDATABASE::Close() { database_impl_->Close(); }
// Can be const although it creates something: const covers the pointer to the implementation, not
// the object behind it. The same goes for the other const forwarders.
void CZVDATABASE::Create(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
                         int32_t type, int32_t creator, uint32_t size) const {
  database_impl_->Create(module, resourceId, path, mode, type, creator, size);
}
int CZVDATABASE::IsOpen() const { return database_impl_->IsOpen(); }
int16_t CZVDATABASE::GetRef() const { return database_impl_->GetRef(); }
// Returns a reference, so a bad number cannot be answered with null; GetFile and GetIndex have the
// same form.
CZVVRAC& CZVDATABASE::GetVrac(int16_t vrac) const { return database_impl_->GetVrac(vrac); }
CZVFILE& CZVDATABASE::GetFile(int16_t file) const { return database_impl_->GetFile(file); }
CZVINDEX& CZVDATABASE::GetIndex(int16_t index) const { return database_impl_->GetIndex(index); }
int16_t CZVDATABASE::GetNbVrac() const { return database_impl_->GetNbVrac(); }
int16_t CZVDATABASE::GetNbFile() const { return database_impl_->GetNbFile(); }
int16_t CZVDATABASE::GetNbIndex() const { return database_impl_->GetNbIndex(); }
CZVRECORD* CZVDATABASE::CreateRecord(int16_t file) const { return database_impl_->CreateRecord(file); }
// May answer null, which CVRACZORVIKIMPL::GetOldValue tests for; that caller also takes ownership
// of the new object.
CZVVRAC* CZVDATABASE::CreateVrac(int16_t vrac) const { return database_impl_->CreateVrac(vrac); }
CZVINDEX* CZVDATABASE::CreateIndex(int16_t index) const { return database_impl_->CreateIndex(index); }
// The exported name ends in A and the implementation's does not, so search for both when tracing a
// call. GetUserNameA and SendMessageA differ in the same way.
CZVFILE* CZVDATABASE::CreateFileA(int16_t recordLength, int16_t indexCount, const DEFFILEINDEX* definitions) {
  return database_impl_->CreateFile(recordLength, indexCount, definitions);
}
CZVFILE* CZVDATABASE::CreateFileSql(int16_t fieldCount, const DEFSQLFIELD* fields, int16_t indexCount,
                                    const DEFFILEINDEX* definitions, CZVCOMMAND& command) {
  return database_impl_->CreateFileSql(fieldCount, fields, indexCount, definitions, command);
}
void CZVDATABASE::SetLink(int32_t link, const PATHREF* path) { database_impl_->SetLink(link, path); }
// Looks a link up by its own number, while GetLinkInd takes a position and hands the number back
// through a pointer.
int CZVDATABASE::GetLink(int32_t link, PATHREF* path) const { return database_impl_->GetLink(link, path); }
int16_t CZVDATABASE::GetNbLink() const { return database_impl_->GetNbLink(); }
int CZVDATABASE::GetLinkInd(int16_t n, int32_t* link, PATHREF* path) const {
  return database_impl_->GetLinkInd(n, link, path);
}
void CZVDATABASE::SetCache(int16_t mode) { database_impl_->SetCache(mode); }
// Sizes are 32-bit byte counts, at most 4294967295. A 64-bit 4294967296 passed here would arrive
// as 0, so callers must check larger values first. SetGrowSize has the same limit.
void CZVDATABASE::SetLen(uint32_t bytes) { database_impl_->SetLen(bytes); }
uint32_t CZVDATABASE::GetLen() const { return database_impl_->GetLen(); }
uint32_t CZVDATABASE::GetFree() const { return database_impl_->GetFree(); }
void CZVDATABASE::SetGrowSize(uint32_t bytes) { database_impl_->SetGrowSize(bytes); }
uint32_t CZVDATABASE::GetGrowSize() const { return database_impl_->GetGrowSize(); }
int32_t CZVDATABASE::GetBaseVers() const { return database_impl_->GetBaseVers(); }
int32_t CZVDATABASE::GetBaseResVers() const { return database_impl_->GetBaseResVers(); }
int32_t CZVDATABASE::GetFileVers() const { return database_impl_->GetFileVers(); }
int32_t CZVDATABASE::GetFileResVers() const { return database_impl_->GetFileResVers(); }
int32_t CZVDATABASE::GetCreator() const { return database_impl_->GetCreator(); }
int32_t CZVDATABASE::GetType() const { return database_impl_->GetType(); }
int16_t CZVDATABASE::GetMode() const { return database_impl_->GetMode(); }
int16_t CZVDATABASE::GetCreatMode() const { return database_impl_->GetCreatMode(); }
// The caller provides the buffer and no size goes with it, so it must already have room for the
// longest name. The other methods that fill a char pointer expect the same.
void CZVDATABASE::GetName(char* name) const { database_impl_->GetName(name); }
void CZVDATABASE::GetFullName(PATHREF* path) const { database_impl_->GetFullName(path); }
int16_t CZVDATABASE::GetResId() const { return database_impl_->GetResId(); }
HINSTANCE CZVDATABASE::GetInstance() const { return database_impl_->GetInstance(); }
int16_t CZVDATABASE::GetAcces() const { return database_impl_->GetAcces(); }
void CZVDATABASE::SetInterface(int16_t kind) { database_impl_->SetInterface(kind); }
int16_t CZVDATABASE::GetInterface() const { return database_impl_->GetInterface(); }
void CZVDATABASE::Replicate() { database_impl_->Replicate(); }
int32_t CZVDATABASE::GetReplication() const { return database_impl_->GetReplication(); }
void CZVDATABASE::SetReplication(int32_t replication) { database_impl_->SetReplication(replication); }
int CZVDATABASE::IsInSynchroExtraction() const { return database_impl_->IsInSynchroExtraction(); }
int CZVDATABASE::IsInSynchroIntegration() const { return database_impl_->IsInSynchroIntegration(); }
void CZVDATABASE::PurgeLog(uint16_t date) { database_impl_->PurgeLog(date); }
void CZVDATABASE::UnSynchronize() { database_impl_->UnSynchronize(); }
// Counterpart of SynchroBeginExtraction; this end takes a cancel value, SynchroEndIntegration has
// none.
void CZVDATABASE::SynchroEndExtraction(int cancel) { database_impl_->SynchroEndExtraction(cancel); }
void CZVDATABASE::SynchroEndIntegration() { database_impl_->SynchroEndIntegration(); }
void CZVDATABASE::GetServeurDesc(char* description) const { database_impl_->GetServeurDesc(description); }
int32_t CZVDATABASE::GetModification() const { return database_impl_->GetModification(); }
int16_t CZVDATABASE::GetAuxMaxField() const { return database_impl_->GetAuxMaxField(); }
int16_t CZVDATABASE::GetAuxNbField() const { return database_impl_->GetAuxNbField(); }
void CZVDATABASE::SetAuxDataCreator(int32_t creator) { database_impl_->SetAuxDataCreator(creator); }
int32_t CZVDATABASE::GetAuxDataCreator() const { return database_impl_->GetAuxDataCreator(); }
void CZVDATABASE::GetPath(const char* stored, PATHREF* full) const { database_impl_->GetPath(stored, full); }
// Changes nothing in this object: the full path is the input and the stored form is written to the
// caller's buffer. GetPath goes the other way, also with the input first.
void CZVDATABASE::SetPath(const PATHREF* full, char* stored) const { database_impl_->SetPath(full, stored); }
void CZVDATABASE::GetMultimediaPath(const char* name, const PATHREF* source, PATHREF* result) const {
  database_impl_->GetMultimediaPath(name, source, result);
}
int16_t CZVDATABASE::Poll() { return database_impl_->Poll(); }
int16_t CZVDATABASE::GetUserNb() const { return database_impl_->GetUserNb(); }
int16_t CZVDATABASE::GetUser() const { return database_impl_->GetUser(); }
void CZVDATABASE::GetUserNameA(char* name) const { database_impl_->GetUserName(name); }
void CZVDATABASE::GetUserIDName(int16_t user, char* name) const { database_impl_->GetUserIDName(user, name); }
void CZVDATABASE::GetUserConnected(int16_t* count, int16_t* list) const {
  database_impl_->GetUserConnected(count, list);
}
void CZVDATABASE::SendMessageA(int16_t user, const char* text) const {
  database_impl_->SendMessage(user, text);
}
// The sender and the text come back through the pointers; the returned number is the
// implementation's answer, not interpreted here.
int16_t CZVDATABASE::ReceiveMessage(int16_t* sender, char* text) {
  return database_impl_->ReceiveMessage(sender, text);
}
CZVCONNECTION* CZVDATABASE::GetSqlConnection() const { return database_impl_->GetSqlConnection(); }
// The argument picks the overload: without one the implementation's pointer is returned, with one
// the caller's own connection object is handed down.
void CZVDATABASE::GetSqlConnection(CZVCONNECTION& connection) const {
  database_impl_->GetSqlConnection(connection);
}
int16_t CZVDATABASE::GetSqlDatabaseType() const { return database_impl_->GetSqlDatabaseType(); }
void CZVDATABASE::GetSqlServeur(char* name) const { database_impl_->GetSqlServeur(name); }
void CZVDATABASE::GetSqlDatabase(char* name) const { database_impl_->GetSqlDatabase(name); }
// The result is returned and not turned into a failure here, so callers have to look at it. The
// three methods below do the same for a narrower scope.
int CZVDATABASE::ValidateSqlSchema() const { return database_impl_->ValidateSqlSchema(); }
int CZVDATABASE::ValidateSqlSysSchema() const { return database_impl_->ValidateSqlSysSchema(); }
int CZVDATABASE::ValidateSqlFileSchema(int16_t file) const {
  return database_impl_->ValidateSqlFileSchema(file);
}
int CZVDATABASE::ValidateSqlVracSchema(int16_t vrac) const {
  return database_impl_->ValidateSqlVracSchema(vrac);
}
void CZVDATABASE::ContrainteSqlCreate() { database_impl_->ContrainteSqlCreate(); }
void CZVDATABASE::ContrainteSqlDelete() { database_impl_->ContrainteSqlDelete(); }
void CZVDATABASE::IndexSqlCreate() { database_impl_->IndexSqlCreate(); }
void CZVDATABASE::IndexSqlDelete() { database_impl_->IndexSqlDelete(); }
void CZVDATABASE::ContrainteSqlUpdateLink() { database_impl_->ContrainteSqlUpdateLink(); }
void CZVDATABASE::NotifyAbort() { database_impl_->NotifyAbort(); }
void CZVDATABASE::SetMode(int16_t mode) { database_impl_->SetMode(mode); }
// Not const, unlike the other Get methods here, so it cannot be called through a const database.
GUID CZVDATABASE::GetGUID() { return database_impl_->GetGUID(); }
// Takes a pointer, so null can reach the implementation; the site methods take references instead.
void CZVDATABASE::SetGUID(const GUID* guid) { database_impl_->SetGUID(guid); }
void CZVDATABASE::GetSite(const GUID& site, char* name) const { database_impl_->GetSite(site, name); }
void CZVDATABASE::SetSite(const GUID& site, const char* name) { database_impl_->SetSite(site, name); }
int16_t CZVDATABASE::GetSiteNb() const { return database_impl_->GetSiteNb(); }
int CZVDATABASE::GetSiteInd(int16_t n, GUID* site, char* name) const {
  return database_impl_->GetSiteInd(n, site, name);
}
void CZVDATABASE::RmvSite(const GUID& site) { database_impl_->RmvSite(site); }
// A file and a site together name the entry, as in SetAbonnement and RmvAbonnement. The file
// number is unsigned here but signed in methods such as GetFile: an int16_t of -1 would arrive as
// 65535.
int32_t CZVDATABASE::GetAbonnementLastReplication(uint16_t file, const GUID& site) const {
  return database_impl_->GetAbonnementLastReplication(file, site);
}
void CZVDATABASE::SetAbonnement(uint16_t file, const GUID& site, int32_t last) {
  database_impl_->SetAbonnement(file, site, last);
}
int16_t CZVDATABASE::GetAbonnementNb() const { return database_impl_->GetAbonnementNb(); }
// File, site and last value all come back through pointers; the position n goes down unchecked, so
// its valid range is the implementation's to define.
int CZVDATABASE::GetAbonnementInd(int16_t n, uint16_t* file, GUID* site, int32_t* last) const {
  return database_impl_->GetAbonnementInd(n, file, site, last);
}
void CZVDATABASE::RmvAbonnement(uint16_t file, const GUID& site) {
  database_impl_->RmvAbonnement(file, site);
}
// The count must match the array: files 3 and 7 need a count of 2, since the pointer alone does
// not tell its length.
void CZVDATABASE::SynchroBeginExtraction(const GUID& site, int16_t count, const uint16_t* files) {
  database_impl_->SynchroBeginExtraction(site, count, files);
}
void CZVDATABASE::SynchroBeginIntegration(const GUID& site) { database_impl_->SynchroBeginIntegration(site); }
void CZVDATABASE::GetUserDesc(int16_t user, USERDESC* out) const { database_impl_->GetUserDesc(user, out); }
void CZVDATABASE::GetFileLockDesc(int16_t file, FILELOCKDESC* out) const {
  database_impl_->GetFileLockDesc(file, out);
}
CZVLOGITERATOR* CZVDATABASE::CreateLogIterator() { return database_impl_->CreateLogIterator(); }
// Has the same return type as CreateLogIterator, so the compiler cannot tell the two iterators
// apart if they are mixed up.
CZVLOGITERATOR* CZVDATABASE::CreateRmvLogIterator() { return database_impl_->CreateRmvLogIterator(); }
void CZVDATABASE::AddRmvLog(const CZVLOG& log) { database_impl_->AddRmvLog(log); }
