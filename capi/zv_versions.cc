/*
 * Reports the library's two fixed version numbers and reads versions out of the description
 * resources of a module. The resource functions share VersionAnswer, which clears the output,
 * checks the pointer and stores the word only if ZorvWord could read it. No open database is
 * involved.
 */
#include "capi/zv_versions.h"

#include "descriptions/desc_resources.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "foundation/header_layout.h"

namespace {

constexpr int32_t kLibraryVersion = 0x60000;
constexpr int32_t kNewestInterface = 0x30001;
// Descriptions of this version keep no version of their own at 48.
constexpr uint32_t kVersionWithoutOwnVersion = 0x20003;

// The description's 32-bit word at `at`, in the resource's own (host) order.
uint32_t ZorvWord(void* module, uint16_t id, size_t at) {
  const auto zorv = ZorvikDesc::FindDescResource(ZorvikDesc::CallerModule(module), "ZORV", id);
  // The resource must hold the whole word before it is loaded: the word at 48 needs at least 52
  // bytes.
  if (zorv.size() < at + 4) Raise(ZorvikDesc::kErrDescFormat);
  return LoadU32LE(zorv.data() + at);
}

template <class Body>
int16_t VersionAnswer(int32_t* version, Body&& body) {
  if (version) *version = 0;
  return GuardedStatus([&] {
    FailNull(version);
    *version = static_cast<int32_t>(body());
  });
}

}  // namespace

extern "C" {

ZV_EXPORT int32_t ZV_GetVers(void) { return kLibraryVersion; }

ZV_EXPORT int32_t ZV_GetVersInterface(void) { return kNewestInterface; }

ZV_EXPORT int16_t ZV_GetBaseResVers(void* module, uint16_t resourceId, int32_t* version) {
  return VersionAnswer(version, [&] { return ZorvWord(module, resourceId, ZorvikCore::HeaderLayout::kVersion); });
}

ZV_EXPORT int16_t ZV_GetFileResVers(void* module, uint16_t resourceId, int32_t* version) {
  return VersionAnswer(version, [&]() -> uint32_t {
    // The file version is read first because it decides whether the second word exists. A
    // description of 0x20003 answers 0 with success, and its word at 48 is never touched.
    if (ZorvWord(module, resourceId, ZorvikCore::HeaderLayout::kVersion) == kVersionWithoutOwnVersion) return 0;
    return ZorvWord(module, resourceId, ZorvikCore::HeaderLayout::kDescriptionVersion);
  });
}

}  // extern "C"
