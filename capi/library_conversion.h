// What the conversions by description see of the library's engine object:
// its stored-platform code, the interface kind the application chose, its
// description source and its file, index and auxiliary-field tables,
// temporary ones included. Reads the engine on every question, so it is
// never out of date.
#pragma once

#include <cstdint>
#include <vector>

#include "descriptions/conversion_host.h"
#include "engine/czvlocal.h"

class LibraryConversionHost : public ZorvikDesc::ConversionHost {
 public:
  static constexpr int16_t kDefaultInterfaceKind = 2;

  explicit LibraryConversionHost(ZorvikCore::ZorvikFile::CZVLOCAL& engine) : engine_(engine) {}

  // 1 to 4; any other kind converts no text or date.
  void SetInterfaceKind(int16_t kind) { interface_kind_ = kind; }
  int16_t InterfaceKind() const { return interface_kind_; }

  ZorvikDesc::ConversionSettings GetConversionSettings() const override;
  ZorvikDesc::DescriptionSource GetDescriptionSource() const override;
  uint32_t GetFileVersion() const override;
  uint16_t GetRecordLen(int16_t file) const override;
  std::vector<int16_t> GetFileIndexes(int16_t file) const override;
  ZorvikCore::INDEXDESC GetIndexDesc(int16_t index) const override;
  std::vector<int16_t> GetTempIndexes() const override;
  std::vector<ZorvikDesc::AuxFieldShape> GetAuxFields(int16_t file) const override;

 private:
  ZorvikCore::ZorvikFile::CZVLOCAL& engine_;
  int16_t interface_kind_ = kDefaultInterfaceKind;
};
