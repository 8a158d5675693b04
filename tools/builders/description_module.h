// Resource modules holding built descriptions, for tests and benchmarks that
// open a database through a description of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource_module.h"
#include "tools/builders/description_builder.h"

namespace descbuild {

// Writes the resources as a .res file holding ZORV, ZTDS, ZSTR and ZTID of
// identifier `id`, and opens it.
std::unique_ptr<platform::ResourceModule> WriteModule(const std::string& path, const Resources& r, uint16_t id);
// The same from raw resources: {type, bytes} pairs.
std::unique_ptr<platform::ResourceModule> WriteModule(
    const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items, uint16_t id);

}  // namespace descbuild
