#include "capi/zv_settings.h"

#include "capi/call_bracket.h"
#include "capi/op_codes.h"

extern "C" {

ZV_EXPORT int16_t ZV_ICache(int16_t handle, int16_t mode) {
  return HandleCall(handle, opcode::kOpICache, 0, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    engine.SetCacheMode(mode);
    return 0;
  });
}

}  // extern "C"
