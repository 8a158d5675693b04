// The call bracket around every operation on an open base, and the
// notification bracket through the base manager's notification view.
#include <limits>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore {

void CZORVIK::EnterCall() {
  CallStateGuard guard(*this);
  if (closing_) Raise(kErrClosing);
  // A counter at its limit refuses the call rather than wrap to 0, which
  // would let a close believe that no call is running.
  if (busy_ == std::numeric_limits<uint16_t>::max()) Raise(kErrCallsBusy);
  ++busy_;
}

void CZORVIK::LeaveCall() noexcept {
  try {
    CallStateGuard guard(*this);
    if (closing_) return;
    if (notify_depth_ > 0) EndNotification(0);
    // A leave without an enter leaves the counter at 0.
    if (busy_ > 0) --busy_;
  } catch (...) {
    // The leave half runs on every exit path of a call; it never fails it.
  }
}

void CZORVIK::SetClosing(bool closing) {
  CallStateGuard guard(*this);
  closing_ = closing ? 1 : 0;
}

void CZORVIK::BeginNotification(int32_t value) {
  if (notify_) notify_->BeginNotify(base_slot_, current_operation_, current_argument_, value);
  ++notify_depth_;
}

void CZORVIK::EndNotification(int32_t value) {
  if (notify_depth_ == 0) return;
  if (notify_) notify_->EndNotify(base_slot_, current_operation_, current_argument_, value);
  --notify_depth_;
}

int16_t CZORVIK::IsNotifying() { return notify_depth_ > 0 ? 1 : 0; }

int16_t CZORVIK::SendNotification(uint16_t kind, int16_t phase, int16_t a, int16_t b, int32_t c,
                                  int16_t d, int32_t e, void* information) {
  if (!notify_) return 0;
  return notify_->Notify(base_slot_, kind, phase, a, b, c, d, e, information);
}

int16_t CZORVIK::LeaveCallAndNotify(int16_t scope, uint16_t kind, int16_t phase, int16_t a,
                                    int16_t b, int32_t c, int16_t d, int32_t e,
                                    void* information) {
  LeaveCall();
  int16_t answer = 0;
  if (scope == 1 || scope == 3) {
    // The caller's bracket is open again whatever the notification did.
    UndoOnFailure enter_again([&] { EnterCall(); });
    answer = SendNotification(kind, phase, a, b, c, d, e, information);
  }
  EnterCall();
  return answer;
}

}  // namespace ZorvikCore
