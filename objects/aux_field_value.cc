/*
 * Judges a field's raw bytes as filled or empty: the type code selects a number to load and
 * compare with zero, a scan of the bytes, or a look at the first character.
 */
#include "objects/aux_field_value.h"

#include <algorithm>
#include <cstring>

#include "foundation/double_cmp.h"

namespace {

// The field's first sizeof(T) bytes; a shorter field reads as zero-filled.
template <class T>
T Load(std::span<const uint8_t> value) {
  T out{};
  // The copy is capped at both sizes, so a longer field is cut and a one-byte 05 loads as 5 on a
  // little-endian host.
  if (!value.empty()) std::memcpy(&out, value.data(), std::min(sizeof out, value.size()));
  return out;
}

bool AnyByteSet(std::span<const uint8_t> value) {
  return std::any_of(value.begin(), value.end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

bool AuxFieldHoldsValue(int16_t type, std::span<const uint8_t> value) {
  switch (type) {
    case 1:
    case 18:
      return Load<int16_t>(value) != 0;
    case 2:
    case 14:
    case 19:
      return Load<int32_t>(value) != 0;
    case 3:
      return Load<uint16_t>(value) != 0;
    case 4:
    case 5:
      return AnyByteSet(value);
    case 6:
      return DoubleCmp(Load<float>(value), 0.0) != 0;
    case 7:
    case 20:
      return DoubleCmp(Load<double>(value), 0.0) != 0;
    case 15:
      // A time: three 16-bit values.
      return AnyByteSet(value.first(std::min<size_t>(6, value.size())));
    case 8:
    case 9:
    case 12:
    case 13:
    case 17:
    case 22:
      return !value.empty() && value[0] != 0;
    default:
      return false;
  }
}
