// The record layouts of a description ("ZTDS"): a base entry, a table of
// field entries, the type of each file and vrac, the types (runs of
// consecutive fields) and the index names. Integers are in host order. The
// header holds the offsets of the six tables, in one of three forms by
// version. Every entry is checked to lie inside the resource before it is
// read.
#pragma once

#include <cstdint>
#include <span>

#include "descriptions/ztds_layout.h"

namespace ZorvikDesc {


struct ZtdsBase {
  uint32_t type = 0;   // as stored; handed out byte-reversed
  int16_t name = -1;   // string reference
  uint16_t file_count = 0;
  uint16_t vrac_count = 0;
};

// Field types of 0 and below are composites: each element is made of the
// fields of type entry -type.
struct ZtdsField {
  int16_t name = -1;
  uint16_t offset = 0;  // in the record, or in the enclosing element
  uint16_t length = 0;  // of one element
  uint16_t count = 0;   // of elements
  int16_t type = 0;
};

struct ZtdsType {
  int16_t name = -1;
  uint16_t value = 0;  // carried for the query API
  uint16_t field_count = 0;
  uint16_t first_field = 0;
};

inline constexpr int kMaxCompositeDepth = 16;

class ZtdsView {
 public:
  // The resource read as description version `version` lays it out; -2001
  // when it does not fit (a short header, a wrong stamp, a table offset
  // outside the resource).
  ZtdsView(std::span<const uint8_t> bytes, uint32_t version);

  uint32_t Version() const { return version_; }
  ZtdsBase Base() const;
  // -2001 for an entry outside the resource.
  ZtdsField Field(uint32_t ordinal) const;
  ZtdsType Type(uint32_t ordinal) const;
  int16_t IndexName(uint32_t ordinal) const;
  // The type ordinal of a file or vrac: -2426 (-2376) when the ordinal is not
  // below the base entry's count.
  uint16_t FileType(uint32_t file) const;
  uint16_t VracType(uint32_t vrac) const;

  // Whether the field, type or index-name table holds that ordinal. The
  // resource gives no counts for them: a table ends where the nearest table
  // after it begins (of two at one offset, the first in the head is empty),
  // or at the resource's end.
  bool HasField(uint32_t ordinal) const { return Holds(kFields, ordinal, ZtdsFieldLayout::kSize); }
  bool HasType(uint32_t ordinal) const { return Holds(kTypes, ordinal, ZtdsTypeLayout::kSize); }
  bool HasIndexName(uint32_t ordinal) const { return Holds(kIndexes, ordinal, kZtdsOrdinalSize); }

  // Calls visit(field, position) for every field of the type, composites
  // included (before their members), where position is the field's byte
  // offset from the start of the buffer, `base` being the type's. Composite
  // members are visited once per element. Composites nested more than 16
  // deep, a composite that contains itself, or a layout with more fields
  // than any buffer can hold is -2001.
  template <class Visit>
  void WalkType(uint32_t type, uint64_t base, Visit&& visit) const {
    uint32_t path[kMaxCompositeDepth + 1];
    uint64_t budget = kWalkBudget;
    Walk(type, base, 0, path, budget, visit);
  }
  // The same for one field entry, placed at its own offset from `base`.
  template <class Visit>
  void WalkField(uint32_t ordinal, uint64_t base, Visit&& visit) const {
    uint32_t path[kMaxCompositeDepth + 1];
    path[0] = kNoType;
    uint64_t budget = kWalkBudget;
    const ZtdsField f = Field(ordinal);
    WalkOne(f, base + f.offset, 1, path, budget, visit);
  }

 private:
  static constexpr uint64_t kWalkBudget = uint64_t{1} << 22;
  static constexpr uint32_t kNoType = 0xFFFFFFFF;

  enum Table { kBase, kFields, kFiles, kVracs, kTypes, kIndexes, kTableCount };
  static_assert(kTableCount == ZtdsHeadLayout::kTableCount);
  const uint8_t* Entry(Table table, uint32_t ordinal, uint32_t size) const;
  bool Holds(Table table, uint32_t ordinal, uint32_t size) const;
  [[noreturn]] static void Refuse();

  // `depth` is the number of composites around the type (0 for the type
  // of a record or vrac); path[0..depth] the types on the way.
  template <class Visit>
  void Walk(uint32_t type, uint64_t base, int depth, uint32_t* path, uint64_t& budget, Visit& visit) const {
    if (depth > kMaxCompositeDepth) Refuse();
    for (int d = 0; d < depth; ++d)
      if (path[d] == type) Refuse();
    path[depth] = type;
    const ZtdsType t = Type(type);
    for (uint32_t k = 0; k < t.field_count; ++k) {
      const ZtdsField f = Field(uint32_t{t.first_field} + k);
      WalkOne(f, base + f.offset, depth + 1, path, budget, visit);
    }
  }

  template <class Visit>
  void WalkOne(const ZtdsField& f, uint64_t at, int depth, uint32_t* path, uint64_t& budget, Visit& visit) const {
    if (budget-- == 0) Refuse();
    visit(f, at);
    if (f.type > 0) return;
    for (uint32_t i = 0; i < f.count; ++i)
      Walk(static_cast<uint32_t>(-f.type), at + uint64_t{i} * f.length, depth, path, budget, visit);
  }

  std::span<const uint8_t> bytes_;
  uint32_t version_;
  uint32_t offsets_[kTableCount] = {};
};

}  // namespace ZorvikDesc
