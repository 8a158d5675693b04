// The database object's slots that answer from the engine object of the
// open database, through the bracket or from its state in memory.
#include <cstring>
#include <span>

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/zv_paths.h"
#include "capi/zv_settings.h"
#include "descriptions/desc_resources.h"
#include "engine/versions.h"
#include "foundation/failinfo.h"
#include "foundation/file_api.h"
#include "objects/database_impl.h"
#include "objects/objects_errors.h"
#include "objects/object_bracket.h"

namespace {

using ZorvikCore::CZORVIK;

// A status of the C API raised; 1 (nothing found) is the answer 0.
int AnswerOf(int16_t status) {
  // Tested before the general check, which would otherwise raise it as an error. Status 0 gives 1,
  // status 1 gives 0, and -2013 is raised.
  if (status == kStatusNotFound) return 0;
  if (status != 0) Raise(status);
  return 1;
}

void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

// The 32-bit word at `offset` of the description's "ZORV" resource, in host
// order as compiled descriptions are; -2001 for a resource too short for it.
uint32_t DescriptionWord(const LibraryEngine& engine, size_t offset) {
  // The result is a view of the resource's bytes, not a copy, so only the one word is taken out of
  // it.
  const std::span<const uint8_t> zorv = ZorvikDesc::FindDescResource(
      static_cast<ZorvikDesc::DescModule>(engine.DescriptionModule()), "ZORV", engine.DescriptionResource());
  uint32_t word = 0;
  // The whole word must fit: offset 48 needs at least 52 bytes, and an empty resource fails even
  // at offset 0.
  if (zorv.size() < offset + sizeof word) Raise(ZorvikDesc::kErrDescFormat);
  // Copied bytewise because the word need not be aligned within the resource.
  std::memcpy(&word, zorv.data() + offset, sizeof word);
  return word;
}

// In bytes from the start of the resource, as DescriptionWord() expects, not in words.
constexpr size_t kDescFileVersionOffset = 48;

}  // namespace

int16_t CDATABASEZORVIKIMPL::GetNbVrac() const {
  // This count comes from the header in memory. MakeChildObjects() uses it as its loop bound, so
  // valid numbers run from 0 to the count less one.
  return RecordedOnly(OpenEngine(), opcode::kOpGetVracNb,
                      [](CZORVIK& e) { return static_cast<int16_t>(e.Header().vrac_count); });
}

int16_t CDATABASEZORVIKIMPL::GetNbFile() const {
  return RecordedOnly(OpenEngine(), opcode::kOpGetRecordNb,
                      [](CZORVIK& e) { return static_cast<int16_t>(e.Header().file_count); });
}

int16_t CDATABASEZORVIKIMPL::GetNbIndex() const {
  return RecordedOnly(OpenEngine(), opcode::kOpGetIndexNb,
                      [](CZORVIK& e) { return static_cast<int16_t>(e.Header().index_count); });
}

void CDATABASEZORVIKIMPL::SetLink(int32_t link, const PATHREF* path) {
  // The returned engine is not needed; the call is there to raise on a closed database before the
  // C API gets a handle of -1.
  OpenEngine();
  // A null path is passed on as a null pointer rather than dereferenced.
  RaiseUnlessOk(ZV_SetBaseLink(handle_, link, path ? path->path : nullptr));
}

int CDATABASEZORVIKIMPL::GetLink(int32_t link, PATHREF* path) const {
  OpenEngine();
  RequireBuffer(path);
  // The path is written straight into the caller's PATHREF. The result is 1 when the link was
  // found and 0 when it was not; other statuses are raised.
  return AnswerOf(ZV_GetBaseLink(handle_, link, path->path));
}

int16_t CDATABASEZORVIKIMPL::GetNbLink() const {
  OpenEngine();
  // Starts at 0 and is returned only after the status has been checked.
  int16_t count = 0;
  RaiseUnlessOk(ZV_GetBaseLinkNb(handle_, &count));
  return count;
}

int CDATABASEZORVIKIMPL::GetLinkInd(int16_t n, int32_t* link, PATHREF* path) const {
  OpenEngine();
  // Both outputs are checked before the C API is called, so a bad argument cannot leave one of
  // them written and the other not.
  RequireBuffer(link);
  RequireBuffer(path);
  return AnswerOf(ZV_GetBaseLinkInd(handle_, n, link, path->path));
}

void CDATABASEZORVIKIMPL::SetCache(int16_t mode) {
  OpenEngine();
  RaiseUnlessOk(ZV_ICache(handle_, mode));
}

void CDATABASEZORVIKIMPL::SetLen(uint32_t bytes) {
  // The lambda captures by reference, which holds because the bracket runs it before this method
  // returns.
  Call(opcode::kOpSetBaseLen, [&](CZORVIK& e) { e.SetBaseLen(bytes); });
}

uint32_t CDATABASEZORVIKIMPL::GetLen() const {
  return Call(opcode::kOpGetBaseLen, [](CZORVIK& e) { return e.GetBaseLen(); });
}

uint32_t CDATABASEZORVIKIMPL::GetFree() const {
  return Call(opcode::kOpGetBaseFree, [](CZORVIK& e) { return e.GetBaseFree(); });
}

void CDATABASEZORVIKIMPL::SetGrowSize(uint32_t bytes) {
  Call(opcode::kOpSetGrowSize, [&](CZORVIK& e) { e.SetGrowSize(bytes); });
}

uint32_t CDATABASEZORVIKIMPL::GetGrowSize() const {
  return Call(opcode::kOpGetGrowSize, [](CZORVIK& e) { return e.GetGrowSize(); });
}

int32_t CDATABASEZORVIKIMPL::GetBaseVers() const {
  // Read from the header without a bracket, so no operation code is involved.
  return static_cast<int32_t>(OpenEngine().Header().version);
}

int32_t CDATABASEZORVIKIMPL::GetBaseResVers() const {
  return static_cast<int32_t>(DescriptionWord(AsLibraryEngine(OpenEngine()), 0));
}

int32_t CDATABASEZORVIKIMPL::GetFileVers() const {
  // Open compares this number with GetFileResVers() and makes the child objects only when the two
  // are equal.
  return static_cast<int32_t>(OpenEngine().Header().description_version);
}

int32_t CDATABASEZORVIKIMPL::GetFileResVers() const {
  const LibraryEngine& engine = AsLibraryEngine(OpenEngine());
  if (DescriptionWord(engine, 0) == ZorvikCore::kFileVersion20003) return 0;
  return static_cast<int32_t>(DescriptionWord(engine, kDescFileVersionOffset));
}

int32_t CDATABASEZORVIKIMPL::GetCreator() const {
  return static_cast<int32_t>(OpenEngine().Header().creator);
}

int32_t CDATABASEZORVIKIMPL::GetType() const { return static_cast<int32_t>(OpenEngine().Header().file_type); }

int16_t CDATABASEZORVIKIMPL::GetMode() const { return OpenEngine().GetBaseMode(); }

int16_t CDATABASEZORVIKIMPL::GetCreatMode() const { return OpenEngine().GetStoredOpenMode(); }

void CDATABASEZORVIKIMPL::GetName(char* name) const {
  const CZORVIK& engine = OpenEngine();
  RequireBuffer(name);
  // No size is passed along, so the caller's buffer must have room for the file name.
  FileGetName(engine.GetBasePath().path, name);
}

void CDATABASEZORVIKIMPL::GetFullName(PATHREF* path) const {
  const CZORVIK& engine = OpenEngine();
  RequireBuffer(path);
  // The copy below takes the whole array, so the build must fail if the two path types ever differ
  // in size.
  static_assert(sizeof path->path == sizeof engine.GetBasePath().path);
  std::memcpy(path->path, engine.GetBasePath().path, sizeof path->path);
}

int16_t CDATABASEZORVIKIMPL::GetResId() const {
  return static_cast<int16_t>(AsLibraryEngine(OpenEngine()).DescriptionResource());
}

HINSTANCE CDATABASEZORVIKIMPL::GetInstance() const {
  return AsLibraryEngine(OpenEngine()).DescriptionModule();
}

int16_t CDATABASEZORVIKIMPL::GetAcces() const {
  // The answer is fixed, but a closed database still raises instead of giving it.
  OpenEngine();
  return 1;
}

void CDATABASEZORVIKIMPL::SetInterface(int16_t kind) {
  // The setting lives in the engine's conversions, not in this object, and GetInterface() reads it
  // back from there.
  AsLibraryEngine(OpenEngine()).Conversions().SetInterfaceKind(kind);
}

int16_t CDATABASEZORVIKIMPL::GetInterface() const {
  return AsLibraryEngine(OpenEngine()).Conversions().InterfaceKind();
}

void CDATABASEZORVIKIMPL::Replicate() {
  Call(opcode::kOpBaseReplicate, [](CZORVIK& e) { e.BaseReplicate(); });
}

int32_t CDATABASEZORVIKIMPL::GetReplication() const {
  return Call(opcode::kOpGetBaseReplication,
              [](CZORVIK& e) { return static_cast<int32_t>(e.GetBaseReplication()); });
}

void CDATABASEZORVIKIMPL::SetReplication(int32_t replication) {
  Call(opcode::kOpSetBaseReplication,
       [&](CZORVIK& e) { e.SetBaseReplication(static_cast<uint32_t>(replication)); });
}
