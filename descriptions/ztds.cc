#include "descriptions/ztds.h"

#include "descriptions/desc_resources.h"
#include "descriptions/desc_versions.h"
#include "engine/engine_errors.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

namespace ZorvikDesc {
namespace {

constexpr uint32_t kBaseSize = 12;
constexpr uint32_t kFieldSize = 12;
constexpr uint32_t kTypeSize = 8;
constexpr uint32_t kOrdinalSize = 2;

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(LoadU16LE(p)); }

}  // namespace

void ZtdsView::Refuse() { Raise(kErrDescFormat); }

ZtdsView::ZtdsView(std::span<const uint8_t> bytes, uint32_t version) : bytes_(bytes), version_(version) {
  // Up to 0x30003 six 16-bit offsets; then six 32-bit ones, after a stamp
  // from 0x50000 on.
  const bool wide = version >= ZorvikCore::kFileVersion30004;
  const bool stamped = HasStampedForm(version);
  const uint32_t start = stamped ? 4 : 0;
  const uint32_t size = wide ? 4 : 2;
  if (bytes.size() < start + kTableCount * size) Refuse();
  if (stamped) {
    const uint32_t stamp = LoadU32LE(bytes.data());
    if (stamp != kDescStampOld && stamp != kDescStampIds) Refuse();
  }
  for (int t = 0; t < kTableCount; ++t) {
    const uint8_t* p = bytes.data() + start + t * size;
    const int64_t offset = wide ? int64_t{LoadU32LE(p)} : int64_t{I16(p)};
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes.size()) Refuse();
    offsets_[t] = static_cast<uint32_t>(offset);
  }
}

const uint8_t* ZtdsView::Entry(Table table, uint32_t ordinal, uint32_t size) const {
  const uint64_t at = uint64_t{offsets_[table]} + uint64_t{ordinal} * size;
  if (at + size > bytes_.size()) Refuse();
  return bytes_.data() + at;
}

ZtdsBase ZtdsView::Base() const {
  const uint8_t* p = Entry(kBase, 0, kBaseSize);
  return {LoadU32LE(p + 2), I16(p + 6), LoadU16LE(p + 8), LoadU16LE(p + 10)};
}

ZtdsField ZtdsView::Field(uint32_t ordinal) const {
  const uint8_t* p = Entry(kFields, ordinal, kFieldSize);
  return {I16(p), LoadU16LE(p + 2), LoadU16LE(p + 4), LoadU16LE(p + 6), I16(p + 8)};
}

ZtdsType ZtdsView::Type(uint32_t ordinal) const {
  const uint8_t* p = Entry(kTypes, ordinal, kTypeSize);
  return {I16(p), LoadU16LE(p + 2), LoadU16LE(p + 4), LoadU16LE(p + 6)};
}

int16_t ZtdsView::IndexName(uint32_t ordinal) const { return I16(Entry(kIndexes, ordinal, kOrdinalSize)); }

uint16_t ZtdsView::FileType(uint32_t file) const {
  if (file >= Base().file_count) Raise(ZorvikCore::kErrBadFileNumber);
  return LoadU16LE(Entry(kFiles, file, kOrdinalSize));
}

uint16_t ZtdsView::VracType(uint32_t vrac) const {
  if (vrac >= Base().vrac_count) Raise(ZorvikCore::kErrBadVracNumber);
  return LoadU16LE(Entry(kVracs, vrac, kOrdinalSize));
}

}  // namespace ZorvikDesc
