// Where the lock operations of one database find a file's or the database
// level's fields, and how they wake a session; shared by the lock manager
// and the lock waits.
#pragma once

#include "server/csession.h"
#include "server/czvserver.h"
#include "server/lock_chains.h"

namespace ZorvikCore::ZorvikServer {

class CZVSERVER::FileLockSite final : public LockSite {
 public:
  FileLockSite(CZVSERVER& server, int16_t file) : server_(server), file_(file) {}
  MODEFIELDS Total(int16_t mode) override {
    return ModeFieldsOf(server_.file_locks_[static_cast<size_t>(file_)], mode);
  }
  MODEFIELDS Own(int16_t slot, int16_t mode) override {
    return ModeFieldsOf(server_.lock_sessions_[static_cast<size_t>(slot)]->file_lock_states[file_],
                        mode);
  }
  LOCKWAIT* Wait(int16_t slot) override { return server_.lock_sessions_[static_cast<size_t>(slot)]->pending_wait; }

 private:
  CZVSERVER& server_;
  int16_t file_;
};

class CZVSERVER::BaseLockSite final : public LockSite {
 public:
  explicit BaseLockSite(CZVSERVER& server) : server_(server) {}
  MODEFIELDS Total(int16_t mode) override { return ModeFieldsOf(server_.base_lock_, mode); }
  MODEFIELDS Own(int16_t slot, int16_t mode) override {
    return ModeFieldsOf(server_.lock_sessions_[static_cast<size_t>(slot)]->database_locks, mode);
  }
  LOCKWAIT* Wait(int16_t slot) override { return server_.base_waits_[static_cast<size_t>(slot)]; }

 private:
  CZVSERVER& server_;
};

inline constexpr uint32_t kWaitKindFile = 0;
inline constexpr uint32_t kWaitKindBase = 1;

// Wakes a session queued for a lock of that kind, which keeps its place
// until it takes the lock: under the table mutex it is told it may go, its
// slot is active and the status pipe hears of it; its event is set when the
// waker ends. A waker made before the table's holder ends after the mutex
// is let go: the woken thread then does not find it still held, nor does
// the waker keep it while the system switches to the thread it woke.
class CZVSERVER::SessionWaker final : public Waker {
 public:
  SessionWaker(CZVSERVER& server, uint32_t kind) : server_(server), kind_(kind) {}
  ~SessionWaker();
  SessionWaker(const SessionWaker&) = delete;
  SessionWaker& operator=(const SessionWaker&) = delete;
  void Wake(int16_t slot) override;
  // Only sets the slot's event when the waker ends: the waiter tests again
  // and finds itself next.
  void Nudge(int16_t slot) override;

 private:
  void SignalAtEnd(int16_t slot);

  CZVSERVER& server_;
  uint32_t kind_;
  // The slots whose events are set at the end; more than there are slots
  // are set at once.
  std::array<int16_t, kSessionSlots> woken_;
  size_t woken_count_ = 0;
};

// The slot's state (active or waiting) and the status pulse, when a server
// runs.
void ShowWaitState(uint16_t slot, bool waiting);

}  // namespace ZorvikCore::ZorvikServer
