// Waiting for a file or database-level lock that another session holds: the
// waiter queues, the refusal of a wait that could never end, and the sleep,
// during which the client hears once that it waits and may cancel.
#include <bitset>
#include <cstring>

#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "platform/sync.h"
#include "server/connection.h"
#include "server/dispatcher.h"
#include "server/lock_sites.h"
#include "server/server_errors.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

using platform::CSYNCWAITER;

namespace {

constexpr int16_t kCancelHeadSize = 4;
// What WaitMultipleEvent answers for each target of the sleep.
constexpr int16_t kWokeByRelease = 1;
constexpr int16_t kWokeByClient = 2;
// How long the next in line spins for its turn before it sleeps: a write
// holds a file lock some tens of microseconds, and a sleeping thread takes
// about as long again to wake once the lock is let go.
constexpr int32_t kTurnSpinMicros = 100;

// The connection of the session's slot in the running server; none in a
// process without one, or when the slot serves another session.
CCONNECTION* ClientConnection(const CSESSION& session) {
  SERVERSTATE* state = GetServerState();
  if (!state) return nullptr;
  CCONNECTION* c = state->Sessions().Connection(session.slot);
  return c && GetConnectionSession(*c) == &session ? c : nullptr;
}

// The interim frame, then the socket watched for the client's cancel.
int16_t TellClientWaiting(CCONNECTION& connection, CSESSION& session) {
  const FAILINFO failure = CatchFailure([&] {
    SendErrorFrame(connection, session.current_request_code, kErrLockWaiting);
    FailOSErr(SendHeldReplies(connection));
    if (!session.pre_read) {
      FailOSErr(StartPreRead(connection, kCancelHeadSize));
      session.pre_read = 1;
    }
  });
  return failure.GetMsg() ? failure.GetMsg() : failure.GetErreur();
}

}  // namespace

void ShowWaitState(uint16_t slot, bool waiting) {
  SERVERSTATE* state = GetServerState();
  if (!state) return;
  if (waiting)
    state->Sessions().MarkWaiting(slot);
  else
    state->Sessions().MarkActive(slot);
  state->StatusChanged().Signal();
}

LOCKWAIT*& CZVSERVER::WaitRecord(CSESSION& session, uint32_t kind) {
  return kind == kWaitKindFile ? session.pending_wait : base_waits_[session.slot];
}

void CZVSERVER::SessionWaker::Wake(int16_t slot) {
  CSESSION* s = server_.LockSession(slot);
  if (!s) return;
  if (LOCKWAIT* record = server_.WaitRecord(*s, kind_)) record->woken = true;
  ShowWaitState(static_cast<uint16_t>(slot), false);
  SignalAtEnd(slot);
}

void CZVSERVER::SessionWaker::Nudge(int16_t slot) {
  if (server_.LockSession(slot)) SignalAtEnd(slot);
}

void CZVSERVER::SessionWaker::SignalAtEnd(int16_t slot) {
  if (woken_count_ < woken_.size())
    woken_[woken_count_++] = slot;
  else
    server_.lock_wakes_[static_cast<size_t>(slot)].event.Signal();
}

CZVSERVER::SessionWaker::~SessionWaker() {
  for (size_t i = 0; i < woken_count_; ++i)
    server_.lock_wakes_[static_cast<size_t>(woken_[i])].event.Signal();
}

// --- Joining a queue ----------------------------------------------------

void CZVSERVER::WaitFileLock(CSESSION& session, int16_t file, int16_t mode) {
  FailNull(session.pending_wait);
  if (CheckFileLockDeadlock(session, file, mode)) Raise(kErrLockRefused);
  FileLockSite site(*this, file);
  // A woken waiter that must wait again keeps its place.
  if (!session.pending_wait->queued) AppendWaiter(site, static_cast<int16_t>(session.slot), mode);
  session.wait_kind = kWaitKindFile;
  session.wait_file = file;
  session.wait_mode = mode;
  WaitForLock(session);
}

void CZVSERVER::WaitBaseLock(CSESSION& session, int16_t mode) {
  FailNull(base_waits_[session.slot]);
  BaseLockSite site(*this);
  if (!base_waits_[session.slot]->queued) AppendWaiter(site, static_cast<int16_t>(session.slot), mode);
  session.wait_kind = kWaitKindBase;
  session.wait_mode = mode;
  WaitForLock(session);
}

void CZVSERVER::UnlinkFileLockChain(CSESSION& session, int16_t file, int16_t mode) {
  if (mode != kLockSH && mode != kLockEX) return;
  CSYNCWAITER files(file_lock_table_, 1);
  if (file < 0 || file >= static_cast<int16_t>(file_locks_.size())) return;
  FileLockSite site(*this, file);
  UnlinkWaiter(site, LockSlot(session), mode);
}

void CZVSERVER::UnlinkBaseLockChain(CSESSION& session, int16_t mode) {
  if (mode != kLockSH && mode != kLockEX) return;
  CSYNCWAITER base(base_lock_table_, 1);
  BaseLockSite site(*this);
  UnlinkWaiter(site, LockSlot(session), mode);
}

// --- The wait-for graph -------------------------------------------------

int16_t CZVSERVER::GetPendingFileWait(int16_t slot, int16_t* file, int16_t* mode) {
  CSYNCWAITER files(file_lock_table_, 1);
  const CSESSION* s = LockSession(slot);
  if (!s || !s->pending_wait || !s->pending_wait->queued) return 0;
  *file = s->wait_file;
  *mode = s->wait_mode;
  return 1;
}

// Whether a path of file waits leads from one of `starts` to `to`. Each
// session is walked once: what it does not lead to, a second path through
// it does not either.
bool CZVSERVER::Reaches(const int16_t* starts, size_t count, int16_t to) {
  std::bitset<kSessionSlots> seen;
  int16_t stack[kSessionSlots];
  size_t top = 0;
  for (size_t i = 0; i < count; ++i) {
    const int16_t s = starts[i];
    if (s < 0 || s >= static_cast<int16_t>(kSessionSlots) || seen[static_cast<size_t>(s)]) continue;
    seen.set(static_cast<size_t>(s));
    stack[top++] = s;
  }
  while (top > 0) {
    const int16_t s = stack[--top];
    int16_t file = 0, mode = 0;
    if (!GetPendingFileWait(s, &file, &mode)) continue;
    FileLockSite site(*this, file);
    for (int16_t held : {kLockEX, kLockSH}) {
      if (held == kLockSH && mode != kLockEX) break;
      int16_t h = *site.Total(held).holders;
      for (size_t steps = 0; h != kEndOfChain && steps < kSessionSlots; ++steps) {
        if (h != s) {
          if (h == to) return true;
          if (!seen[static_cast<size_t>(h)]) {
            seen.set(static_cast<size_t>(h));
            stack[top++] = h;
          }
        }
        h = *site.Own(h, held).holders;
      }
    }
  }
  return false;
}

int16_t CZVSERVER::FindDeadlock(int16_t from, int16_t to) {
  CSYNCWAITER files(file_lock_table_, 1);
  return Reaches(&from, 1, to) ? 1 : 0;
}

int16_t CZVSERVER::CheckFileLockDeadlock(CSESSION& session, int16_t file, int16_t mode) {
  CSYNCWAITER files(file_lock_table_, 1);
  FileLockSite site(*this, file);
  // Whom the wait would wait for: every EX holder, and for EX every SH one.
  int16_t holders[2 * kSessionSlots];
  size_t count = 0;
  for (int16_t held : {kLockEX, kLockSH}) {
    if (held == kLockSH && mode != kLockEX) break;
    int16_t h = *site.Total(held).holders;
    for (size_t steps = 0; h != kEndOfChain && steps < kSessionSlots; ++steps) {
      holders[count++] = h;
      h = *site.Own(h, held).holders;
    }
  }
  return Reaches(holders, count, LockSlot(session)) ? 1 : 0;
}

// --- The sleep ----------------------------------------------------------

template <class Use>
auto CZVSERVER::OnWaitSite(CSESSION& session, Use use) {
  FileLockSite file_site(*this, session.wait_file);
  BaseLockSite base_site(*this);
  return use(session.wait_kind == kWaitKindFile ? static_cast<LockSite&>(file_site) : base_site);
}

void CZVSERVER::LeaveWait(CSESSION& session) {
  LOCKWAIT& record = *WaitRecord(session, session.wait_kind);
  OnWaitSite(session, [&](LockSite& site) {
    if (record.queued) UnlinkWaiter(site, static_cast<int16_t>(session.slot), session.wait_mode);
    record = LOCKWAIT{};
    SessionWaker waker(*this, session.wait_kind);
    WakeWhoMayGo(site, waker);
    ShowWaitState(session.slot, false);
  });
}

void CZVSERVER::WaitForLock(CSESSION& session) {
  platform::CSYNCMUTEX& table =
      session.wait_kind == kWaitKindFile ? file_lock_table_ : base_lock_table_;
  LOCKWAIT& record = *WaitRecord(session, session.wait_kind);
  record.queued = true;
  record.woken = false;
  // Told under this mutex, by a waker, once the session may go; the event
  // follows, perhaps late, so a wake-up without it is only a test again.
  platform::CSYNCEVENT& released = lock_wakes_[session.slot].event;
  released.Reset();
  CCONNECTION* connection = ClientConnection(session);
  const bool report = session.wait_frame_sent == 0;
  session.wait_frame_sent = 1;
  ShowWaitState(session.slot, true);
  const auto next_to_go = [&] {
    return OnWaitSite(session, [&](LockSite& site) {
      return NextToGo(site, static_cast<int16_t>(session.slot), session.wait_mode);
    });
  };

  // 1. Tell the client and sleep with the table released, so that a client
  //    that does not read holds up nobody; the next in line spins first.
  bool spin = next_to_go();
  table.Signal();
  int16_t failure = report && connection ? TellClientWaiting(*connection, session) : 0;
  int16_t woke = 0;
  for (;;) {
    if (failure == 0) {
      if (spin) released.SpinUntilSet(kTurnSpinMicros);
      woke = platform::WaitMultipleEvent(
          0, 2, released,
          connection ? connection->PreReadTarget() : platform::WaitTarget(session.client_data));
    }
    table.Wait(platform::kWaitForever);
    // 2. A wake-up wins over client data that came with it; a client that
    //    could not be told leaves, handing on a wake-up it got meanwhile.
    if (failure != 0) break;
    if (record.woken) return;
    if (woke != kWokeByRelease) break;
    released.Reset();
    spin = next_to_go();
    table.Signal();
  }

  // 3. Out of the queue before anything can fail, handing on what this
  //    session's leaving lets through.
  LeaveWait(session);
  session.pre_read = 0;
  if (failure != 0) FailOSErr(failure);
  if (woke != kWokeByClient) Raise(kErrLockRefused);
  if (!connection) {
    session.client_data.Reset();
    Raise(kErrLockRefused);
  }
  // 4. The client's 4 bytes cancel the wait and are not served; the end of
  //    the stream is the broken connection it is.
  table.Signal();
  const int16_t status = ReadExact(*connection, session.pre_read_head.data(), kCancelHeadSize);
  table.Wait(platform::kWaitForever);
  FailOSErr(status);
  Raise(kErrLockRefused);
}

}  // namespace ZorvikCore::ZorvikServer
