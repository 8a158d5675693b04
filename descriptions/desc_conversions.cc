/*
 * Converts records, vracs, fields, auxiliary data and keys in place, by building a plan of steps
 * and then applying it to the caller's buffer. The Plan methods take shapes from the description's
 * ZTDS layout or from the engine's own tables through the host, and check them against the buffer
 * as they go. Each Get and Set pair shares one plan and differs only in the direction flag given
 * to ApplyPlan. Record plans of permanent files go through a keyed store, while other plans are
 * built anew on each call.
 */
#include "descriptions/desc_conversions.h"

#include "engine/descriptors.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "platform/resource_module.h"

namespace ZorvikDesc {
namespace {

bool IsTempNumber(int16_t n) { return n < 0; }

// Adds the steps of one field the walk reached at `at`: the field's elements
// must lie inside the buffer, composites included; leaves add their steps.
void PlanVisitedField(Plan& plan, const ConversionSettings& cfg, const ZtdsField& f, uint64_t at,
                      uint32_t length) {
  // Done in 64 bits so that a large length times count cannot wrap and pass. With at 10, length 4
  // and count 3 the field ends at 22: a 20-byte buffer raises, a 24-byte one gets elements at 10,
  // 14 and 18. It also makes the 32-bit cast below lossless.
  if (at + uint64_t{f.length} * f.count > length) Raise(kErrDescFormat);
  if (f.type <= 0) return;
  for (uint32_t i = 0; i < f.count; ++i)
    PlanFieldElement(plan, cfg, f.type, static_cast<uint32_t>(at + uint64_t{i} * f.length), f.length,
                     kErrDescFormat);
}

}  // namespace

// Callers test HasDescription first, since a source with identifier 0 has no layout to find.
ZtdsView DescConverter::LoadLayout() const {
  const DescriptionSource source = host_.GetDescriptionSource();
  return ZtdsView(FindDescResource(source.module, "ZTDS", source.id), host_.GetFileVersion());
}

void DescConverter::PlanType(Plan& plan, const ZtdsView& layout, uint32_t type, uint32_t length) const {
  const ConversionSettings cfg = host_.GetConversionSettings();
  layout.WalkType(type, 0, [&](const ZtdsField& f, uint64_t at) { PlanVisitedField(plan, cfg, f, at, length); });
}

// The walk starts at base, but length is counted from the start of the buffer, so it must cover
// base as well: a 4-byte field at base 100 needs a length of at least 104.
Plan DescConverter::PlanField(const ZtdsView& layout, uint16_t field, uint32_t base, uint32_t length) const {
  const ConversionSettings cfg = host_.GetConversionSettings();
  Plan plan;
  layout.WalkField(field, base, [&](const ZtdsField& f, uint64_t at) { PlanVisitedField(plan, cfg, f, at, length); });
  return plan;
}

Plan DescConverter::PlanRecord(int16_t file) const {
  // Comes before the description test because a temporary file is planned from its keys and needs
  // no description.
  if (IsTempNumber(file)) return PlanRecordKeys(file, 0, true);
  Plan plan;
  if (!HasDescription()) return plan;
  const uint32_t length = host_.GetRecordLen(file);
  const ZtdsView layout = LoadLayout();
  PlanType(plan, layout, layout.FileType(static_cast<uint16_t>(file)), length);
  return plan;
}

Plan DescConverter::PlanVrac(int16_t vrac, uint32_t length) const {
  Plan plan;
  // Without a description the plan is empty, and even a negative vrac number passes without an
  // error.
  if (!HasDescription()) return plan;
  if (vrac < 0) Raise(ZorvikCore::kErrBadVracNumber);
  const ZtdsView layout = LoadLayout();
  PlanType(plan, layout, layout.VracType(static_cast<uint16_t>(vrac)), length);
  return plan;
}

Plan DescConverter::PlanAuxData(int16_t file) const {
  const ConversionSettings cfg = host_.GetConversionSettings();
  Plan plan;
  // Values are packed in table order, so each offset is the sum of the lengths before it: lengths
  // 4, 8 and 2 lie at 0, 4 and 12.
  uint32_t at = 0;
  for (const AuxFieldShape& f : host_.GetAuxFields(file)) {
    PlanAuxField(plan, cfg, f.type, at, f.length, ZorvikCore::kErrBadBlock);
    at += f.length;
  }
  return plan;
}

Plan DescConverter::PlanKey(int16_t index) const {
  const ConversionSettings cfg = host_.GetConversionSettings();
  const ZorvikCore::INDEXDESC desc = host_.GetIndexDesc(index);
  // last_segment is an inclusive position, so 0 means one segment and kMaxSegments itself is
  // already too large.
  if (desc.last_segment < 0 || desc.last_segment >= ZorvikCore::kMaxSegments)
    Raise(ZorvikCore::kErrBadBlock);
  Plan plan;
  uint32_t at = 0;
  for (int s = 0; s <= desc.last_segment; ++s) {
    const ZorvikCore::DEFSSINDEX& seg = desc.segments[s];
    if (at + seg.length > ZorvikCore::kKeyBufferSize) Raise(ZorvikCore::kErrBadBlock);
    // An empty segment must be skipped: its length minus 1u would wrap to a huge last-byte
    // position.
    if (seg.length > 0)
      PlanKeySegment(plan, cfg, seg.type, at, seg.length, seg.length - 1u, seg.length, ZorvikCore::kErrBadBlock);
    at += seg.length;
  }
  return plan;
}

int16_t DescConverter::CvtGetField(const ZtdsView& layout, uint16_t field, uint32_t base, uint8_t* buffer,
                                   uint32_t length) const {
  // The plan is complete before any byte changes, so a field that fails its checks leaves the
  // buffer as it was.
  return ApplyPlan(PlanField(layout, field, base, length), buffer, true);
}

int16_t DescConverter::CvtSetField(const ZtdsView& layout, uint16_t field, uint32_t base, uint8_t* buffer,
                                   uint32_t length) const {
  return ApplyPlan(PlanField(layout, field, base, length), buffer, false);
}

int16_t DescConverter::CvtGetVrac(int16_t vrac, uint8_t* buffer, uint32_t length) const {
  return ApplyPlan(PlanVrac(vrac, length), buffer, true);
}

int16_t DescConverter::CvtSetVrac(int16_t vrac, uint8_t* buffer, uint32_t length) const {
  return ApplyPlan(PlanVrac(vrac, length), buffer, false);
}

int16_t DescConverter::ApplyRecordPlan(int16_t file, uint8_t* record, bool get) const {
  // A temporary file's plan follows the temporary indexes: made each time.
  if (IsTempNumber(file) || !HasDescription()) return ApplyPlan(PlanRecord(file), record, get);
  const DescriptionSource source = host_.GetDescriptionSource();
  const ConversionSettings cfg = host_.GetConversionSettings();
  // The key must hold whatever PlanRecord's result depends on; a new setting that affects the
  // steps belongs here too, or a plan made under the old value could be applied. The direction
  // stays out because both directions use the same plan.
  const RecordPlanKey key{source.module,      source.module ? source.module->Serial() : 0,
                          source.id,          file,
                          host_.GetRecordLen(file), cfg.platform_code,
                          cfg.interface_kind, host_.GetFileVersion()};
  return record_plans_.Apply(key, [&] { return PlanRecord(file); }, record, get);
}

int16_t DescConverter::CvtGetRecord(int16_t file, uint8_t* record) const { return ApplyRecordPlan(file, record, true); }

int16_t DescConverter::CvtSetRecord(int16_t file, uint8_t* record) const { return ApplyRecordPlan(file, record, false); }

int16_t DescConverter::CvtGetAuxData(int16_t file, uint8_t* buffer) const {
  return ApplyPlan(PlanAuxData(file), buffer, true);
}

int16_t DescConverter::CvtSetAuxData(int16_t file, uint8_t* buffer) const {
  return ApplyPlan(PlanAuxData(file), buffer, false);
}

int16_t DescConverter::CvtGetKey(int16_t index, uint8_t* key) const {
  return ApplyPlan(PlanKey(index), key, true);
}

int16_t DescConverter::CvtSetKey(int16_t index, uint8_t* key) const {
  return ApplyPlan(PlanKey(index), key, false);
}

}  // namespace ZorvikDesc
