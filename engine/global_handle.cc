/*
 * Allocates, frees and hands over one platform memory block; each release leaves the handle null,
 * so the owner does not free the same block twice.
 */
#include "engine/global_handle.h"

#include "foundation/failinfo.h"

namespace ZorvikCore {

CGLOBALHANDLE::CGLOBALHANDLE(size_t size) : handle_(platform::MemAlloc(size)) { FailNull(handle_); }

CGLOBALHANDLE::CGLOBALHANDLE(size_t size, Fixed) : handle_(platform::MemAlloc(size, true)) {
  FailNullPtr(handle_);
}

void CGLOBALHANDLE::Free() {
  platform::MemFree(handle_);
  handle_ = nullptr;
}

void CGLOBALHANDLE::Attach(platform::MemHandle handle) {
  // Attaching the block already held must not free it.
  if (handle == handle_) return;
  Free();
  handle_ = handle;
}

platform::MemHandle CGLOBALLOCK::Detach() {
  Unlock();
  platform::MemHandle h = handle_;
  handle_ = nullptr;
  return h;
}

}  // namespace ZorvikCore
