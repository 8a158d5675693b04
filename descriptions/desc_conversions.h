// Conversion of records, vracs, keys and auxiliary data between the stored
// form and the application's form, by description. Each Get converts a
// buffer in place from stored to host form and its Set twin back; Set is the
// exact inverse of Get. Records and vracs follow the field layout of the
// description's ZTDS resource, keys the index's segments, auxiliary data the
// file's auxiliary fields. Every operation plans all of its steps first and
// checks them against the buffer, so a layout that does not fit changes no
// byte. Each returns 0 and raises its failures.
#pragma once

#include <cstdint>

#include "descriptions/conversion_host.h"
#include "descriptions/record_plans.h"
#include "descriptions/ztds.h"

namespace ZorvikDesc {

class DescConverter {
 public:
  explicit DescConverter(const ConversionHost& host) : host_(host) {}

  // One field of the layout (its members too, when a composite) at its own
  // offset from `base`, in a buffer of `length` bytes.
  int16_t CvtGetField(const ZtdsView& layout, uint16_t field, uint32_t base, uint8_t* buffer, uint32_t length) const;
  int16_t CvtSetField(const ZtdsView& layout, uint16_t field, uint32_t base, uint8_t* buffer, uint32_t length) const;

  // Every field of the vrac's type; `length` is the vrac's. Nothing without
  // a description.
  int16_t CvtGetVrac(int16_t vrac, uint8_t* buffer, uint32_t length) const;
  int16_t CvtSetVrac(int16_t vrac, uint8_t* buffer, uint32_t length) const;

  // Every field of the file's type; a temporary file's key fields instead.
  // Nothing for a permanent file without a description. A permanent file's
  // plan is kept (RecordPlans) while what it was built from holds.
  int16_t CvtGetRecord(int16_t file, uint8_t* record) const;
  int16_t CvtSetRecord(int16_t file, uint8_t* record) const;

  // The file's auxiliary fields, one after the other.
  int16_t CvtGetAuxData(int16_t file, uint8_t* buffer) const;
  int16_t CvtSetAuxData(int16_t file, uint8_t* buffer) const;

  // A key of the index: its segments packed one after the other.
  int16_t CvtGetKey(int16_t index, uint8_t* key) const;
  int16_t CvtSetKey(int16_t index, uint8_t* key) const;

  // The record's fields named by the index's segments. With `skip`, bytes
  // that a segment of the file's first `preceding` indexes covers are left
  // to those.
  int16_t CvtGetRecordKey(int16_t file, int16_t preceding, const ZorvikCore::INDEXDESC& index, uint8_t* record,
                          bool skip) const;
  int16_t CvtSetRecordKey(int16_t file, int16_t preceding, const ZorvikCore::INDEXDESC& index, uint8_t* record,
                          bool skip) const;

  // The key fields of one index, or with `all` of every index of the file
  // and every temporary index over it. Every byte range is converted once:
  // the first segment that covers a byte decides its type.
  int16_t CvtGetRecordKeys(int16_t file, int16_t index, uint8_t* record, bool all) const;
  int16_t CvtSetRecordKeys(int16_t file, int16_t index, uint8_t* record, bool all) const;

  // The plans behind the operations above.
  Plan PlanField(const ZtdsView& layout, uint16_t field, uint32_t base, uint32_t length) const;
  Plan PlanRecord(int16_t file) const;
  Plan PlanVrac(int16_t vrac, uint32_t length) const;
  Plan PlanAuxData(int16_t file) const;
  Plan PlanKey(int16_t index) const;
  Plan PlanRecordKey(int16_t file, int16_t preceding, const ZorvikCore::INDEXDESC& index, bool skip) const;
  Plan PlanRecordKeys(int16_t file, int16_t index, bool all) const;

 private:
  class KeyFieldPlanner;

  bool HasDescription() const { return host_.GetDescriptionSource().id != 0; }
  ZtdsView LoadLayout() const;
  int16_t ApplyRecordPlan(int16_t file, uint8_t* record, bool get) const;
  void PlanType(Plan& plan, const ZtdsView& layout, uint32_t type, uint32_t length) const;

  const ConversionHost& host_;
  mutable RecordPlans record_plans_;
};

}  // namespace ZorvikDesc
