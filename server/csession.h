// One connected client: what the server knows of it between requests. A
// session is used by its own thread; other sessions' threads read it under
// the global mutex or the lock tables' mutexes.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/record_pos.h"
#include "platform/sync.h"
#include "server/lock_types.h"

namespace ZorvikCore {
class CZORVIK;
}

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;

inline constexpr size_t kSessionNameSize = 34;  // zero-terminated, at most 33 characters
inline constexpr size_t kMailboxSize = 5;
inline constexpr size_t kMessageTextSize = 256;
inline constexpr size_t kFillKeySize = 128;
inline constexpr uint16_t kNoSlot = 0xFFFF;
inline constexpr size_t kOpenFileNameSize = 256;  // zero-terminated, at most 255 characters

// Whom the server acts for in a session: the peer's user over the local
// socket, the guest account over TCP. The user name a client sends is a
// label only.
struct USERIDENTITY {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  bool Known() const { return uid != static_cast<uid_t>(-1); }
};

struct MAILBOXMESSAGE {
  uint16_t sender = 0;  // slot of the sending session
  std::array<char, kMessageTextSize> text{};
};

// The state of an index fill from its start to its end.
struct INDEXFILLSTATE {
  bool walking = false;  // a walk is under way: the next step may come
  int16_t index = 0;     // the new index, which every step must name
  uint32_t with_data = 0;
  int16_t file = 0;
  int16_t source_index = 0;
  RECORDPOS end;      // record 0: no end before the end of the source index
  RECORDPOS current;  // the record last offered
  // Where the walk stands in the source index by key, to find its place
  // again when another session deletes the record last offered: that
  // record's source key and the records of that key offered so far.
  std::array<uint8_t, kFillKeySize> source_key{};
  std::vector<uint32_t> offered_of_key;
  // The record last offered as it was read: another session may delete it
  // and give its cell to another record, or rewrite it, before the step.
  std::vector<uint8_t> offered_record;
  // A range whose end record lies past its start by key ends, when the end
  // record was deleted, at the first record past the end record's key.
  bool bounded_by_key = false;
  std::array<uint8_t, kFillKeySize> end_key{};
};

struct CSESSION {
  uint16_t slot = kNoSlot;
  std::array<char, kSessionNameSize> user_name{};
  std::array<char, kSessionNameSize> station_name{};
  CZORVIK* database = nullptr;  // the open database, null when none
  uint32_t protocol_version = 0;  // 0 until a connect is accepted
  FILELOCKSTATE* file_lock_states = nullptr;
  BASELOCKSTATE database_locks;
  LOCKWAIT* pending_wait = nullptr;  // set while a file lock operation that may wait runs
  INDEXFILLSTATE index_fill;
  uint32_t wait_kind = 0;  // 0 a file lock, 1 the database-level lock
  int16_t wait_file = 0;
  int16_t wait_mode = 0;
  uint32_t message_cursor = 0;
  std::vector<uint32_t> file_registrations;  // one count per file of the database
  uint32_t user_notice_registrations = 0;
  uint32_t message_registrations = 0;
  uint32_t growth_size = 0;
  uint16_t mailbox_count = 0;
  std::array<MAILBOXMESSAGE, kMailboxSize> mailbox{};
  std::atomic<uint32_t> pre_read = 0;  // a read of the next head is outstanding
  std::atomic<int16_t> current_request_code = 0;
  int16_t pre_read_status = 0;
  std::array<uint8_t, 4> pre_read_head{};
  uint32_t wait_frame_sent = 0;
  platform::CSYNCEVENT client_data{0, 0};
  std::thread reader;
  USERIDENTITY identity;  // none until a connect names it
  uint32_t creator_code = 0;
  // The name of the open database's file (after its last separator), empty
  // when none: set and cleared under the session-table mutex, so the status
  // snapshot never reads the database object, which a close deletes.
  std::array<char, kOpenFileNameSize> open_file_name{};
};

}  // namespace ZorvikCore::ZorvikServer
