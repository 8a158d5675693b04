// A thread of the server: started with a stack of at least 1 MiB (static TLS
// and large locals do not fit the small stacks of the original), never
// killed, always joined by whoever started it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

inline constexpr size_t kMinThreadStack = size_t{1} << 20;

class THREAD {
 public:
  THREAD() = default;
  // Joins a thread still running: none is left behind.
  ~THREAD();
  THREAD(THREAD&& other) noexcept;
  THREAD& operator=(THREAD&& other) noexcept;
  THREAD(const THREAD&) = delete;
  THREAD& operator=(const THREAD&) = delete;

  // Runs `body` on a new thread; 0, or the Windows number of the failure
  // (nothing started). A stack below the least is raised to it.
  uint32_t Start(std::function<void()> body, size_t stack_size = kMinThreadStack);
  void Join();
  bool Joinable() const { return started_; }
  pthread_t NativeHandle() const { return handle_; }

 private:
  pthread_t handle_{};
  bool started_ = false;
};

// The stack size of the calling thread, 0 when the system does not say.
size_t CurrentThreadStackSize();

// The threads of this process at this moment.
size_t ProcessThreadCount();

}  // namespace platform
