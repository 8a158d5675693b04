/*
 * Exports the platform's memory block functions with C linkage, casting the caller's opaque
 * pointer back to a handle on each call.
 */
#include "foundation/mem_api.h"

#include <algorithm>

#include "platform/global_memory.h"

namespace {

platform::MemHandle BlockOf(void* block) { return static_cast<platform::MemHandle>(block); }

}  // namespace

extern "C" {

void* ZvMemLock(void* block) { return platform::MemLock(BlockOf(block)); }

int16_t ZvMemUnlock(void* block) {
  platform::MemUnlock(BlockOf(block));
  // The count is read after the unlock, so it tells of the locks that remain.
  return platform::MemLockCount(BlockOf(block)) > 0 ? 1 : 0;
}

uint32_t ZvMemSize(void* block) {
  // A size beyond 32 bits is capped at UINT32_MAX instead of wrapping to a small number.
  return static_cast<uint32_t>(std::min<size_t>(platform::MemSize(BlockOf(block)), UINT32_MAX));
}

void ZvMemFree(void* block) { platform::MemFree(BlockOf(block)); }

}  // extern "C"
