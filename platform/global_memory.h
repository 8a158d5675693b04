// Moveable global memory: a handle owns a block that may move while it is
// unlocked. Callers lock it for the time of an access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Defined here so that the lock and unlock of every access are inline.
struct MemBlock {
  size_t size = 0;
  uint32_t locks = 0;
  unsigned char* data = nullptr;
};
using MemHandle = MemBlock*;

// A new block of `size` bytes, zero-filled when `zero` is set; null on failure.
MemHandle MemAlloc(size_t size, bool zero = true);

// Frees the block; a null handle is ignored.
void MemFree(MemHandle h);

// The block's data, counting one more lock; null for a null handle.
inline void* MemLock(MemHandle h) {
  if (!h) return nullptr;
  ++h->locks;
  return h->data;
}

// Drops one lock; false when the block was not locked.
inline bool MemUnlock(MemHandle h) {
  if (!h || h->locks == 0) return false;
  --h->locks;
  return true;
}

uint32_t MemLockCount(MemHandle h);
size_t MemSize(MemHandle h);

// Resizes an unlocked block, keeping its contents (new bytes zeroed); false
// when the block is locked or memory runs out, the block unchanged then.
bool MemResize(MemHandle h, size_t size);

}  // namespace platform
