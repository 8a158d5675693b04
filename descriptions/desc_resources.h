// Where an application's compiled description lives: a resource module (null
// for the running program) and the numeric identifier that all resources of
// the description share.
#pragma once

#include <cstdint>
#include <span>

#include "descriptions/desc_errors.h"
#include "platform/resource_module.h"

namespace ZorvikDesc {

using DescModule = const platform::ResourceModule*;

struct DescriptionSource {
  DescModule module = nullptr;
  uint16_t id = 0;  // 0: no description
};

// A module handle as a caller gives it: null (the running program) or a
// module open now; anything else raises -3006 before it is read.
DescModule CallerModule(const void* module);

// The bytes of the resource of `type` ("ZORV", "ZTDS", ...) and identifier
// `id`, valid while the module lives. A missing resource raises -2000; a
// module that cannot be read raises its system error.
std::span<const uint8_t> FindDescResource(DescModule module, const char* type, uint16_t id);

}  // namespace ZorvikDesc
