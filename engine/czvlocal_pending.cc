// The operations of the record layer: reads, writes, vracs, temporary
// objects, stamps, links and the change log. They are not built on the local
// engine yet; each refuses with -2430.
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore::ZorvikFile {

namespace {

[[noreturn]] void NotYet() {
  Fail(kErrUnavailable, kErrUnavailable);
  __builtin_unreachable();
}

}  // namespace

// clang-format off
int16_t CZVLOCAL::CreateBase(const PATHREF*, int16_t, uint32_t, uint32_t, uint32_t) { NotYet(); }
int16_t CZVLOCAL::NewIndex(int16_t, int16_t, int16_t, const DEFSSINDEX*, int32_t, uint32_t, uint32_t, int32_t, int16_t*) { NotYet(); }
int16_t CZVLOCAL::AddIndex(int16_t, uint32_t, const void*, const void*) { NotYet(); }
int16_t CZVLOCAL::UpdateIndexEntry(int16_t, uint32_t, const void*, const void*) { NotYet(); }
int16_t CZVLOCAL::DeleteIndexEntry(int16_t, uint32_t) { NotYet(); }
int16_t CZVLOCAL::DisposeIndex(int16_t) { NotYet(); }
int16_t CZVLOCAL::GetUserNb() { NotYet(); }
int16_t CZVLOCAL::Notify(int16_t, int16_t, int16_t, int16_t, int32_t, int32_t) { NotYet(); }
int16_t CZVLOCAL::NewFile(int16_t, uint16_t, const DEFFILEINDEX*, int16_t*, int16_t*) { NotYet(); }
int16_t CZVLOCAL::DisposeFile(int16_t) { NotYet(); }
int16_t CZVLOCAL::GetRecordProt(int16_t, uint32_t, uint16_t*) { NotYet(); }
int16_t CZVLOCAL::SetRecordProt(int16_t, uint32_t, uint16_t) { NotYet(); }
int16_t CZVLOCAL::SetAuxDataStruct(int16_t, int16_t, const DEFAUXFIELD*) { NotYet(); }
int16_t CZVLOCAL::GetAuxData(int16_t, uint32_t, void*) { NotYet(); }
int16_t CZVLOCAL::SetAuxData(int16_t, uint32_t, const void*, uint32_t) { NotYet(); }
int16_t CZVLOCAL::IsRecInIndex(int16_t, uint32_t) { NotYet(); }
int16_t CZVLOCAL::IsRecIndexModified(int16_t, uint32_t) { NotYet(); }
void CZVLOCAL::GetFileLockDesc(int16_t, FILELOCKDESC*) { NotYet(); }
int16_t CZVLOCAL::IsValidPos(int16_t, uint32_t) { NotYet(); }
void CZVLOCAL::GetRecordModification(int16_t, uint32_t, CDATE*, uint32_t*, uint32_t*) { NotYet(); }
void CZVLOCAL::SetRecordModification(int16_t, uint32_t, const CDATE*, uint32_t, uint32_t) { NotYet(); }
void CZVLOCAL::BaseReplicate() { NotYet(); }
uint32_t CZVLOCAL::GetBaseReplication() { NotYet(); }
void CZVLOCAL::SetBaseReplication(uint32_t) { NotYet(); }
void CZVLOCAL::SetBaseLink(uint32_t, const char*) { NotYet(); }
int16_t CZVLOCAL::GetBaseLink(uint32_t, char*) { NotYet(); }
int16_t CZVLOCAL::GetBaseLinkNb() { NotYet(); }
int16_t CZVLOCAL::GetBaseLinkInd(int16_t, uint32_t*, char*) { NotYet(); }
void CZVLOCAL::SetAuxFieldFormule(int16_t, int16_t, const char*) { NotYet(); }
void CZVLOCAL::GetAuxFieldFormule(int16_t, int16_t, char*) { NotYet(); }
void CZVLOCAL::SetBaseGUID(const GUID*) { NotYet(); }
int16_t CZVLOCAL::GetLog(int16_t, uint32_t, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) { NotYet(); }
void CZVLOCAL::AddLog(int16_t, uint32_t, int16_t, const CDATE*, uint32_t, const GUID*, uint32_t, const uint8_t*) { NotYet(); }
void CZVLOCAL::AddRmvLog(int16_t, const LOGENTRY*) { NotYet(); }
int16_t CZVLOCAL::IsSynchronize(int16_t, uint32_t) { NotYet(); }
void CZVLOCAL::Synchronize(int16_t, uint32_t, const uint8_t*) { NotYet(); }
uint32_t CZVLOCAL::ReadExternalIdentifiant(int16_t, uint32_t) { NotYet(); }
uint32_t CZVLOCAL::GetFirstLog(int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) { NotYet(); }
uint32_t CZVLOCAL::GetNextLog(uint32_t, int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) { NotYet(); }
uint32_t CZVLOCAL::GetFirstRmvLog(int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) { NotYet(); }
uint32_t CZVLOCAL::GetNextRmvLog(uint32_t, int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) { NotYet(); }
void CZVLOCAL::PurgeLog(const CDATE*) { NotYet(); }
void CZVLOCAL::UnSynchronize() { NotYet(); }
// clang-format on

}  // namespace ZorvikCore::ZorvikFile
