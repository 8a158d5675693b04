// The moveable memory blocks that the File functions hand to applications
// (resources, icons). The caller owns a block and frees it.
#pragma once

#include <cstdint>

#include "platform/export.h"

extern "C" {

// The block's bytes, counting one more lock; null for a null block.
ZV_EXPORT void* ZvMemLock(void* block);
// Drops one lock: 1 while the block stays locked, else 0.
ZV_EXPORT int16_t ZvMemUnlock(void* block);
ZV_EXPORT uint32_t ZvMemSize(void* block);
// A null block is ignored.
ZV_EXPORT void ZvMemFree(void* block);

}  // extern "C"
