// The base manager's notification view: one bracket depth for the process,
// changed by every session thread.
#include <cstring>

#include "engine/base_manager.h"
#include "engine/czorvik.h"

namespace ZorvikCore {

namespace {

// The kind the brackets report; the view does not pass it on.
constexpr uint16_t kKindOperation = 1;

}  // namespace

int16_t ZORVIKMANAGER::Notify(uint16_t handle, uint16_t /*kind*/, int16_t phase, int16_t a,
                              int16_t b, int32_t c, int16_t d, int32_t e, void* information) {
  if (!callback_) return 0;
  if (phase == kPhaseContext && information)
    std::memcpy(GetBase(static_cast<int16_t>(handle))->NotificationContext(), information,
                kNotifyContextSize);
  return callback_(handle, phase, a, b, c, d, e);
}

void ZORVIKMANAGER::BeginNotify(uint16_t handle, int16_t operation, int16_t argument,
                                int32_t growth) {
  if (notify_depth_.fetch_add(1) != 0) return;
  if (growth != 0)
    Notify(handle, kKindOperation, kPhaseBegin, operation, kEventGrowth, -1, 0, 0, nullptr);
  else
    Notify(handle, kKindOperation, kPhaseBegin, operation, argument, 0, 0, 0, nullptr);
}

void ZORVIKMANAGER::EndNotify(uint16_t handle, int16_t operation, int16_t argument,
                              int32_t growth) {
  uint16_t depth = notify_depth_.load();
  do {
    if (depth == 0) return;
  } while (!notify_depth_.compare_exchange_weak(depth, static_cast<uint16_t>(depth - 1)));
  if (depth != 1) return;
  if (growth != 0)
    Notify(handle, kKindOperation, kPhaseEnd, operation, kEventGrowth, -1, 0, 0, nullptr);
  else
    Notify(handle, kKindOperation, kPhaseEnd, operation, argument, 0, 0, 0, nullptr);
}

}  // namespace ZorvikCore
