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
  if (handle == handle_) return;
  Free();
  handle_ = handle;
}

CGLOBALLOCK::CGLOBALLOCK(platform::MemHandle handle) : handle_(handle) {
  if (handle_) ptr_ = platform::MemLock(handle_);
}

void CGLOBALLOCK::Unlock() {
  if (!ptr_) return;
  platform::MemUnlock(handle_);
  ptr_ = nullptr;
}

platform::MemHandle CGLOBALLOCK::Detach() {
  Unlock();
  platform::MemHandle h = handle_;
  handle_ = nullptr;
  return h;
}

}  // namespace ZorvikCore
