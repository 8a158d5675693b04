/*
 * Resolves a module and an identifier to the bytes of a resource, with a one-entry cache per
 * thread in front of the module's own search. A handle from a caller goes through CallerModule,
 * which checks it against the open modules before casting it. FindDescResource replaces null by
 * the running program, tries the cache, and searches on a miss.
 */
#include "descriptions/desc_resources.h"

#include <cstring>

#include "foundation/failinfo.h"
#include "platform/last_error.h"

namespace ZorvikDesc {
namespace {

// The last resource this thread found: every record call of the library
// looks up its layout resource again. A module never changes once open.
struct FoundResource {
  DescModule module = nullptr;
  uint64_t serial = 0;
  uint16_t id = 0;
  char type[8] = {};
  std::span<const uint8_t> bytes;

  bool Is(DescModule m, const char* t, uint16_t i) const {
    // The address alone could match a later module opened where a closed one was, so the serial
    // must agree too.
    return module == m && serial == m->Serial() && id == i && std::strncmp(type, t, sizeof type) == 0;
  }
};

thread_local FoundResource last_found;

}  // namespace

DescModule CallerModule(const void* module) {
  if (module && !platform::ResourceModule::IsLive(module)) throw FAILINFO(platform::kErrInvalidHandle);
  return static_cast<DescModule>(module);
}

std::span<const uint8_t> FindDescResource(DescModule module, const char* type, uint16_t id) {
  if (!module) {
    const uint32_t status = platform::ResourceModule::RunningProgram(&module);
    if (status == platform::kErrResourceDataNotFound) Raise(kErrDescMissing);
    if (status != 0) throw FAILINFO(status);
  }
  if (type != nullptr && last_found.Is(module, type, id)) return last_found.bytes;
  std::span<const uint8_t> bytes;
  const uint32_t status = module->Find(platform::ResId::FromAnsi(type), platform::ResId::Number(id), &bytes);
  if (status == platform::kErrResourceDataNotFound || status == platform::kErrResourceTypeNotFound ||
      status == platform::kErrResourceNameNotFound)
    Raise(kErrDescMissing);
  if (status != 0) throw FAILINFO(status);
  // The cached type needs room for its zero: seven characters fit, and a longer type is returned
  // without being cached.
  if (type != nullptr && std::strlen(type) < sizeof last_found.type) {
    last_found = FoundResource{module, module->Serial(), id, {}, bytes};
    std::strcpy(last_found.type, type);
  }
  return bytes;
}

}  // namespace ZorvikDesc
