#include "capi/zv_keys.h"

#include <cstring>

#include "capi/call_bracket.h"
#include "capi/op_codes.h"
#include "engine/key_compare.h"
#include "foundation/failinfo.h"

namespace {

// The key's segments copied into a whole key buffer, so that a caller's key
// of just the index's length is never read past its end.
void CopyKey(const ZorvikCore::INDEXDESC& index, const void* key, uint8_t* out) {
  FailNull(key);
  size_t length = 0;
  for (int s = 0; s <= index.last_segment && s < ZorvikCore::kMaxSegments; ++s) length += index.segments[s].length;
  if (length > ZorvikCore::kKeyBufferSize) length = ZorvikCore::kKeyBufferSize;
  std::memcpy(out, key, length);
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_CmpIndex(int16_t handle, int16_t index, const void* keyA, const void* keyB,
                              int16_t* result) {
  return HandleIndexCall(handle, opcode::kOpCmpIndex, index, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    const ZorvikCore::INDEXDESC* desc = engine.GetIndexDesc(index);
    FailNull(desc);
    FailNull(result);
    uint8_t a[ZorvikCore::kKeyBufferSize] = {};
    uint8_t b[ZorvikCore::kKeyBufferSize] = {};
    CopyKey(*desc, keyA, a);
    CopyKey(*desc, keyB, b);
    const ZorvikCore::KeyContext context{engine.Header().version, static_cast<int16_t>(engine.GetPlatform())};
    *result = static_cast<int16_t>(ZorvikCore::CompareKeys(*desc, context, a, b));
    return 0;
  });
}

}  // extern "C"
