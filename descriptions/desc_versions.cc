/*
 * Answers version questions by narrowing the engine's rules to those of this library, and
 * recognises the stamp that opens newer description resources.
 */
#include "descriptions/desc_versions.h"

#include "descriptions/ztds_layout.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/descriptor_layouts.h"

namespace ZorvikDesc {

bool IsSupportedFileVersion(uint32_t version) {
  return version != ZorvikCore::kFileVersion70000 && ZorvikCore::IsSupportedFileVersion(version);
}

int16_t FileDescSize(uint32_t version) {
  namespace F = ZorvikCore::FileDescLayout;
  // Only the engine's 56 passes through; any other size it gives becomes 72.
  return ZorvikCore::FileDescSize(version) == F::kSize56 ? F::kSize56 : F::kSize72;
}

int16_t IndexDescSize(uint32_t version) { return ZorvikCore::IndexDescSize(version); }

int16_t AuxFieldDefSize(uint32_t version) { return ZorvikCore::AuxFieldDefSize(version); }

bool HasStampedForm(uint32_t version) { return version > ZorvikCore::kFileVersion40000; }

bool IsDescStamp(std::span<const uint8_t> resource) {
  // A resource too short for a stamp counts as unstamped, and the check keeps the load inside the
  // span.
  if (resource.size() < kDescStampSize) return false;
  const uint32_t stamp = LoadU32LE(resource.data());
  return stamp == kDescStampOld || stamp == kDescStampIds;
}

bool IsDescFormatValid(std::span<const uint8_t> resource, uint32_t version) {
  return !HasStampedForm(version) || IsDescStamp(resource);
}

}  // namespace ZorvikDesc
