/*
 * Checks a version resource from the outside in, sizes first, then key, then signature, and only
 * then copies the two halves of the file version. The Le16 and Le32 readers check no bounds; they
 * rely on the size test that ReadFileVersion makes first.
 */
#include "foundation/version_resource.h"

namespace zvfile {
namespace {

constexpr char16_t kKey[] = u"VS_VERSION_INFO";
constexpr size_t kKeyOffset = 6;                           // after length, value length, type
// 6 bytes plus 16 units of 2 bytes make 38, padded to 40.
constexpr size_t kValueOffset = 40;                        // the key and its zero, padded to 4
constexpr size_t kFixedInfoSize = 52;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

}  // namespace

bool ReadFileVersion(std::span<const uint8_t> resource, FileVersion* out) {
  if (resource.size() < kValueOffset + kFixedInfoSize) return false;
  const size_t length = Le16(resource, 0);
  // The block's own length may be less than the resource, which allows trailing bytes, but not
  // more.
  if (length < kValueOffset + kFixedInfoSize || length > resource.size()) return false;
  if (Le16(resource, 2) < kFixedInfoSize) return false;
  // std::size counts the closing zero, so a longer key that merely starts the same is refused.
  for (size_t i = 0; i < std::size(kKey); ++i) {
    if (Le16(resource, kKeyOffset + 2 * i) != kKey[i]) return false;
  }
  if (Le32(resource, kValueOffset) != kFixedInfoSignature) return false;
  out->high = Le32(resource, kValueOffset + 8);
  out->low = Le32(resource, kValueOffset + 12);
  return true;
}

}  // namespace zvfile
