// What the local engine reports of the base as a whole: its recorded users,
// the lock description (the engine keeps no locks), and the events callers
// hand to the notification path.
#include <cstring>

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// Kinds of event of Notify.
constexpr int16_t kFileEvent = 4, kFileEventValue = 5, kFileEventLast = 6;
constexpr int16_t kVracEvent = 7, kVracEventLast = 9;
// Events that callers send are not cancellable.
constexpr uint16_t kNotCancellable = 0;

}  // namespace

int16_t CZVLOCAL::GetUserNb() { return static_cast<int16_t>(PagesOf(*this).GetUserCount()); }

void CZVLOCAL::GetFileLockDesc(int16_t, FILELOCKDESC* out) {
  FailNull(out);
  std::memset(static_cast<void*>(out), 0, sizeof(FILELOCKDESC) * header_.file_count);
}

int16_t CZVLOCAL::Notify(int16_t number, int16_t type, int16_t a, int16_t phase, int32_t c, int32_t d) {
  int16_t b = a;
  int16_t further = 0;
  if (type >= kFileEvent && type <= kFileEventLast) {
    CheckFileNumber(number);
    b = 0;
    if (type == kFileEventValue) further = static_cast<int16_t>(d);
  } else if (type >= kVracEvent && type <= kVracEventLast) {
    if (!IsValidPoubelle(number)) Raise(kErrBadVracNumber);
    b = static_cast<int16_t>(PagesOf(*this).GetVracLength(number));
  }
  return LeaveCallAndNotify(phase, kNotCancellable, type, number, b, c, further, 0, nullptr);
}

}  // namespace ZorvikCore::ZorvikFile
