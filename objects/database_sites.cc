// The database object's slots of identity, sites, subscriptions and the
// brackets of a synchronisation, and those the C API answers for it.
#include <cstring>

#include "capi/library_engine.h"
#include "capi/zv_locks.h"
#include "capi/zv_settings.h"
#include "capi/zv_users.h"
#include "capi/zv_versions.h"
#include "foundation/failinfo.h"
#include "objects/database_impl.h"
#include "objects/guid_forms.h"
#include "objects/object_op_codes.h"
#include "objects/objects_errors.h"

namespace {

using ZorvikCore::CZORVIK;

// Bracket code of the calls here that ask for a GUID, a site or a subscription; those that change
// something pass a code from opcode.
constexpr int16_t kOpNone = 0;

void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

// An engine answer of 1 (nothing at that place) is the result 0.
int FoundOf(int16_t status) { return status == kStatusNotFound ? 0 : 1; }

}  // namespace

void CDATABASEZORVIKIMPL::SetMode(int16_t mode) {
  // Checks that the database is open before handle_ is used, which is -1 when it is not.
  OpenEngine();
  RaiseUnlessOk(ZV_SetBaseMode(handle_, mode));
}

int32_t CDATABASEZORVIKIMPL::GetBaseResVers() const {
  const LibraryEngine& engine = AsLibraryEngine(OpenEngine());
  int32_t version = 0;
  RaiseUnlessOk(ZV_GetBaseResVers(engine.DescriptionModule(), engine.DescriptionResource(), &version));
  return version;
}

int32_t CDATABASEZORVIKIMPL::GetFileResVers() const {
  const LibraryEngine& engine = AsLibraryEngine(OpenEngine());
  int32_t version = 0;
  RaiseUnlessOk(ZV_GetFileResVers(engine.DescriptionModule(), engine.DescriptionResource(), &version));
  return version;
}

GUID CDATABASEZORVIKIMPL::GetGUID() {
  // The conversion to the API's GUID type happens inside the bracket, while the engine's value is
  // at hand.
  return Call(kOpNone, [](CZORVIK& e) { return ApiGuid(e.GetDatabaseGuid()); });
}

void CDATABASEZORVIKIMPL::SetGUID(const GUID* guid) {
  // Call() would check this too, but doing it here makes a closed database raise before the
  // argument is looked at.
  OpenEngine();
  RequireBuffer(guid);
  Call(opcode::kOpSetGUID, [&](CZORVIK& e) {
    const ZorvikCore::GUID value = EngineGuid(*guid);
    e.SetBaseGUID(&value);
  });
}

void CDATABASEZORVIKIMPL::GetSite(const GUID& site, char* name) const {
  Call(kOpNone, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    // This lookup is asked of the library's engine class, hence the conversion from the general
    // engine reference.
    AsLibraryEngine(e).GetSite(&key, name);
  });
}

void CDATABASEZORVIKIMPL::SetSite(const GUID& site, const char* name) {
  OpenEngine();
  RequireBuffer(name);
  Call(opcode::kOpSetSite, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    e.SetSite(&key, name);
  });
}

int16_t CDATABASEZORVIKIMPL::GetSiteNb() const {
  return Call(kOpNone, [](CZORVIK& e) { return e.GetSiteNb(); });
}

int CDATABASEZORVIKIMPL::GetSiteInd(int16_t n, GUID* site, char* name) const {
  return Call(kOpNone, [&](CZORVIK& e) {
    ZorvikCore::GUID found;
    const int16_t status = e.GetSiteInd(n, &found, name);
    // The site is written only when one was found, and a caller that does not want it may pass
    // null. The name goes directly to the engine.
    if (status == 0 && site) *site = ApiGuid(found);
    return FoundOf(status);
  });
}

void CDATABASEZORVIKIMPL::RmvSite(const GUID& site) {
  Call(opcode::kOpRmvSite, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    e.RmvSite(&key);
  });
}

int32_t CDATABASEZORVIKIMPL::GetAbonnementLastReplication(uint16_t file, const GUID& site) const {
  return Call(kOpNone, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    // File numbers are unsigned in this interface and signed in the engine; those up to 32767 keep
    // their value.
    return e.GetAbonnementLastReplication(static_cast<int16_t>(file), &key);
  });
}

void CDATABASEZORVIKIMPL::SetAbonnement(uint16_t file, const GUID& site, int32_t last) {
  Call(opcode::kOpSetAbonnement, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    e.SetAbonnement(static_cast<int16_t>(file), &key, last);
  });
}

int16_t CDATABASEZORVIKIMPL::GetAbonnementNb() const {
  return Call(kOpNone, [](CZORVIK& e) { return e.GetAbonnementNb(); });
}

int CDATABASEZORVIKIMPL::GetAbonnementInd(int16_t n, uint16_t* file, GUID* site, int32_t* last) const {
  return Call(kOpNone, [&](CZORVIK& e) {
    // The engine's types differ from the caller's, so it fills locals first. The caller's
    // variables stay untouched when there is nothing at place n.
    int16_t found_file = 0;
    ZorvikCore::GUID found;
    uint32_t found_last = 0;
    const int16_t status = e.GetAbonnementInd(n, &found_file, &found, &found_last);
    if (status == 0) {
      // Each output is optional, so a caller can ask for the file alone, for example.
      if (file) *file = static_cast<uint16_t>(found_file);
      if (site) *site = ApiGuid(found);
      if (last) *last = static_cast<int32_t>(found_last);
    }
    return FoundOf(status);
  });
}

void CDATABASEZORVIKIMPL::RmvAbonnement(uint16_t file, const GUID& site) {
  Call(opcode::kOpRmvAbonnement, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    e.RmvAbonnement(static_cast<int16_t>(file), &key);
  });
}

void CDATABASEZORVIKIMPL::SynchroBeginExtraction(const GUID& site, int16_t count, const uint16_t* files) {
  OpenEngine();
  // Checked before any site or subscription is written.
  if (count < 0 || (count > 0 && !files)) Raise(ZorvikCore::kErrUnavailable);
  // Compared byte by byte with the requested site. When they are equal, the database is extracting
  // for itself, and no site or subscription is written.
  const GUID own = GetGUID();
  if (std::memcmp(own.bytes, site.bytes, sizeof own.bytes) != 0) {
    SetSite(site, "");
    // With files 3 and 7, this subscribes the site to 3 and then to 7, each with -1 as its last
    // replication. Each call has its own bracket, and the extraction begins only after all of them
    // succeeded.
    for (int16_t i = 0; i < count; ++i) SetAbonnement(files[i], site, -1);
  }
  Call(opcode::kOpSynchroBeginExtraction, [&](CZORVIK& e) {
    // Converted again here because the engine takes its own GUID type by address; the local lives
    // until the call returns.
    const ZorvikCore::GUID key = EngineGuid(site);
    e.SynchroBeginExtraction(&key, count, files);
  });
}

void CDATABASEZORVIKIMPL::SynchroBeginIntegration(const GUID& site) {
  OpenEngine();
  // Unlike an extraction, this writes the site without comparing it with the database's own GUID.
  // A failure here raises before the integration begins.
  SetSite(site, "");
  Call(opcode::kOpSynchroBeginIntegration, [&](CZORVIK& e) {
    const ZorvikCore::GUID key = EngineGuid(site);
    e.SynchroBeginIntegration(&key);
  });
}

void CDATABASEZORVIKIMPL::GetUserDesc(int16_t user, USERDESC* out) const {
  OpenEngine();
  // The C API does the work under the handle, and a status other than 0 is raised, so returning
  // normally means success.
  RaiseUnlessOk(ZV_GetUserDesc(handle_, user, out));
}

void CDATABASEZORVIKIMPL::GetFileLockDesc(int16_t file, FILELOCKDESC* out) const {
  OpenEngine();
  RaiseUnlessOk(ZV_GetFileLockDesc(handle_, file, out));
}
