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
