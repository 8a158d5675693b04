#include "platform/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/last_error.h"

namespace platform {

namespace sync_detail {

// One thread's wait on one or more targets. The first to claim it (an event
// handing over its signal, or the thread itself for a socket or the time)
// decides the answer; an event that claims it wakes the thread through the
// thread's eventfd.
struct Waiter {
  static constexpr int kUnclaimed = 0;
  static constexpr int kTimedOut = -1;
  static constexpr int kFailed = -2;

  std::atomic<int> claimed{kUnclaimed};  // the target's number from 1
  int fd = -1;

  bool Claim(int by) {
    int expected = kUnclaimed;
    return claimed.compare_exchange_strong(expected, by, std::memory_order_acq_rel);
  }
  // Called by an event that claimed the waiter, under the event's mutex,
  // while the waiter is still blocked on its eventfd.
  void Wake() const {
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
};

}  // namespace sync_detail

using sync_detail::Waiter;

namespace {

// The eventfd the thread waits on, made on its first wait.
struct ThreadEventFd {
  int fd = -1;
  ~ThreadEventFd() {
    if (fd >= 0) close(fd);
  }
};

int ThreadWaitFd() {
  thread_local ThreadEventFd own;
  if (own.fd < 0) {
    own.fd = eventfd(0, EFD_CLOEXEC);
    if (own.fd < 0) SetLastErrorFromErrno(errno);
  }
  return own.fd;
}

// Takes the one wake-up an event that claimed the waiter sends; it blocks
// until the signalling thread has written it.
void DrainWake(int fd) {
  uint64_t count = 0;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Milliseconds left until `deadline`, or -1 for no limit.
int RemainingMs(bool limited, std::chrono::steady_clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

// --- Events

CSYNCEVENT::CSYNCEVENT(int initiallySet, int manualReset)
    : set_(initiallySet != 0), manual_(manualReset != 0) {}

CSYNCEVENT::~CSYNCEVENT() = default;

int CSYNCEVENT::Wait(int32_t milliseconds) {
  switch (WaitMultipleEvent(0, 1, *this, {}, {}, milliseconds)) {
    case 1:
      return kWaitDone;
    case 0:
      return kWaitTimeout;
    default:
      return kWaitFailed;
  }
}

bool CSYNCEVENT::WakeWaiters(bool all) {
  bool woken = false;
  size_t taken = 0;
  for (; taken < waiters_.size() && (all || !woken); ++taken) {
    // A waiter that another target claimed already is only taken off.
    if (waiters_[taken].waiter->Claim(waiters_[taken].number)) {
      waiters_[taken].waiter->Wake();
      woken = true;
    }
  }
  waiters_.erase(waiters_.begin(), waiters_.begin() + static_cast<ptrdiff_t>(taken));
  return woken;
}

void CSYNCEVENT::Signal() {
  std::lock_guard lock(mutex_);
  if (manual_) {
    set_ = true;
    WakeWaiters(true);
  } else if (!WakeWaiters(false)) {
    set_ = true;
  }
}

void CSYNCEVENT::Pulse() {
  std::lock_guard lock(mutex_);
  WakeWaiters(manual_);
  set_ = false;
}

void CSYNCEVENT::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool CSYNCEVENT::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool CSYNCEVENT::SpinUntilSet(int32_t microseconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  for (unsigned spins = 1;; ++spins) {
    if (set_.load(std::memory_order_acquire)) return true;
    // The clock is read now and then, not on every turn.
    if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

size_t CSYNCEVENT::WaitingCount() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

// --- Mutex

bool CSYNCMUTEX::Take(int32_t milliseconds) {
  // A few tries first: the holder is most often about to let go, and a
  // sleep would cost both threads a switch.
  for (int tries = 0; tries < 64; ++tries) {
    if (mutex_.try_lock()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  if (milliseconds < 0) {
    mutex_.lock();
    return true;
  }
  // Against the wall clock: its timed lock is the one every checker of
  // threads knows; a clock step only lengthens or shortens this one wait.
  return mutex_.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(milliseconds));
}

int CSYNCMUTEX::Wait(int32_t milliseconds) {
  const auto self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) != self) {
    if (!Take(milliseconds)) return kWaitTimeout;
    owner_.store(self, std::memory_order_relaxed);
  }
  ++depth_;
  return kWaitDone;
}

void CSYNCMUTEX::Signal() {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id() || depth_ == 0) return;
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

// --- Semaphore

CSYNCSEM::CSYNCSEM(int16_t count) : free_(std::max<int16_t>(count, 0)), max_(free_) {}

int CSYNCSEM::Wait(int32_t milliseconds) {
  std::unique_lock lock(mutex_);
  auto available = [this] { return free_ > 0; };
  if (milliseconds < 0) {
    freed_.wait(lock, available);
  } else if (!freed_.wait_for(lock, std::chrono::milliseconds(milliseconds), available)) {
    return kWaitTimeout;
  }
  --free_;
  return kWaitDone;
}

void CSYNCSEM::Signal() {
  {
    std::lock_guard lock(mutex_);
    if (free_ >= max_) return;
    ++free_;
  }
  freed_.notify_one();
}

int16_t CSYNCSEM::Free() const {
  std::lock_guard lock(mutex_);
  return free_;
}

// --- Scoped holder

CSYNCWAITER::CSYNCWAITER(CSYNCOBJECT& object, int take) : object_(object) {
  if (take == 1) Wait();
}

CSYNCWAITER::~CSYNCWAITER() noexcept { Signal(); }

void CSYNCWAITER::Wait() {
  if (held_) return;
  held_ = object_.Wait(kWaitForever) == kWaitDone;
}

void CSYNCWAITER::Signal() noexcept {
  if (!held_) return;
  held_ = false;
  object_.Signal();
}

// --- Waiting on several targets

int16_t WaitMultipleEvent(int16_t flags, int16_t count, WaitTarget first, WaitTarget second,
                          WaitTarget third, int32_t milliseconds) {
  const WaitTarget all[3] = {first, second, third};
  if (flags != 0 || count > 3) {
    SetLastSystemError(kErrInvalidParameter);
    return -1;
  }
  return WaitAnyOf(all, count, milliseconds);
}

int16_t WaitAnyOf(const WaitTarget* all, int16_t count, int32_t milliseconds) {
  if (count < 1 || count > kMaxWaitTargets ||
      std::any_of(all, all + count, [](const WaitTarget& t) { return t.Empty(); })) {
    SetLastSystemError(kErrInvalidParameter);
    return -1;
  }
  const int fd = ThreadWaitFd();
  if (fd < 0) return -1;

  Waiter waiter;
  waiter.fd = fd;
  // 1. Take an event that is set already, else wait on each one.
  bool selfClaimed = false;
  for (int i = 0; i < count && waiter.claimed.load() == Waiter::kUnclaimed; ++i) {
    CSYNCEVENT* event = all[i].Event();
    if (!event) continue;
    std::lock_guard lock(event->mutex_);
    if (event->set_) {
      if (waiter.Claim(i + 1)) {
        selfClaimed = true;
        if (!event->manual_) event->set_ = false;
      }
    } else {
      event->waiters_.push_back({&waiter, i + 1});
    }
  }

  // 2. Poll the eventfd and the sockets until an event claims the wait, a
  // socket is readable or the time runs out.
  if (!selfClaimed) {
    const bool limited = milliseconds >= 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? milliseconds : 0);
    pollfd fds[kMaxWaitTargets + 1];
    int sockets[kMaxWaitTargets + 1] = {};  // the target number of each polled socket
    nfds_t n = 0;
    fds[n++] = {fd, POLLIN, 0};
    for (int i = 0; i < count; ++i) {
      if (all[i].Event()) continue;
      sockets[n] = i + 1;
      fds[n++] = {all[i].Socket(), POLLIN, 0};
    }
    while (waiter.claimed.load() == Waiter::kUnclaimed) {
      const int ready = poll(fds, n, RemainingMs(limited, deadline));
      if (ready < 0 && errno != EINTR) {
        SetLastErrorFromErrno(errno);
        waiter.Claim(Waiter::kFailed);
        break;
      }
      if (ready < 0) continue;
      if (fds[0].revents) break;  // an event claimed the wait
      if (ready == 0) {
        waiter.Claim(Waiter::kTimedOut);
        break;
      }
      for (nfds_t i = 1; i < n; ++i) {
        if (fds[i].revents && waiter.Claim(sockets[i])) break;
      }
    }
    // An event that claimed the wait has written, or will write, one wake-up.
    const int by = waiter.claimed.load();
    if (by > 0 && all[by - 1].Event()) DrainWake(fd);
  }

  // 3. Leave the events that did not take the wait.
  for (int i = 0; i < count; ++i) {
    CSYNCEVENT* event = all[i].Event();
    if (!event) continue;
    std::lock_guard lock(event->mutex_);
    auto& list = event->waiters_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CSYNCEVENT::Waiting& w) { return w.waiter == &waiter; }),
               list.end());
  }
  const int by = waiter.claimed.load();
  if (by == Waiter::kFailed) return -1;
  return static_cast<int16_t>(by == Waiter::kTimedOut ? 0 : by);
}

}  // namespace platform
