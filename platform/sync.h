// The synchronisation objects of the server's threads: a recursive mutex, a
// counting semaphore, events, a scoped holder and a wait on several events or
// sockets at once.
//
// A waiting thread waits on an eventfd of its own. Each event keeps the
// waiters that wait on it at that moment, and a signal hands itself to one of
// them (or to all, for a manual-reset event) and wakes it through its eventfd,
// so that one poll can also watch a socket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// What the waits answer.
enum : int {
  kWaitDone = 0,       // taken, or signalled
  kWaitTimeout = 258,  // the time ran out first
  kWaitFailed = -1,    // no wait was possible (the last system error says why)
};
// No time limit.
constexpr int32_t kWaitForever = -1;

class CSYNCOBJECT {
 public:
  CSYNCOBJECT() = default;
  CSYNCOBJECT(const CSYNCOBJECT&) = delete;
  CSYNCOBJECT& operator=(const CSYNCOBJECT&) = delete;
  virtual ~CSYNCOBJECT() = default;
  // Takes the object, waiting at most `milliseconds` (kWaitForever: no limit).
  virtual int Wait(int32_t milliseconds) = 0;
  virtual void Signal() = 0;
};

namespace sync_detail {
struct Waiter;
}

class CSYNCEVENT;

// A socket waited on with events: signalled when readable, or when the peer
// closed or the socket failed.
struct SocketWait {
  int fd = -1;
};

// One thing `WaitMultipleEvent` waits on: an event, a socket, or nothing.
class WaitTarget {
 public:
  WaitTarget() = default;
  WaitTarget(CSYNCEVENT& event) : event_(&event) {}
  WaitTarget(CSYNCEVENT* event) : event_(event) {}
  WaitTarget(SocketWait socket) : fd_(socket.fd) {}

  CSYNCEVENT* Event() const { return event_; }
  int Socket() const { return fd_; }
  bool Empty() const { return !event_ && fd_ < 0; }

 private:
  CSYNCEVENT* event_ = nullptr;
  int fd_ = -1;
};

// Waits until one of the first `count` (1 to 3) targets is signalled and
// answers its number from 1; 0 when the time ran out, -1 when no wait was
// possible. A signalled auto-reset event is taken (unset) by the wait; a
// socket is only watched, its data left unread. `flags` must be 0 (any one
// of them).
int16_t WaitMultipleEvent(int16_t flags, int16_t count, WaitTarget first, WaitTarget second,
                          WaitTarget third = {}, int32_t milliseconds = kWaitForever);

inline constexpr int16_t kMaxWaitTargets = 4;
// The same over the first `count` (1 to 4) of `targets`.
int16_t WaitAnyOf(const WaitTarget* targets, int16_t count, int32_t milliseconds = kWaitForever);

class CSYNCEVENT : public CSYNCOBJECT {
 public:
  // An auto-reset event lets one waiter through per signal and is unset
  // again; a manual-reset one stays set until `Reset`.
  CSYNCEVENT(int initiallySet, int manualReset);
  ~CSYNCEVENT() override;

  // Returns once the event is signalled (kWaitDone) or the time ran out.
  int Wait(int32_t milliseconds) override;
  void Signal() override;
  // Wakes the threads waiting at this moment (one of them for an auto-reset
  // event) and leaves the event unset.
  virtual void Pulse();
  virtual void Reset();

  bool IsSet() const;
  // Spins, without sleeping, until the event is set or `microseconds` have
  // passed, and answers whether it saw it set; the signal stays for the
  // wait that follows. For a thread whose turn is near: here a sleeping
  // thread takes longer to wake than such a spin lasts.
  bool SpinUntilSet(int32_t microseconds) const;
  // How many threads wait on it at this moment.
  size_t WaitingCount() const;

 private:
  friend int16_t WaitAnyOf(const WaitTarget*, int16_t, int32_t);
  // Under mutex_: hands the signal to waiting threads; true when one took it.
  bool WakeWaiters(bool all);

  mutable std::mutex mutex_;
  // Changed under mutex_ only; read without it by a spin.
  std::atomic<bool> set_;
  const bool manual_;
  // The threads waiting at this moment, with the number this event has in
  // each one's wait.
  struct Waiting {
    sync_detail::Waiter* waiter;
    int number;
  };
  std::vector<Waiting> waiters_;
};

// Recursive: a thread may take it again while it holds it, and releases it
// as often as it took it.
class CSYNCMUTEX : public CSYNCOBJECT {
 public:
  CSYNCMUTEX() = default;
  int Wait(int32_t milliseconds) override;
  // Releases one taking; does nothing when the calling thread does not hold it.
  void Signal() override;

 private:
  // Its holds are short and many threads ask for it at once: the system's
  // mutex hands it on with one wake-up, where a condition variable's own
  // lock made every release and every wait a second contended step.
  bool Take(int32_t milliseconds);
  std::timed_mutex mutex_;
  // Who holds it; a release by a thread that does not hold it is refused
  // rather than undefined. Only the holder writes it, and a thread reads
  // its own id there only when it holds the mutex.
  std::atomic<std::thread::id> owner_{};
  uint32_t depth_ = 0;  // the holder's; under mutex_
};

class CSYNCSEM : public CSYNCOBJECT {
 public:
  // `count` free admissions, which is also the most there can be.
  explicit CSYNCSEM(int16_t count);
  // Takes one admission, waiting while none is free.
  int Wait(int32_t milliseconds) override;
  // Gives one back; beyond the initial count it is ignored.
  void Signal() override;

  int16_t Free() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int16_t free_;
  const int16_t max_;
};

// Holds a synchronisation object for a scope.
class CSYNCWAITER {
 public:
  // Takes the object at once when `take` is 1.
  CSYNCWAITER(CSYNCOBJECT& object, int take);
  ~CSYNCWAITER() noexcept;
  CSYNCWAITER(const CSYNCWAITER&) = delete;
  CSYNCWAITER& operator=(const CSYNCWAITER&) = delete;

  // Takes it, when not held yet.
  void Wait();
  // Releases it early, when held.
  void Signal() noexcept;
  bool Held() const { return held_; }

 private:
  CSYNCOBJECT& object_;
  bool held_ = false;
};

}  // namespace platform
