// The key fields of a record: the fields named by index segments, at their
// offsets in the record. Several indexes, or segments of one index, may name
// the same bytes; each byte is converted once, as the first segment that
// covers it says.
#include <algorithm>
#include <vector>

#include "descriptions/desc_conversions.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikDesc {

// The longest text of a key field inside a record.
constexpr uint32_t kRecordKeyTextMax = 255;

class DescConverter::KeyFieldPlanner {
 public:
  KeyFieldPlanner(const DescConverter& converter, int16_t file)
      : cfg_(converter.host_.GetConversionSettings()),
        length_(converter.host_.GetRecordLen(file)),
        taken_(length_, false) {
    if (file >= 0 && converter.HasDescription()) LoadFieldLengths(converter, file);
  }

  // Takes the bytes of the index's segments without converting them.
  void Claim(const ZorvikCore::INDEXDESC& index) { Walk(index, nullptr); }
  // Plans the segments none of whose bytes an earlier segment took.
  void Add(const ZorvikCore::INDEXDESC& index, Plan& plan) { Walk(index, &plan); }

 private:
  // Text inside a record stops at the end of the field that the
  // description places at its offset; without one, at the record's end.
  void LoadFieldLengths(const DescConverter& converter, int16_t file) {
    std::vector<uint16_t> lengths(length_, 0);
    const auto note = [&](const ZtdsField& f, uint64_t at) {
      if (f.type <= 0) return;
      for (uint64_t i = 0; i < f.count; ++i) {
        const uint64_t pos = at + i * f.length;
        if (pos >= length_) break;
        if (lengths[pos] == 0) lengths[pos] = f.length;
      }
    };
    try {
      const ZtdsView layout = converter.LoadLayout();
      layout.WalkType(layout.FileType(static_cast<uint16_t>(file)), 0, note);
    } catch (const FAILINFO&) {
      // Keys convert without a layout; the record's own conversion reports
      // what is wrong with it.
      return;
    }
    field_lengths_ = std::move(lengths);
  }

  void Walk(const ZorvikCore::INDEXDESC& index, Plan* plan) {
    if (index.last_segment < 0 || index.last_segment >= ZorvikCore::kMaxSegments)
      Raise(ZorvikCore::kErrBadBlock);
    for (int s = 0; s <= index.last_segment; ++s) {
      const ZorvikCore::DEFSSINDEX& seg = index.segments[s];
      const uint32_t at = seg.offset, end = at + seg.length;
      if (end > length_) Raise(ZorvikCore::kErrBadBlock);
      if (seg.length == 0 || std::any_of(taken_.begin() + at, taken_.begin() + end, [](bool t) { return t; }))
        continue;
      std::fill(taken_.begin() + at, taken_.begin() + end, true);
      if (!plan) continue;
      uint32_t room = length_ - at, max = kRecordKeyTextMax;
      if (!field_lengths_.empty() && field_lengths_[at] > 0) {
        room = std::min<uint32_t>(room, field_lengths_[at]);
        max = std::min<uint32_t>(max, field_lengths_[at] - 1u);
      }
      PlanKeySegment(*plan, cfg_, seg.type, at, seg.length, max, room, ZorvikCore::kErrBadBlock);
    }
  }

  ConversionSettings cfg_;
  uint32_t length_;
  std::vector<bool> taken_;
  std::vector<uint16_t> field_lengths_;  // empty: no layout
};

Plan DescConverter::PlanRecordKey(int16_t file, int16_t preceding, const ZorvikCore::INDEXDESC& index,
                                  bool skip) const {
  KeyFieldPlanner planner(*this, file);
  if (skip) {
    const std::vector<int16_t> indexes = host_.GetFileIndexes(file);
    for (size_t i = 0; i < indexes.size() && static_cast<int>(i) < preceding; ++i)
      planner.Claim(host_.GetIndexDesc(indexes[i]));
  }
  Plan plan;
  planner.Add(index, plan);
  return plan;
}

Plan DescConverter::PlanRecordKeys(int16_t file, int16_t index, bool all) const {
  KeyFieldPlanner planner(*this, file);
  Plan plan;
  if (!all) {
    planner.Add(host_.GetIndexDesc(index), plan);
    return plan;
  }
  for (int16_t n : host_.GetFileIndexes(file)) planner.Add(host_.GetIndexDesc(n), plan);
  for (int16_t n : host_.GetTempIndexes()) {
    const ZorvikCore::INDEXDESC desc = host_.GetIndexDesc(n);
    if (desc.file == file) planner.Add(desc, plan);
  }
  return plan;
}

int16_t DescConverter::CvtGetRecordKey(int16_t file, int16_t preceding, const ZorvikCore::INDEXDESC& index,
                                       uint8_t* record, bool skip) const {
  return ApplyPlan(PlanRecordKey(file, preceding, index, skip), record, true);
}

int16_t DescConverter::CvtSetRecordKey(int16_t file, int16_t preceding, const ZorvikCore::INDEXDESC& index,
                                       uint8_t* record, bool skip) const {
  return ApplyPlan(PlanRecordKey(file, preceding, index, skip), record, false);
}

int16_t DescConverter::CvtGetRecordKeys(int16_t file, int16_t index, uint8_t* record, bool all) const {
  if (!all) return ApplyRecordKeysPlan(file, index, record, true);
  return ApplyPlan(PlanRecordKeys(file, index, all), record, true);
}

int16_t DescConverter::CvtSetRecordKeys(int16_t file, int16_t index, uint8_t* record, bool all) const {
  if (!all) return ApplyRecordKeysPlan(file, index, record, false);
  return ApplyPlan(PlanRecordKeys(file, index, all), record, false);
}

}  // namespace ZorvikDesc
