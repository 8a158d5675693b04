// The table of session slots: a slot's number is its session's identity on
// the wire (the sender of notices, the target of messages, a bit of the
// recipient set). The listening endpoints take slots too.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/sync.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

inline constexpr uint16_t kSessionSlots = 257;

enum SlotState : uint16_t { kSlotFree = 0, kSlotActive = 1, kSlotWaiting = 2 };

class SESSIONTABLE {
 public:
  // Every slot free, with its own index.
  SESSIONTABLE();
  SESSIONTABLE(const SESSIONTABLE&) = delete;
  SESSIONTABLE& operator=(const SESSIONTABLE&) = delete;

  // Taken for allocation, release, teardown, the status snapshot and the
  // stop; recursive, as the teardown and the stop free slots holding it.
  platform::CSYNCMUTEX& Mutex() { return mutex_; }

  // The lowest free slot, made active for `connection`; 31000 and no slot
  // when none is free.
  int16_t AllocSlot(CCONNECTION* connection, uint16_t* slot);
  // Frees the slot and forgets its connection; -3087 for a number outside
  // the table.
  int16_t FreeSlot(uint16_t slot);

  // Unlocked: a slot's connection does not change while its session runs.
  // A number outside the table answers null, kSlotFree or -3087.
  CCONNECTION* Connection(uint16_t slot) const;
  int16_t SetConnection(uint16_t slot, CCONNECTION* connection);
  SlotState State(uint16_t slot) const;
  int16_t MarkWaiting(uint16_t slot);
  int16_t MarkActive(uint16_t slot);
  // The session thread of the slot: its identifier, stored by the thread
  // itself, and its handle, stored by the thread that made it.
  int16_t StoreCurrentThreadId(uint16_t slot);
  std::thread::id ThreadId(uint16_t slot) const;
  int16_t SetThreadHandle(uint16_t slot, std::thread::native_handle_type handle);
  std::thread::native_handle_type ThreadHandle(uint16_t slot) const;

  // The session attached to the slot's connection, or null.
  CSESSION* GetSession(uint16_t slot) const;

 private:
  struct Slot {
    uint16_t slot = 0;
    std::atomic<CCONNECTION*> connection = nullptr;
    std::atomic<uint16_t> state = kSlotFree;
    std::atomic<std::thread::id> thread_id{};
    std::atomic<std::thread::native_handle_type> thread_handle{};
  };
  static bool InRange(uint16_t slot) { return slot < kSessionSlots; }

  platform::CSYNCMUTEX mutex_;
  Slot slots_[kSessionSlots];
};

}  // namespace ZorvikCore::ZorvikServer
