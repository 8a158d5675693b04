// The conversion plans of a database's record types and of the key fields
// of its indexes, each built once and kept with what it was built from: the
// description module (and its serial, so that a module opened at the address
// of a closed one is another), the resource, the record type and length, the
// index and its descriptor, the stored platform, the interface kind and the
// file version. A plan whose key no longer matches is built again, never
// used.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "descriptions/desc_resources.h"
#include "descriptions/element_ops.h"
#include "engine/descriptors.h"

namespace ZorvikDesc {

struct RecordPlanKey {
  static constexpr int16_t kWholeRecord = -1;
  DescModule module = nullptr;
  uint64_t module_serial = 0;
  uint16_t resource = 0;
  int16_t file = 0;
  uint16_t length = 0;
  int16_t platform_code = 0;
  int16_t interface_kind = 0;
  uint32_t file_version = 0;
  // The index whose key fields the plan converts, or the whole record
  // (whose key leaves `index_desc` as it is made).
  int16_t index = kWholeRecord;
  ZorvikCore::INDEXDESC index_desc{};
  bool operator==(const RecordPlanKey& o) const {
    return module == o.module && module_serial == o.module_serial && resource == o.resource && file == o.file &&
           length == o.length && platform_code == o.platform_code && interface_kind == o.interface_kind &&
           file_version == o.file_version && index == o.index &&
           (index == kWholeRecord || SameIndex(index_desc, o.index_desc));
  }
  // A key plan reads the segments up to the last one alone.
  static bool SameIndex(const ZorvikCore::INDEXDESC& a, const ZorvikCore::INDEXDESC& b) {
    if (a.file != b.file || a.last_segment != b.last_segment || a.flags != b.flags) return false;
    const size_t used = a.last_segment >= 0 && static_cast<size_t>(a.last_segment) < a.segments.size()
                            ? static_cast<size_t>(a.last_segment) + 1
                            : a.segments.size();
    for (size_t i = 0; i < used; ++i)
      if (a.segments[i].offset != b.segments[i].offset || a.segments[i].length != b.segments[i].length ||
          a.segments[i].type != b.segments[i].type)
        return false;
    return true;
  }
};

class RecordPlans {
 public:
  RecordPlans() = default;
  // A copy keeps plans of its own.
  RecordPlans(const RecordPlans&) {}
  RecordPlans& operator=(const RecordPlans&) { return *this; }

  // Applies the plan kept under `key`, or the one `build` makes, which is
  // then kept in place of the file's stale one.
  template <class Build>
  int16_t Apply(const RecordPlanKey& key, Build&& build, uint8_t* buffer, bool get) {
    std::lock_guard lock(mutex_);
    return ApplyPlan(Find(key, build), buffer, get);
  }

 private:
  template <class Build>
  const Plan& Find(const RecordPlanKey& key, Build& build) {
    for (const auto& [kept, plan] : plans_)
      if (kept == key) return plan;
    for (auto& entry : plans_)
      if (entry.first.file == key.file && entry.first.index == key.index) {
        entry.second = build();
        entry.first = key;
        return entry.second;
      }
    Plan plan = build();
    plans_.emplace_back(key, std::move(plan));
    return plans_.back().second;
  }

  std::mutex mutex_;
  std::vector<std::pair<RecordPlanKey, Plan>> plans_;
};

}  // namespace ZorvikDesc
