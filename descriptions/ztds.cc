/*
 * Reads typed entries out of a resource made of six tables, whose start offsets the constructor
 * checks once and keeps. Each accessor then goes through Entry, which checks the bounds of that
 * entry before any field is loaded; the view holds no copy of the bytes, so they must outlive it.
 */
#include "descriptions/ztds.h"

#include "descriptions/desc_resources.h"
#include "descriptions/desc_versions.h"
#include "descriptions/ztds_layout.h"
#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

namespace ZorvikDesc {
namespace {

namespace Head = ZtdsHeadLayout;
namespace B = ZtdsBaseLayout;
namespace F = ZtdsFieldLayout;
namespace T = ZtdsTypeLayout;

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(LoadU16LE(p)); }

}  // namespace

// Callers carry on without a return after this, so it must never come back.
void ZtdsView::Refuse() { Raise(kErrDescFormat); }

ZtdsView::ZtdsView(std::span<const uint8_t> bytes, uint32_t version) : bytes_(bytes), version_(version) {
  // Up to 0x30003 six 16-bit offsets; then six 32-bit ones, after a stamp
  // from 0x50000 on.
  const uint32_t size = Head::OffsetSize(version);
  const bool wide = size == Head::kWideOffset;
  const bool stamped = HasStampedForm(version);
  const uint32_t start = stamped ? Head::kStampSize : 0;
  // The length test comes first, since the loop below reads every offset unchecked: 12 bytes for
  // the narrow plain form.
  if (bytes.size() < start + kTableCount * size || !IsDescFormatValid(bytes, version)) Refuse();
  for (int t = 0; t < kTableCount; ++t) {
    const uint8_t* p = bytes.data() + start + t * size;
    const int64_t offset = wide ? int64_t{LoadU32LE(p)} : int64_t{I16(p)};
    // An offset equal to the size is accepted as an empty table at the end. Narrow offsets are
    // signed, so 0x8000 and above are refused as negative.
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes.size()) Refuse();
    offsets_[t] = static_cast<uint32_t>(offset);
  }
}

// Bounds the entry by the resource, not by its table; Holds answers the latter.
const uint8_t* ZtdsView::Entry(Table table, uint32_t ordinal, uint32_t size) const {
  const uint64_t at = uint64_t{offsets_[table]} + uint64_t{ordinal} * size;
  if (at + size > bytes_.size()) Refuse();
  return bytes_.data() + at;
}

bool ZtdsView::Holds(Table table, uint32_t ordinal, uint32_t size) const {
  uint64_t end = bytes_.size();
  for (int t = 0; t < kTableCount; ++t) {
    // Of tables sharing an offset, only the last can hold entries. For a table at 100 with the
    // next at 140 and 10-byte entries, ordinal 3 is held and 4 is not.
    const bool after = offsets_[t] > offsets_[table] || (offsets_[t] == offsets_[table] && t > table);
    if (t != table && after && offsets_[t] < end) end = offsets_[t];
  }
  return uint64_t{offsets_[table]} + (uint64_t{ordinal} + 1) * size <= end;
}

ZtdsBase ZtdsView::Base() const {
  const uint8_t* p = Entry(kBase, 0, B::kSize);
  return {LoadU32LE(p + B::kType), I16(p + B::kName), LoadU16LE(p + B::kFileCount), LoadU16LE(p + B::kVracCount)};
}

ZtdsField ZtdsView::Field(uint32_t ordinal) const {
  const uint8_t* p = Entry(kFields, ordinal, F::kSize);
  return {I16(p + F::kName), LoadU16LE(p + F::kOffset), LoadU16LE(p + F::kLength), LoadU16LE(p + F::kCount),
          I16(p + F::kType)};
}

ZtdsType ZtdsView::Type(uint32_t ordinal) const {
  const uint8_t* p = Entry(kTypes, ordinal, T::kSize);
  return {I16(p + T::kName), LoadU16LE(p + T::kValue), LoadU16LE(p + T::kFieldCount), LoadU16LE(p + T::kFirstField)};
}

int16_t ZtdsView::IndexName(uint32_t ordinal) const { return I16(Entry(kIndexes, ordinal, kZtdsOrdinalSize)); }

uint16_t ZtdsView::FileType(uint32_t file) const {
  // Entry alone would let a number past the count read into the next table.
  if (file >= Base().file_count) Raise(ZorvikCore::kErrBadFileNumber);
  return LoadU16LE(Entry(kFiles, file, kZtdsOrdinalSize));
}

uint16_t ZtdsView::VracType(uint32_t vrac) const {
  if (vrac >= Base().vrac_count) Raise(ZorvikCore::kErrBadVracNumber);
  return LoadU16LE(Entry(kVracs, vrac, kZtdsOrdinalSize));
}

}  // namespace ZorvikDesc
