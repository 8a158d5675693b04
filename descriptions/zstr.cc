/*
 * Finds strings by walking or offsetting into the resource bytes and copies them to caller
 * buffers. The views returned point into the resource, so they last no longer than it does.
 */
#include "descriptions/zstr.h"

#include <algorithm>
#include <cstring>

#include "descriptions/desc_versions.h"
#include "descriptions/ztds_layout.h"
#include "platform/charset.h"

namespace ZorvikDesc {

std::optional<std::string_view> NthString(std::span<const uint8_t> pool, uint32_t n) {
  const char* p = reinterpret_cast<const char*>(pool.data());
  size_t at = 0;
  for (;;) {
    // In "ab", 0, "cd", 0, string 1 is "cd"; asking for string 2 puts `at` at 6, the pool's end,
    // and gives nullopt.
    const void* zero = at < pool.size() ? std::memchr(p + at, 0, pool.size() - at) : nullptr;
    if (!zero) return std::nullopt;
    const size_t end = static_cast<size_t>(static_cast<const char*>(zero) - p);
    if (n == 0) return std::string_view(p + at, end - at);
    --n;
    at = end + 1;
  }
}

ZstrPool::ZstrPool(std::span<const uint8_t> bytes, uint32_t version)
    : strings_(bytes), by_offset_(version <= kLastByteReferenceVersion) {
  // References then count from after the stamp.
  if (HasStampedForm(version) && IsDescStamp(bytes)) strings_ = bytes.subspan(kDescStampSize);
}

std::optional<std::string_view> ZstrPool::Find(int16_t reference) const {
  if (!by_offset_) return FindOrdinal(reference);
  if (reference == -1) return std::string_view();
  if (reference < 0) return std::nullopt;
  // Clamping keeps subspan defined for an offset past the end. An offset inside a string gives its
  // tail.
  return NthString(strings_.subspan(std::min<size_t>(strings_.size(), static_cast<size_t>(reference))), 0);
}

std::optional<std::string_view> ZstrPool::FindOrdinal(int16_t reference) const {
  if (reference == -1) return std::string_view();
  if (reference < 0) return std::nullopt;
  return NthString(strings_, static_cast<uint32_t>(reference));
}

void CopyNamePart(std::string_view s, NamePart part, char* out) {
  const size_t semicolon = s.find(';');
  if (semicolon != std::string_view::npos)
    s = part == NamePart::kName ? s.substr(0, semicolon) : s.substr(semicolon + 1);
  // Cut before conversion, leaving a byte for the zero.
  s = s.substr(0, kNameBufferSize - 1);
  CopyOemText(s, out);
}

void CopyOemText(std::string_view s, char* out) {
  CopyText(s, out);
  // Converts in place, so the copy must come first.
  platform::OemToAnsiBuffer(out, s.size());
}

void CopyText(std::string_view s, char* out) {
  // The empty string of reference -1 has no bytes at all.
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  out[s.size()] = 0;
}

}  // namespace ZorvikDesc
