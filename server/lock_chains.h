// The holder chains and waiter queues of one lock that sessions take in
// counted modes: a file of the database (SH, EX, DL, MO) or the database
// level (SH, EX). The database keeps each mode's total and the chain heads,
// every session its own count and its next links; these operations keep
// both sides true to each other and are called under the lock's table mutex.
#pragma once

#include <cstdint>

#include "server/lock_types.h"
#include "server/session_table.h"

namespace ZorvikCore::ZorvikServer {

inline constexpr uint16_t kMaxOwnCount = 0xFFFE;  // 0xFFFF means "waiting" in lock descriptions
inline constexpr uint16_t kMaxTotalCount = 0xFFFF;

// One mode's fields on one side: a count, the holder link, the waiter link
// (null for modes nobody waits for) and the link back to the holder before.
struct MODEFIELDS {
  uint16_t* count;
  int16_t* holders;
  int16_t* waiters;
  int16_t* before;
};

MODEFIELDS ModeFieldsOf(FILELOCKSTATE& state, int16_t mode);
MODEFIELDS ModeFieldsOf(BASELOCKSTATE& state, int16_t mode);

// Where one lock's fields are: the database's side, and each session's.
class LockSite {
 public:
  virtual MODEFIELDS Total(int16_t mode) = 0;
  virtual MODEFIELDS Own(int16_t slot, int16_t mode) = 0;
  // The slot's lock operation on this kind of lock that may wait, or null.
  virtual LOCKWAIT* Wait(int16_t slot) = 0;

 protected:
  ~LockSite() = default;
};

// Whether a session other than `slot` holds the mode.
bool HeldByOther(LockSite& site, int16_t slot, int16_t mode);
// Whether one more take would overflow the own count or the total.
bool TakeWouldOverflow(LockSite& site, int16_t slot, int16_t mode);
// One more take: a first one links the session at the head of the chain.
void TakeHold(LockSite& site, int16_t slot, int16_t mode);
// One take fewer; the session leaves the chain when its own count reaches
// 0, which is answered. The caller has checked that it holds the mode.
bool DropHold(LockSite& site, int16_t slot, int16_t mode);
// Drops every take of the mode; true when there was one.
bool DropAllHolds(LockSite& site, int16_t slot, int16_t mode);

// Joins the tail of the mode's waiter queue.
void AppendWaiter(LockSite& site, int16_t slot, int16_t mode);
// Leaves the mode's waiter queue wherever the session stands; false when it
// was not queued there.
bool UnlinkWaiter(LockSite& site, int16_t slot, int16_t mode);

// Who may go now that an own count reached 0 or a waiter left: nobody while
// someone holds EX; with EX waiters, the first of them when nobody holds SH,
// else the only SH holder when it waits for EX, wherever it stands; with no
// EX waiter, every SH waiter. Each not woken yet is handed to `wake`, in
// queue order, and keeps its place until it takes the lock.
class Waker {
 public:
  virtual void Wake(int16_t slot) = 0;
  // Tells a waiter, without letting it go, that its turn is next, so that
  // it may spin for it rather than sleep.
  virtual void Nudge(int16_t /*slot*/) {}

 protected:
  ~Waker() = default;
};
void WakeWhoMayGo(LockSite& site, Waker& waker);

// Whether the session is the first in the mode's queue that no waker has
// told yet: the next to go once the ones told before it took the lock.
bool NextToGo(LockSite& site, int16_t slot, int16_t mode);

}  // namespace ZorvikCore::ZorvikServer
