// The conversion plans of a database's record types, each built once and
// kept with what it was built from: the description module (and its serial,
// so that a module opened at the address of a closed one is another), the
// resource, the record type and length, the stored platform, the interface
// kind and the file version. A plan whose key no longer matches is built
// again, never used.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "descriptions/desc_resources.h"
#include "descriptions/element_ops.h"

namespace ZorvikDesc {

struct RecordPlanKey {
  DescModule module = nullptr;
  uint64_t module_serial = 0;
  uint16_t resource = 0;
  int16_t file = 0;
  uint16_t length = 0;
  int16_t platform_code = 0;
  int16_t interface_kind = 0;
  uint32_t file_version = 0;
  bool operator==(const RecordPlanKey&) const = default;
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
      if (entry.first.file == key.file) {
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
