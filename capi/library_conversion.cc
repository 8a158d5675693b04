/*
 * Answers the description converter's questions by asking the engine at each call and reshaping
 * the replies into the converter's types. Nothing is cached between calls, and the interface kind
 * is the one value that comes from this object.
 */
#include "capi/library_conversion.h"

#include "foundation/byte_order.h"
#include "foundation/table_layouts.h"

using ZorvikCore::CZORVIK;

ZorvikDesc::ConversionSettings LibraryConversionHost::GetConversionSettings() const {
  return {static_cast<int16_t>(engine_.GetPlatform()), interface_kind_};
}

ZorvikDesc::DescriptionSource LibraryConversionHost::GetDescriptionSource() const {
  return {static_cast<ZorvikDesc::DescModule>(engine_.DescriptionModule()), engine_.DescriptionResource()};
}

uint32_t LibraryConversionHost::GetFileVersion() const { return engine_.Header().version; }

uint16_t LibraryConversionHost::GetRecordLen(int16_t file) const { return engine_.GetRecordLen(file); }

std::vector<int16_t> LibraryConversionHost::GetFileIndexes(int16_t file) const {
  std::vector<int16_t> indexes;
  const int16_t count = engine_.GetIndexNb(file);
  // Ranks count from 0: with 3 indexes, ranks 0, 1 and 2 are asked.
  for (int16_t rank = 0; rank < count; ++rank) indexes.push_back(engine_.GetFileIndexNumber(file, rank));
  return indexes;
}

ZorvikCore::INDEXDESC LibraryConversionHost::GetIndexDesc(int16_t index) const {
  // Returned as a copy, so the caller holds no pointer into the engine's table.
  return *engine_.GetIndexDesc(index);
}

std::vector<int16_t> LibraryConversionHost::GetTempIndexes() const { return engine_.TempIndexNumbers(); }

std::vector<ZorvikDesc::AuxFieldShape> LibraryConversionHost::GetAuxFields(int16_t file) const {
  namespace Def = ZorvikCore::AuxDefLayout;
  std::vector<ZorvikDesc::AuxFieldShape> fields;
  // A temporary file gives an empty list, before the number check below.
  if (CZORVIK::IsTempNumber(file)) return fields;
  // Refuses a bad number here, which the loop would otherwise take for a file without fields.
  engine_.CheckFileNumber(file);
  // Field numbers run from 1 without gaps; the first missing one ends them.
  uint8_t def[Def::kSize];
  // def is overwritten on each turn, so length and type are copied out at once. With two fields, n
  // = 0 and 1 answer 0 and n = 2 ends the loop.
  for (int16_t n = 0; engine_.GetAuxDataFStruct(file, n, def) == 0; ++n)
    fields.push_back({LoadU16LE(def + Def::kLength), static_cast<int16_t>(LoadU16LE(def + Def::kType))});
  return fields;
}
