#include "descriptions/ztid.h"

#include "descriptions/desc_errors.h"
#include "descriptions/desc_versions.h"
#include "descriptions/ztds_layout.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

namespace ZorvikDesc {

std::optional<uint16_t> MapIdentifier(std::span<const uint8_t> ztid, uint32_t version, uint16_t kind,
                                      uint16_t number) {
  namespace Id = ZtidLayout;
  if (!IsDescFormatValid(ztid, version)) Raise(kErrDescFormat);
  // Only the newer stamp puts the count after it; a map under the old stamp
  // is read from byte 0, where the count is the stamp's low half.
  const bool counted_after_stamp = HasStampedForm(version) && LoadU32LE(ztid.data()) == kDescStampIds;
  const size_t count_at = counted_after_stamp ? kDescStampSize : 0;
  if (ztid.size() < count_at + Id::kCountSize) Raise(kErrDescFormat);
  const uint16_t count = LoadU16LE(ztid.data() + count_at);
  const size_t first = count_at + Id::kCountSize;
  if (first + size_t{count} * Id::kSize > ztid.size()) Raise(kErrDescFormat);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = ztid.data() + first + size_t{i} * Id::kSize;
    if (LoadU16LE(e + Id::kKind) == kind && LoadU16LE(e + Id::kNumber) == number) return LoadU16LE(e + Id::kOrdinal);
  }
  return std::nullopt;
}

}  // namespace ZorvikDesc
