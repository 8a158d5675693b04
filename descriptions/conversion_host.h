// What conversion by description needs of the engine object it works for.
// The library's engine object implements this; the conversions read its
// settings and tables and never keep them.
#pragma once

#include <cstdint>
#include <vector>

#include "descriptions/desc_resources.h"
#include "descriptions/element_ops.h"
#include "engine/descriptors.h"

namespace ZorvikDesc {

// One auxiliary field as the conversions see it.
struct AuxFieldShape {
  uint16_t length = 0;
  int16_t type = 0;
};

class ConversionHost {
 public:
  virtual ~ConversionHost() = default;

  // The stored-platform code and the interface kind.
  virtual ConversionSettings GetConversionSettings() const = 0;
  // Identifier 0: the database was opened without a description.
  virtual DescriptionSource GetDescriptionSource() const = 0;
  // The database's file version (header +0), which gives the description's form.
  virtual uint32_t GetFileVersion() const = 0;

  // Numbers with bit 15 set name temporary files and indexes. Each raises
  // -2426 (files) or -2374 (indexes) for a number it does not know.
  virtual uint16_t GetRecordLen(int16_t file) const = 0;
  // The file's indexes in their order within the file.
  virtual std::vector<int16_t> GetFileIndexes(int16_t file) const = 0;
  virtual ZorvikCore::INDEXDESC GetIndexDesc(int16_t index) const = 0;
  // The temporary indexes in use, in slot order.
  virtual std::vector<int16_t> GetTempIndexes() const = 0;
  // The file's auxiliary fields in table order; none when the database has
  // no auxiliary-field tables or the file is temporary.
  virtual std::vector<AuxFieldShape> GetAuxFields(int16_t file) const = 0;
};

}  // namespace ZorvikDesc
