#include "descriptions/desc_resources.h"

#include "foundation/failinfo.h"

namespace ZorvikDesc {

std::span<const uint8_t> FindDescResource(DescModule module, const char* type, uint16_t id) {
  if (!module) {
    const uint32_t status = platform::ResourceModule::RunningProgram(&module);
    if (status == platform::kErrResourceDataNotFound) Fail(kErrDescMissing, kErrDescMissing);
    if (status != 0) throw FAILINFO(status);
  }
  std::span<const uint8_t> bytes;
  const uint32_t status = module->Find(platform::ResId::FromAnsi(type), platform::ResId::Number(id), &bytes);
  if (status == platform::kErrResourceDataNotFound || status == platform::kErrResourceTypeNotFound ||
      status == platform::kErrResourceNameNotFound)
    Fail(kErrDescMissing, kErrDescMissing);
  if (status != 0) throw FAILINFO(status);
  return bytes;
}

}  // namespace ZorvikDesc
