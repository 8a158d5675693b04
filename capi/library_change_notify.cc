// The library engine object's change notification: what ZV_Notify reports
// to the application. A file event 5 carries the caller's value where the
// others carry 0; a vrac event carries the vrac's length and no second
// value.
#include "capi/library_engine.h"
#include "engine/engine_errors.h"
#include "engine/page.h"

namespace {

constexpr int16_t kFileEvent = 4, kFileEventValue = 5, kFileEventLast = 6;
constexpr int16_t kVracEvent = 7, kVracEventLast = 9;
// What a caller reports cannot be cancelled.
constexpr uint16_t kNotCancellable = 0;

}  // namespace

int16_t LibraryEngine::Notify(int16_t number, int16_t type, int16_t a, int16_t phase, int32_t c, int32_t) {
  int16_t value = a;
  int32_t value2 = c;
  if (type >= kFileEvent && type <= kFileEventLast) {
    CheckFileNumber(number);
    if (type != kFileEventValue) value = 0;
  } else if (type >= kVracEvent && type <= kVracEventLast) {
    if (!IsValidPoubelle(number)) Raise(ZorvikCore::kErrBadVracNumber);
    value = static_cast<int16_t>(Pages()->GetVracLength(number));
    value2 = 0;
  }
  return LeaveCallAndNotify(phase, kNotCancellable, type, number, value, value2, 0, 0, nullptr);
}
