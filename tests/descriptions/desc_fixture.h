// What the description tests share: a stand-in for the engine object that
// the conversions work for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "descriptions/conversion_host.h"
#include "tools/builders/description_module.h"

namespace desctest {

class FakeHost : public ZorvikDesc::ConversionHost {
 public:
  struct FileInfo {
    uint16_t record_length = 0;
    std::vector<int16_t> indexes;
    std::vector<ZorvikDesc::AuxFieldShape> aux;
  };

  // The files and indexes of a built description; its auxiliary fields all
  // belong to file 0.
  static FakeHost FromDescription(const descbuild::Description& d, ZorvikDesc::DescriptionSource source);

  ZorvikDesc::ConversionSettings GetConversionSettings() const override { return settings; }
  ZorvikDesc::DescriptionSource GetDescriptionSource() const override { return source; }
  uint32_t GetFileVersion() const override { return version; }
  uint16_t GetRecordLen(int16_t file) const override;
  std::vector<int16_t> GetFileIndexes(int16_t file) const override;
  ZorvikCore::INDEXDESC GetIndexDesc(int16_t index) const override;
  std::vector<int16_t> GetTempIndexes() const override { return temp_indexes; }
  std::vector<ZorvikDesc::AuxFieldShape> GetAuxFields(int16_t file) const override;

  ZorvikDesc::ConversionSettings settings;
  ZorvikDesc::DescriptionSource source;
  uint32_t version = 0x60000;
  std::map<int16_t, FileInfo> files;
  std::map<int16_t, ZorvikCore::INDEXDESC> indexes;
  std::vector<int16_t> temp_indexes;
};

ZorvikCore::INDEXDESC MakeIndex(int16_t file, const std::vector<descbuild::Segment>& segments);

// A module holding the {type, bytes} resources of identifier `id`, read into
// memory; the file it was written to is gone.
std::unique_ptr<platform::ResourceModule> TempModule(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items, uint16_t id);

// The status of a body that raises.
template <class Body>
short StatusOf(Body&& body);

}  // namespace desctest

#include "foundation/guarded.h"

template <class Body>
short desctest::StatusOf(Body&& body) {
  return GuardedStatus([&] { body(); });
}
