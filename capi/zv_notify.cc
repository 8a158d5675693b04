#include "capi/zv_notify.h"

#include <optional>

#include "capi/call_bracket.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "foundation/guarded.h"

namespace {

constexpr int16_t kEveryBase = -1;

int16_t PollOne(ZorvikCore::CZORVIK& engine) {
  engine.SetCurrentOperation(opcode::kOpPoll, 0);
  return engine.Poll();
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_Notify(int16_t handle, int16_t number, int16_t code, int16_t value, int16_t scope,
                            int32_t value2) {
  return HandleCall(handle, opcode::kOpNotify, number, [&](ZorvikCore::CZORVIK& engine) {
    // The engine's Notify leaves the call before it reports and enters it
    // again after, so the bracket stays balanced; while it reports, nothing
    // the call uses may be destroyed.
    auto* library = dynamic_cast<LibraryEngine*>(&engine);
    std::optional<LibraryEngine::NotifyUnderWay> under_way;
    if (library) under_way.emplace(*library);
    return engine.Notify(number, code, value, scope, value2, 0);
  });
}

ZV_EXPORT int16_t ZV_Poll(int16_t handle) {
  return GuardedStatus([&]() -> int16_t {
    LibraryCallScope call;
    if (handle != kEveryBase) return PollOne(GetBaseObject(handle));
    const OpenBaseTable& table = GetOpenBaseTable();
    int16_t answer = 1;
    for (int16_t h = 0; h < kOpenBaseSlots; ++h)
      if (table.IsUsed(h) && PollOne(*table.Get(h).engine) == 0) answer = 0;
    return answer;
  });
}

}  // extern "C"
