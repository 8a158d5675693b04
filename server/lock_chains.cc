#include "server/lock_chains.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// Takes `slot` out of a list threaded through a link of each session's
// side; a walk never goes further than there are sessions.
template <class NextOf>
bool Unlink(int16_t* head, int16_t slot, NextOf next_of) {
  int16_t* link = head;
  for (int steps = 0; *link != kEndOfChain && steps < kSessionSlots; ++steps) {
    if (*link == slot) {
      int16_t* next = next_of(slot);
      *link = *next;
      *next = kEndOfChain;
      return true;
    }
    link = next_of(*link);
  }
  return false;
}

// Whether no waker told the session, which waits here, that it may go.
bool NotWokenYet(LockSite& site, int16_t slot) {
  const LOCKWAIT* wait = site.Wait(slot);
  return wait && !wait->woken;
}

// Whether the session stands in the mode's queue and no waker told it yet.
bool IsWaiting(LockSite& site, int16_t slot, int16_t mode) {
  if (!NotWokenYet(site, slot)) return false;
  int16_t w = *site.Total(mode).waiters;
  for (int steps = 0; w != kEndOfChain && steps < kSessionSlots; ++steps) {
    if (w == slot) return true;
    w = *site.Own(w, mode).waiters;
  }
  return false;
}

// The first session in the mode's queue that no waker told yet.
int16_t FirstNotWoken(LockSite& site, int16_t mode) {
  int16_t w = *site.Total(mode).waiters;
  for (int steps = 0; w != kEndOfChain && steps < kSessionSlots; ++steps) {
    if (NotWokenYet(site, w)) return w;
    w = *site.Own(w, mode).waiters;
  }
  return kEndOfChain;
}

// Takes a holder out of its chain through its links on both sides.
void UnlinkHolder(LockSite& site, int16_t slot, int16_t mode) {
  const MODEFIELDS own = site.Own(slot, mode);
  const int16_t before = *own.before, after = *own.holders;
  *(before == kEndOfChain ? site.Total(mode).holders : site.Own(before, mode).holders) = after;
  if (after != kEndOfChain) *site.Own(after, mode).before = before;
  *own.holders = kEndOfChain;
  *own.before = kEndOfChain;
}

}  // namespace

MODEFIELDS ModeFieldsOf(FILELOCKSTATE& s, int16_t mode) {
  switch (mode) {
    case kLockSH: return {&s.sh_count, &s.sh_holders, &s.sh_waiters, &s.sh_before};
    case kLockEX: return {&s.ex_count, &s.ex_holders, &s.ex_waiters, &s.ex_before};
    case kLockDL: return {&s.dl_count, &s.dl_holders, nullptr, &s.dl_before};
    default: return {&s.mo_count, &s.mo_holders, nullptr, &s.mo_before};
  }
}

MODEFIELDS ModeFieldsOf(BASELOCKSTATE& s, int16_t mode) {
  if (mode == kLockSH) return {&s.sh_count, &s.sh_holders, &s.sh_waiters, &s.sh_before};
  return {&s.ex_count, &s.ex_holders, &s.ex_waiters, &s.ex_before};
}

bool HeldByOther(LockSite& site, int16_t slot, int16_t mode) {
  const MODEFIELDS total = site.Total(mode);
  if (*total.count == 0) return false;
  int16_t h = *total.holders;
  for (int steps = 0; h != kEndOfChain && steps < kSessionSlots; ++steps) {
    if (h != slot) return true;
    h = *site.Own(h, mode).holders;
  }
  return false;
}

bool TakeWouldOverflow(LockSite& site, int16_t slot, int16_t mode) {
  return *site.Own(slot, mode).count >= kMaxOwnCount ||
         *site.Total(mode).count >= kMaxTotalCount;
}

void TakeHold(LockSite& site, int16_t slot, int16_t mode) {
  const MODEFIELDS own = site.Own(slot, mode);
  const MODEFIELDS total = site.Total(mode);
  if (*own.count == 0) {
    if (*total.holders != kEndOfChain) *site.Own(*total.holders, mode).before = slot;
    *own.before = kEndOfChain;
    *own.holders = *total.holders;
    *total.holders = slot;
  }
  ++*own.count;
  ++*total.count;
}

bool DropHold(LockSite& site, int16_t slot, int16_t mode) {
  const MODEFIELDS own = site.Own(slot, mode);
  const MODEFIELDS total = site.Total(mode);
  --*own.count;
  --*total.count;
  if (*own.count != 0) return false;
  if (*total.count == 0) {
    *total.holders = kEndOfChain;
    *own.holders = kEndOfChain;
    *own.before = kEndOfChain;
  } else {
    UnlinkHolder(site, slot, mode);
  }
  return true;
}

bool DropAllHolds(LockSite& site, int16_t slot, int16_t mode) {
  const MODEFIELDS own = site.Own(slot, mode);
  if (*own.count == 0) return false;
  const MODEFIELDS total = site.Total(mode);
  // A total below the own count would be a broken table; it stays at 0.
  *total.count = *total.count > *own.count ? static_cast<uint16_t>(*total.count - *own.count) : 0;
  *own.count = 0;
  if (*total.count == 0) {
    *total.holders = kEndOfChain;
    *own.holders = kEndOfChain;
    *own.before = kEndOfChain;
  } else {
    UnlinkHolder(site, slot, mode);
  }
  return true;
}

void AppendWaiter(LockSite& site, int16_t slot, int16_t mode) {
  int16_t* link = site.Total(mode).waiters;
  for (int steps = 0; *link != kEndOfChain && steps < kSessionSlots; ++steps)
    link = site.Own(*link, mode).waiters;
  *link = slot;
  *site.Own(slot, mode).waiters = kEndOfChain;
}

bool UnlinkWaiter(LockSite& site, int16_t slot, int16_t mode) {
  return Unlink(site.Total(mode).waiters, slot,
                [&](int16_t s) { return site.Own(s, mode).waiters; });
}

void WakeWhoMayGo(LockSite& site, Waker& waker) {
  const MODEFIELDS ex = site.Total(kLockEX);
  if (*ex.count > 0) return;
  const MODEFIELDS sh = site.Total(kLockSH);
  if (*ex.waiters != kEndOfChain) {
    int16_t chosen = kEndOfChain;
    if (*sh.count == 0) {
      chosen = *ex.waiters;
    } else if (*sh.holders != kEndOfChain && *site.Own(*sh.holders, kLockSH).holders == kEndOfChain) {
      // The only SH holder turns its hold into EX: nobody else is in its way.
      chosen = *sh.holders;
    }
    if (chosen == kEndOfChain || !IsWaiting(site, chosen, kLockEX)) return;
    waker.Wake(chosen);
    const int16_t next = FirstNotWoken(site, kLockEX);
    if (next != kEndOfChain) waker.Nudge(next);
    return;
  }
  int16_t w = *sh.waiters;
  for (int steps = 0; w != kEndOfChain && steps < kSessionSlots; ++steps) {
    // Walking the queue itself: no need to look for `w` in it again.
    if (NotWokenYet(site, w)) waker.Wake(w);
    w = *site.Own(w, kLockSH).waiters;
  }
}

bool NextToGo(LockSite& site, int16_t slot, int16_t mode) {
  return FirstNotWoken(site, mode) == slot;
}

}  // namespace ZorvikCore::ZorvikServer
