// The entries of the lock tables that the sessions sharing one database keep
// in its engine object, and in each session for its own part. Chains of
// holders and queues of waiters are linked by session slot numbers.
#pragma once

#include <cstdint>

namespace ZorvikCore::ZorvikServer {

inline constexpr int16_t kEndOfChain = -1;
inline constexpr int kVracLockCount = 255;  // vracs 0 to 254
inline constexpr uint16_t kNoHolder = 0xFFFF;

// Lock modes of files, records, vracs and the database level.
enum LOCKMODE : int16_t { kLockSH = 0, kLockEX = 1, kLockDL = 2, kLockMO = 3, kLockRD = 4 };

// The database-level lock; also the SH and EX parts of a file's locks. In
// the database's table the counts are totals and the links heads; in a
// session's table the counts are its own and the links the next session,
// and each `_before` the holder before it in its chain (kEndOfChain at the
// head), so that a holder leaves its chain without a walk from the head
// (unused in the database's table).
struct BASELOCKSTATE {
  uint16_t sh_count = 0;
  int16_t sh_holders = kEndOfChain;
  int16_t sh_waiters = kEndOfChain;
  uint16_t ex_count = 0;
  int16_t ex_holders = kEndOfChain;
  int16_t ex_waiters = kEndOfChain;
  int16_t sh_before = kEndOfChain;
  int16_t ex_before = kEndOfChain;
};

// One file's locks: the MO fields come before the DL fields.
struct FILELOCKSTATE : BASELOCKSTATE {
  uint16_t mo_count = 0;
  int16_t mo_holders = kEndOfChain;
  uint16_t dl_count = 0;
  int16_t dl_holders = kEndOfChain;
  int16_t mo_before = kEndOfChain;
  int16_t dl_before = kEndOfChain;
};

// One (record, session) that holds a record lock, kept in the order of
// creation.
struct RECORDLOCK {
  uint32_t position = 0;  // the record's cell position
  int16_t session = kEndOfChain;
  uint16_t mo_count = 0;
  uint16_t rd_count = 0;
  int16_t file = 0;
};

// One vrac's lock, indexed by vrac number.
struct VRACLOCK {
  uint16_t holder = kNoHolder;
  uint16_t count = 0;
};

// The wait of one lock operation, on its thread's stack while it runs.
// Changed only under the table mutex of the lock waited for: a file wait is
// the session's pending wait, with the file and mode in its wait fields; a
// database-level wait is kept by the database, so that the walks of file
// waits never read what the database-level mutex guards.
// A woken waiter keeps its place in the queue until it takes the lock, so
// that one that finds the lock taken again waits on where it stood.
struct LOCKWAIT {
  bool queued = false;  // in a waiter queue, asleep or woken
  bool woken = false;   // told by a waker that it may go, not yet tested again
};

}  // namespace ZorvikCore::ZorvikServer
