#include "capi/notify.h"

#include <cstring>

#include "capi/capi_errors.h"
#include "capi/init_context.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace {

// Offsets of the values in the packed record.
constexpr int kOffA = 0, kOffB = 2, kOffC = 4, kOffD = 8, kOffE = 10;

template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

NOTIFYVALUES::NOTIFYVALUES(int16_t a, int16_t b, int32_t c, int16_t d, int32_t e) {
  Put(bytes_.data() + kOffA, a);
  Put(bytes_.data() + kOffB, b);
  Put(bytes_.data() + kOffC, c);
  Put(bytes_.data() + kOffD, d);
  Put(bytes_.data() + kOffE, e);
}

NOTIFYVALUES::NOTIFYVALUES(const uint8_t* record) { std::memcpy(bytes_.data(), record, kSize); }

int16_t NOTIFYVALUES::A() const { return Get<int16_t>(bytes_.data() + kOffA); }
int16_t NOTIFYVALUES::B() const { return Get<int16_t>(bytes_.data() + kOffB); }
int32_t NOTIFYVALUES::C() const { return Get<int32_t>(bytes_.data() + kOffC); }
int16_t NOTIFYVALUES::D() const { return Get<int16_t>(bytes_.data() + kOffD); }
int32_t NOTIFYVALUES::E() const { return Get<int32_t>(bytes_.data() + kOffE); }

int16_t LibraryNotifier::Notify(uint16_t handle, uint16_t cancellable, int16_t phase, int16_t a,
                                int16_t b, int32_t c, int16_t d, int32_t e, void*) {
  bool cancelled = false;
  if (sink_) {
    const NOTIFYVALUES values(a, b, c, d, e);
    // A notification never fails the operation that sends it.
    CatchFailure([&] {
      sink_->DispatchNotify(phase, values.Bytes());
      if (!cancellable || phase == kPhaseBegin || !sink_->IsNotifyAborted()) return;
      // Only a step is cancelled; a cancel still pending when the operation
      // ends, or at an opening or closing, is dropped so that it cannot stop
      // a later operation.
      sink_->ResetNotifyAbort();
      cancelled = phase == kPhaseStep;
    });
  }
  // A step the sink cancelled is not the callback's to hear.
  if (cancelled) return 1;
  int16_t answer = 0;
  if (context_.callback)
    answer = context_.callback(static_cast<int16_t>(handle), phase, a, b, c, d, e);
  return answer;
}

int16_t SendLibraryNotification(ZorvikCore::CZORVIK& engine, bool cancellable, int16_t phase,
                                int16_t a, int16_t b, int32_t c, int16_t d, int32_t e) {
  return engine.SendNotification(cancellable ? 1 : 0, phase, a, b, c, d, e, nullptr);
}

void NotifyStep(ZorvikCore::CZORVIK& engine, int16_t a, int16_t event, int32_t c) {
  if (SendLibraryNotification(engine, true, kPhaseStep, a, event, c, 0, 0) != 0)
    Raise(kErrNotifyCancelled);
}
