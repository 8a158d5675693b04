/*
 * Keeps a fixed array of session slots, each with a state, a connection and the identity of its
 * thread. Allocating and freeing take the mutex, so two threads cannot claim the same slot. The
 * other methods only check the range and use the slot's atomic fields without locking, so values
 * read in separate calls may belong to different moments.
 */
#include "server/session_table.h"

#include "server/connection.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {

SESSIONTABLE::SESSIONTABLE() {
  for (uint16_t i = 0; i < kSessionSlots; ++i) slots_[i].slot = i;
}

// Takes the lowest free slot: with 0 and 1 in use and 2 free, it gives 2. A waiting slot counts as
// in use.
int16_t SESSIONTABLE::AllocSlot(CCONNECTION* connection, uint16_t* slot) {
  platform::CSYNCWAITER hold(mutex_, 1);
  for (Slot& s : slots_) {
    if (s.state.load() != kSlotFree) continue;
    s.connection = connection;
    s.state = kSlotActive;
    if (slot) *slot = s.slot;
    return 0;
  }
  return kErrNoSlot;
}

// Only forgets the connection, without deleting it. The state is set last, so a reader without the
// lock does not see the slot free before its fields are cleared.
int16_t SESSIONTABLE::FreeSlot(uint16_t slot) {
  if (!InRange(slot)) return kErrBadParameter;
  platform::CSYNCWAITER hold(mutex_, 1);
  Slot& s = slots_[slot];
  s.connection = nullptr;
  s.thread_id = std::thread::id();
  s.thread_handle = {};
  s.state = kSlotFree;
  return 0;
}

CCONNECTION* SESSIONTABLE::Connection(uint16_t slot) const {
  return InRange(slot) ? slots_[slot].connection.load() : nullptr;
}

int16_t SESSIONTABLE::SetConnection(uint16_t slot, CCONNECTION* connection) {
  if (!InRange(slot)) return kErrBadParameter;
  slots_[slot].connection = connection;
  return 0;
}

SlotState SESSIONTABLE::State(uint16_t slot) const {
  return InRange(slot) ? static_cast<SlotState>(slots_[slot].state.load()) : kSlotFree;
}

int16_t SESSIONTABLE::MarkWaiting(uint16_t slot) {
  if (!InRange(slot)) return kErrBadParameter;
  slots_[slot].state = kSlotWaiting;
  return 0;
}

int16_t SESSIONTABLE::MarkActive(uint16_t slot) {
  if (!InRange(slot)) return kErrBadParameter;
  slots_[slot].state = kSlotActive;
  return 0;
}

// Must run on the session's own thread, since it records the caller's id.
int16_t SESSIONTABLE::StoreCurrentThreadId(uint16_t slot) {
  if (!InRange(slot)) return kErrBadParameter;
  slots_[slot].thread_id = std::this_thread::get_id();
  return 0;
}

std::thread::id SESSIONTABLE::ThreadId(uint16_t slot) const {
  return InRange(slot) ? slots_[slot].thread_id.load() : std::thread::id();
}

int16_t SESSIONTABLE::SetThreadHandle(uint16_t slot, std::thread::native_handle_type handle) {
  if (!InRange(slot)) return kErrBadParameter;
  slots_[slot].thread_handle = handle;
  return 0;
}

std::thread::native_handle_type SESSIONTABLE::ThreadHandle(uint16_t slot) const {
  return InRange(slot) ? slots_[slot].thread_handle.load() : std::thread::native_handle_type{};
}

// Takes no lock, so the result stays usable only while the caller keeps the session from being
// torn down.
CSESSION* SESSIONTABLE::GetSession(uint16_t slot) const {
  CCONNECTION* connection = Connection(slot);
  return connection ? GetConnectionSession(*connection) : nullptr;
}

}  // namespace ZorvikCore::ZorvikServer
