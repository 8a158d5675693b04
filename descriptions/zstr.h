// The string pool of a description ("ZSTR"): zero-terminated strings in the
// OEM character set, each a name, a ";" and a short name (a string without
// ";" is both). Every lookup stays inside the resource.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ZorvikDesc {

// The `n`-th zero-terminated string of `pool`, counting from 0; nullopt when
// the pool has fewer strings (a last string without its zero is none).
std::optional<std::string_view> NthString(std::span<const uint8_t> pool, uint32_t n);

class ZstrPool {
 public:
  // Strings of a stamped version begin after the stamp when the resource
  // starts with one, at byte 0 otherwise.
  ZstrPool(std::span<const uint8_t> bytes, uint32_t version);

  // The string of a reference as the version counts them: byte offsets up
  // to 0x30000, ordinals after. -1 is the empty string; nullopt for a
  // reference that names no string.
  std::optional<std::string_view> Find(int16_t reference) const;
  // The string of an ordinal, whatever the version.
  std::optional<std::string_view> FindOrdinal(int16_t reference) const;

 private:
  std::span<const uint8_t> strings_;
  bool by_offset_;
};

// The part before the first ";" of a pool string, or what follows it.
enum class NamePart { kName, kShortName };

// Name buffers of the query API hold 256 bytes.
inline constexpr size_t kNameBufferSize = 256;

// The part of `s`, converted to ANSI, cut at 255 bytes, with its zero.
void CopyNamePart(std::string_view s, NamePart part, char* out);
// The whole of `s`, converted to ANSI, with its zero.
void CopyOemText(std::string_view s, char* out);
// The whole of `s` as it is, with its zero.
void CopyText(std::string_view s, char* out);

}  // namespace ZorvikDesc
