#include "capi/init_context.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "capi/open_table.h"
#include "foundation/failinfo.h"

namespace {

constexpr uint32_t kLibraryInterfaceVersions[] = {
    0x10000, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006,
    0x10007, 0x10008, 0x10009, 0x20000, 0x30000, 0x30001};

CINITCONTEXT context;

// What the library's entry point does when a process attaches it.
struct LibraryAttach {
  LibraryAttach() {
    InstallSeTranslator();
    ResetOpenBaseTable();
  }
} attach;

}  // namespace

bool IsLibraryInterfaceVersion(uint32_t version) {
  return std::find(std::begin(kLibraryInterfaceVersions), std::end(kLibraryInterfaceVersions),
                   version) != std::end(kLibraryInterfaceVersions);
}

bool HasGrowthMinimum(uint32_t interfaceVersion) {
  return interfaceVersion < 0x10000 || interfaceVersion > 0x10002;
}

CINITCONTEXT& GetInitContext() { return context; }

void AcquireInitContext(ZVNOTIFYPROC callback, int16_t maxUsers, int16_t cacheBuffers,
                        const char* userName, uint32_t interfaceVersion) {
  context.initialised = 1;
  ++context.useCount;
  if (context.useCount != 1) return;
  context.maxUsers = maxUsers >= 1 && maxUsers <= kMaxUsersLimit ? maxUsers : kMaxUsersLimit;
  context.cacheBuffers = std::clamp(cacheBuffers, kMinCacheBuffers, kMaxCacheBuffers);
  context.callback = callback;
  context.notifyDepth = 0;
  // The cache is made by the first database that turns caching on; the last
  // ZV_End freed the previous one.
  context.interfaceVersion = interfaceVersion;
  // A longer name keeps its first 254 characters.
  std::memset(context.userName, 0, sizeof context.userName);
  if (userName) std::strncpy(context.userName, userName, sizeof context.userName - 1);
}

void ReleaseInitContext() {
  if (context.useCount > 0) --context.useCount;
  if (context.useCount == 0) context.initialised = 0;
}

void ResetOpenBaseTable() {
  GetOpenBaseTable().Reset();
  context.initialised = 0;
  context.useCount = 0;
  context.creator = kCreatorUnknown;
}

int16_t EndStatus() { return context.endStatus; }
