// File versions, read from the version resource of a module.
#include "foundation/file_appl_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "foundation/res_modules.h"
#include "foundation/version_resource.h"
#include "platform/last_error.h"
#include "platform/resource_module.h"

extern "C" {

// Both outputs are optional and are written only after the resource has passed every check, so a
// failed call leaves the caller's values as they were.
int16_t FileGetVersion(const char* path, uint32_t* high, uint32_t* low) {
  // The body returns nothing, so success is status 0; each failure leaves by an exception that
  // GuardedStatus turns into its code.
  return GuardedStatus([&] {
    if (!path) zvfile::FailWin(platform::kErrInvalidParameter);
    std::unique_ptr<platform::ResourceModule> module;
    const std::string full = zvfile::FullPathOf(path);
    if (uint32_t err = platform::ResourceModule::Open(full.c_str(), &module)) zvfile::FailWin(err);
    // A span owns no memory; module is declared outside it and stays open until the body ends,
    // after the bytes have been read.
    std::span<const uint8_t> bytes;
    if (uint32_t err = module->Find(platform::ResId::Number(zvfile::kVersionResourceType),
                                    platform::ResId::Number(zvfile::kVersionResourceId), &bytes))
      zvfile::FailWin(err);
    zvfile::FileVersion version;
    if (!zvfile::ReadFileVersion(bytes, &version)) zvfile::FailWin(platform::kErrInvalidData);
    if (high) *high = version.high;
    if (low) *low = version.low;
  });
}

// The version of the module's own file (not of its folder).
int16_t FileGetApplVersion(const void* module, uint32_t* high, uint32_t* low) {
  // FileGetVersion has its own guard and returns its status as a plain value, which passes through
  // unchanged; this guard is for what ModuleFileOf throws.
  return GuardedStatus([&]() -> short {
    const std::string file = zvfile::ModuleFileOf(module);
    return FileGetVersion(file.c_str(), high, low);
  });
}

}  // extern "C"
