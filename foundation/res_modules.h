// The modules that FileResOpen opened, by handle. A handle is the module's
// own address, so that it also serves where a description module is asked
// for; the table refuses any value that is not a module it holds (-3006).
#pragma once

#include <memory>
#include <string>

#include "foundation/file_appl_api.h"
#include "platform/resource_module.h"

namespace zvfile {

// The module of a live handle, kept alive for the caller even if another
// thread closes it; null gives the running program. Throws -3006 for a value
// the table does not hold, or the error of reading the running program.
std::shared_ptr<const platform::ResourceModule> ResModuleOf(FILERESMODULE handle);

// The file of a module: one FileResOpen opened, else the loaded module that
// holds the address (null: the program). Throws the system error.
std::string ModuleFileOf(const void* module);

}  // namespace zvfile
