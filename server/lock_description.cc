// What a session holds of each file, as the lock description shows it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/byte_order.h"
#include "platform/sync.h"
#include "server/csession.h"
#include "server/czvserver.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// One entry per file holds five 16-bit little-endian fields, MO before DL. The EX count of file 3
// is at 3 * 10 + 2 = 32.
constexpr size_t kEntrySize = 10;
constexpr size_t kShAt = 0, kExAt = 2, kMoAt = 4, kDlAt = 6, kRecordsAt = 8;
constexpr uint16_t kWaits = 0xFFFF;

}  // namespace

// The caller provides 10 bytes for each file described. For a session not registered in its slot
// they are left unwritten.
void CZVSERVER::GetSessionLockDesc(const CSESSION& session, uint8_t* destination) {
  const size_t files = std::min<size_t>(file_locks_.size(), FileCount());
  const auto slot = static_cast<int16_t>(session.slot);
  {
    platform::CSYNCWAITER hold(file_lock_table_, 1);
    if (LockSession(slot) != &session || !session.file_lock_states) return;
    for (size_t f = 0; f < files; ++f) {
      const FILELOCKSTATE& own = session.file_lock_states[f];
      uint8_t* entry = destination + f * kEntrySize;
      StoreU16LE(entry + kShAt, own.sh_count);
      StoreU16LE(entry + kExAt, own.ex_count);
      StoreU16LE(entry + kMoAt, own.mo_count);
      StoreU16LE(entry + kDlAt, own.dl_count);
      StoreU16LE(entry + kRecordsAt, 0);
    }
  }
  {
    // Entered after the file table is free again, so the two parts may show different moments.
    platform::CSYNCWAITER hold(record_lock_table_, 1);
    std::vector<uint32_t> records(files, 0);
    // MO takes are summed, not records: one record taken twice and another once give 3.
    record_locks_.ForEachOf(slot, [&](const RECORDLOCK& lock) {
      if (lock.file >= 0 && static_cast<size_t>(lock.file) < files) records[static_cast<size_t>(lock.file)] += lock.mo_count;
    });
    // The field holds 16 bits: more held records show as its largest count.
    for (size_t f = 0; f < files; ++f)
      StoreU16LE(destination + f * kEntrySize + kRecordsAt,
                 static_cast<uint16_t>(std::min<uint32_t>(records[f], kWaits)));
  }
  // Comes last because it overwrites a count: a session that holds SH twice and waits for EX shows
  // 2 and 0xFFFF. Own counts stop at 0xFFFE, so a count is not mistaken for a wait.
  int16_t file = 0, mode = 0;
  if (GetPendingFileWait(slot, &file, &mode) && file >= 0 && static_cast<size_t>(file) < files &&
      (mode == kLockSH || mode == kLockEX))
    StoreU16LE(destination + static_cast<size_t>(file) * kEntrySize + (mode == kLockSH ? kShAt : kExAt), kWaits);
}

}  // namespace ZorvikCore::ZorvikServer
