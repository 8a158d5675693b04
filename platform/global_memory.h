// Moveable global memory: a handle owns a block that may move while it is
// unlocked. Callers lock it for the time of an access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct MemBlock;
using MemHandle = MemBlock*;

// A new block of `size` bytes, zero-filled when `zero` is set; null on failure.
MemHandle MemAlloc(size_t size, bool zero = true);

// Frees the block; a null handle is ignored.
void MemFree(MemHandle h);

// The block's data, counting one more lock; null for a null handle.
void* MemLock(MemHandle h);

// Drops one lock; false when the block was not locked.
bool MemUnlock(MemHandle h);

uint32_t MemLockCount(MemHandle h);
size_t MemSize(MemHandle h);

// Resizes an unlocked block, keeping its contents (new bytes zeroed); false
// when the block is locked or memory runs out, the block unchanged then.
bool MemResize(MemHandle h, size_t size);

}  // namespace platform
