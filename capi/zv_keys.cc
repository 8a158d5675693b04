#include "capi/zv_keys.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capi/call_bracket.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "foundation/failinfo.h"

namespace {

using ZorvikCore::INDEXDESC;
using ZorvikCore::kErrBadBlock;

size_t KeyLength(const INDEXDESC& index) {
  size_t length = 0;
  for (int s = 0; s <= index.last_segment && s < ZorvikCore::kMaxSegments; ++s) length += index.segments[s].length;
  return length;
}

// The key's segments copied into a whole key buffer, so that a caller's key
// of just the index's length is never read past its end.
void CopyKey(const INDEXDESC& index, const void* key, uint8_t* out) {
  FailNull(key);
  std::memcpy(out, key, std::min(KeyLength(index), size_t{ZorvikCore::kKeyBufferSize}));
}

ZorvikCore::KeyContext KeyContextOf(ZorvikCore::CZORVIK& engine) {
  return {engine.Header().version, static_cast<int16_t>(engine.GetPlatform())};
}

// A copy of the caller's record, as long as its file's records.
std::vector<uint8_t> CopyRecord(ZorvikCore::CZORVIK& engine, const INDEXDESC& index, const void* record) {
  FailNull(record);
  const auto* bytes = static_cast<const uint8_t*>(record);
  return std::vector<uint8_t>(bytes, bytes + engine.GetRecordLen(index.file));
}

// Every segment inside the record and the key inside a key buffer, before
// any byte is written.
void CheckSegments(const INDEXDESC& index, size_t record_length) {
  if (index.last_segment < 0 || index.last_segment >= ZorvikCore::kMaxSegments ||
      KeyLength(index) > ZorvikCore::kKeyBufferSize)
    Raise(kErrBadBlock);
  for (int s = 0; s <= index.last_segment; ++s)
    if (size_t{index.segments[s].offset} + index.segments[s].length > record_length) Raise(kErrBadBlock);
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_CmpIndex(int16_t handle, int16_t index, const void* keyA, const void* keyB,
                              int16_t* result) {
  return HandleIndexCall(handle, opcode::kOpCmpIndex, index, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    const INDEXDESC* desc = engine.GetIndexDesc(index);
    FailNull(desc);
    FailNull(result);
    uint8_t a[ZorvikCore::kKeyBufferSize] = {};
    uint8_t b[ZorvikCore::kKeyBufferSize] = {};
    CopyKey(*desc, keyA, a);
    CopyKey(*desc, keyB, b);
    *result = static_cast<int16_t>(ZorvikCore::CompareKeys(*desc, KeyContextOf(engine), a, b));
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetIndex(int16_t handle, int16_t index, void* key, const void* record) {
  return HandleIndexCall(handle, opcode::kOpGetIndex, index, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    const LibraryEngine& library = AsLibraryEngine(engine);
    FailNull(key);
    const INDEXDESC desc = *engine.GetIndexDesc(index);
    // The key fields in stored form on a copy: the caller's record stays as given.
    std::vector<uint8_t> copy = CopyRecord(engine, desc, record);
    library.Converter().CvtSetRecordKeys(desc.file, index, copy.data(), false);
    uint8_t built[ZorvikCore::kKeyBufferSize];
    const int length = ZorvikCore::ExtractKey(copy.data(), copy.size(), desc, KeyContextOf(engine), built);
    std::memcpy(key, built, static_cast<size_t>(length));
    return 0;
  });
}

ZV_EXPORT int16_t ZV_SetIndex(int16_t handle, int16_t index, const void* key, void* record) {
  return HandleIndexCall(handle, opcode::kOpSetIndex, index, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    const LibraryEngine& library = AsLibraryEngine(engine);
    FailNull(key);
    const INDEXDESC desc = *engine.GetIndexDesc(index);
    // Worked on a copy, so that a failure leaves the caller's record whole.
    std::vector<uint8_t> copy = CopyRecord(engine, desc, record);
    CheckSegments(desc, copy.size());
    library.Converter().CvtSetRecordKeys(desc.file, index, copy.data(), false);
    const auto* from = static_cast<const uint8_t*>(key);
    for (int s = 0; s <= desc.last_segment; ++s) {
      std::memcpy(copy.data() + desc.segments[s].offset, from, desc.segments[s].length);
      from += desc.segments[s].length;
    }
    library.Converter().CvtGetRecordKeys(desc.file, index, copy.data(), false);
    std::memcpy(record, copy.data(), copy.size());
    return 0;
  });
}

}  // extern "C"
