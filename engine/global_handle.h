// Owner of one moveable memory block, and a scoped lock on such a block. The
// engine's per-database tables live in these, locked only while in use.
#pragma once

#include <cstddef>

#include "platform/global_memory.h"

namespace ZorvikCore {

class CGLOBALHANDLE {
 public:
  struct Fixed {};  // tag: a fixed, zeroed block

  CGLOBALHANDLE() = default;
  // A moveable block; -100 when memory runs out.
  explicit CGLOBALHANDLE(size_t size);
  // A fixed, zeroed block; the null-pointer error when memory runs out.
  CGLOBALHANDLE(size_t size, Fixed);
  // Takes over an existing handle.
  explicit CGLOBALHANDLE(platform::MemHandle handle) : handle_(handle) {}
  ~CGLOBALHANDLE() { Free(); }
  CGLOBALHANDLE(const CGLOBALHANDLE&) = delete;
  CGLOBALHANDLE& operator=(const CGLOBALHANDLE&) = delete;

  void Free();
  // Frees the current block and takes the new one.
  void Attach(platform::MemHandle handle);
  platform::MemHandle Get() const { return handle_; }

 private:
  platform::MemHandle handle_ = nullptr;
};

class CGLOBALLOCK {
 public:
  // Locks the block when the handle is not null.
  explicit CGLOBALLOCK(platform::MemHandle handle) : handle_(handle) {
    if (handle_) ptr_ = platform::MemLock(handle_);
  }
  explicit CGLOBALLOCK(const CGLOBALHANDLE& owner) : CGLOBALLOCK(owner.Get()) {}
  ~CGLOBALLOCK() { Unlock(); }
  CGLOBALLOCK(const CGLOBALLOCK&) = delete;
  CGLOBALLOCK& operator=(const CGLOBALLOCK&) = delete;

  void* GetPtr() const { return ptr_; }
  // Unlocks once, when locked.
  void Unlock() {
    if (!ptr_) return;
    platform::MemUnlock(handle_);
    ptr_ = nullptr;
  }
  // Unlocks and gives the handle back; the lock then leaves it alone.
  platform::MemHandle Detach();

 private:
  platform::MemHandle handle_;
  void* ptr_ = nullptr;
};

}  // namespace ZorvikCore
