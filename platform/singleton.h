// A process-wide object made on first use: once, also when several threads
// ask for it at the same time. A creator that throws leaves nothing made, so
// the next use tries again. What still exists at process exit is deleted
// then.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform {

template <class T>
class Singleton {
 public:
  // The object, made by `make` (which gives a new T*) when there is none.
  template <class Make>
  static T* Get(Make&& make) {
    if (T* p = instance_.load(std::memory_order_acquire)) return p;
    std::lock_guard lock(mutex_);
    if (T* p = instance_.load(std::memory_order_relaxed)) return p;
    T* made = make();
    if (!registered_) {
      std::atexit(&Singleton::Destroy);
      registered_ = true;
    }
    instance_.store(made, std::memory_order_release);
    return made;
  }
  // The object, or null when none exists.
  static T* Peek() { return instance_.load(std::memory_order_acquire); }
  // Deletes the object when it exists; its destructor runs without the lock,
  // so it may call Forget.
  static void Destroy() {
    T* p = nullptr;
    {
      std::lock_guard lock(mutex_);
      p = instance_.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete p;
  }
  // Forgets `p` without deleting it, when it is the object: for an object
  // deleted by its owner.
  static void Forget(T* p) {
    std::lock_guard lock(mutex_);
    T* expected = p;
    instance_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }

 private:
  static inline std::mutex mutex_;
  static inline std::atomic<T*> instance_{nullptr};
  static inline bool registered_ = false;
};

}  // namespace platform
