/*
 * Allocates, resizes and frees blocks behind a handle that stays fixed while its data may move.
 * Callers therefore keep the handle and use the data pointer only under a lock.
 */
#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

MemHandle MemAlloc(size_t size, bool zero) {
  auto* h = new (std::nothrow) MemBlock;
  if (!h) return nullptr;
  // malloc(0) may give null; keep one byte so a handle always has data.
  h->data = static_cast<unsigned char*>(zero ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1));
  if (!h->data) {
    delete h;
    return nullptr;
  }
  // Keeps the size asked for, so an empty block reports 0 despite its one byte.
  h->size = size;
  return h;
}

void MemFree(MemHandle h) {
  if (!h) return;
  std::free(h->data);
  delete h;
}

uint32_t MemLockCount(MemHandle h) { return h ? h->locks : 0; }

size_t MemSize(MemHandle h) { return h ? h->size : 0; }

bool MemResize(MemHandle h, size_t size) {
  // realloc may move the data, which would leave a locked caller's pointer dangling.
  if (!h || h->locks != 0) return false;
  void* p = std::realloc(h->data, size ? size : 1);
  if (!p) return false;
  h->data = static_cast<unsigned char*>(p);
  if (size > h->size) std::memset(h->data + h->size, 0, size - h->size);
  h->size = size;
  return true;
}

}  // namespace platform
