/*
 * Creates, fills and removes temporary files and indexes, translating the application's
 * definitions and records into the forms the engine takes. A new file's definitions are unpacked
 * by ReadDefinitions in the layout that fits the application's interface version. New indexes go
 * to the library engine's FillNewIndex, which also gets the application's filter. Disposals run
 * through HandleDisposingCall and additions through HandleIndexCall, and both index functions
 * refuse permanent indexes first.
 */
#include "capi/zv_temp.h"

#include <cstring>
#include <vector>

#include "capi/call_bracket.h"
#include "capi/capi_errors.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace {

using ZorvikCore::CZORVIK;
using ZorvikCore::DEFFILEINDEX;

constexpr int kMaxTempFileIndexes = 16;
constexpr int kOldSegments = 8;
constexpr size_t kSegmentSize = 4;
constexpr size_t kOldDefinitionSize = 2 + kOldSegments * kSegmentSize;  // 34
// This is the distance between two definitions in the newer form: with 16 segments, as in
// ZVDEFFILEINDEX, 2 + 16 * 4 = 66 bytes. It must stay equal to the size of that structure.
constexpr size_t kDefinitionSize = 2 + ZorvikCore::kMaxSegments * kSegmentSize;

// Applications of these versions pass definitions of 8 segments.
bool HasOldDefinitions(uint32_t version) { return version >= 0x10000 && version <= 0x10005; }

// The caller's definitions, one every `size` bytes, as the engine takes
// them; the place of the last segment is checked against the form before a
// segment is read, so that none is read past the definition.
std::vector<DEFFILEINDEX> ReadDefinitions(const void* definitions, int count, bool old) {
  FailNull(definitions);
  const size_t size = old ? kOldDefinitionSize : kDefinitionSize;
  const int segments = old ? kOldSegments : ZorvikCore::kMaxSegments;
  const auto* in = static_cast<const uint8_t*>(definitions);
  std::vector<DEFFILEINDEX> out(static_cast<size_t>(count));
  // The last segment is a place, not a count: 0 means one segment, and 7 is the highest in the old
  // form. In that form the second definition starts at byte 34 and its third segment at 34 + 2 + 2
  // * 4 = 44.
  for (DEFFILEINDEX& d : out) {
    // The fields are copied bytewise because an untyped caller's block promises no alignment.
    std::memcpy(&d.last_segment, in, 2);
    if (d.last_segment < 0 || d.last_segment >= segments) Raise(ZorvikCore::kErrTempKeyTooLong);
    for (int s = 0; s <= d.last_segment; ++s) {
      const uint8_t* at = in + 2 + static_cast<size_t>(s) * kSegmentSize;
      std::memcpy(&d.segments[s].offset, at, 2);
      d.segments[s].length = at[2];
      d.segments[s].type = at[3];
    }
    in += size;
  }
  return out;
}

// Only temporary indexes are disposed of or take entries.
void RefusePermanentIndex(int16_t number) {
  if (CZORVIK::IsPermanentNumber(number)) Raise(ZorvikCore::kErrBadIndexNumber);
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_NewFile(int16_t handle, int16_t recordLength, int16_t indexCount,
                             const void* definitions, int16_t* indexNumbers, int16_t* number) {
  if (number) *number = 0;
  return HandleCall(handle, opcode::kOpNewFile, 0, [&](CZORVIK& engine) -> int16_t {
    FailNull(number);
    FailNull(indexNumbers);
    // The count has to be checked before the definitions are read, since it sizes the vector and
    // decides how far the caller's block is read; a negative count would turn into a huge size.
    if (indexCount < 1 || indexCount > kMaxTempFileIndexes) Raise(kErrBadTempIndexCount);
    // A wrong choice of form would misplace every definition after the first, looking for the
    // second at byte 66 instead of 34, or the reverse.
    const bool old = HasOldDefinitions(AsLibraryEngine(engine).Context().interfaceVersion);
    const std::vector<DEFFILEINDEX> defs = ReadDefinitions(definitions, indexCount, old);
    // The file number lands in a local first, so the caller's variable keeps its 0 when the engine
    // raises an error.
    int16_t made = 0;
    engine.NewFile(recordLength, static_cast<uint16_t>(indexCount), defs.data(), indexNumbers, &made);
    *number = made;
    return 0;
  });
}

ZV_EXPORT int16_t ZV_NewIndex(int16_t handle, int16_t file, int16_t index, int16_t lastSegment,
                              const ZVDEFSSINDEX* segments, int32_t context, int32_t first,
                              int32_t last, ZVFILTERPROC filter, int16_t* number) {
  if (number) *number = 0;
  return HandleCall(handle, opcode::kOpNewIndex, file, [&](CZORVIK& engine) -> int16_t {
    engine.CheckFileNumber(file);
    engine.CheckIndexNumber(index);
    static_assert(sizeof(ZVDEFSSINDEX) == sizeof(ZorvikCore::DEFSSINDEX));
    std::vector<ZorvikCore::DEFSSINDEX> segs;
    // The last segment is included, so 2 copies three segments. A value out of range copies
    // nothing, which keeps the loop inside the caller's array, and still goes on to FillNewIndex
    // as given.
    if (segments && lastSegment >= 0 && lastSegment < ZorvikCore::kMaxSegments)
      for (int s = 0; s <= lastSegment; ++s)
        segs.push_back({segments[s].offset, segments[s].length, segments[s].type});
    // The bounds become unsigned here, so the pair -1 and -1 that asks for an empty index arrives
    // as 0xFFFFFFFF twice.
    return AsLibraryEngine(engine).FillNewIndex(file, index, lastSegment, segments ? segs.data() : nullptr,
                                                context, static_cast<uint32_t>(first),
                                                static_cast<uint32_t>(last), filter, number);
  });
}

ZV_EXPORT int16_t ZV_DisposeFile(int16_t handle, int16_t number) {
  return HandleDisposingCall(handle, opcode::kOpDisposeFile, number, [&](CZORVIK& engine) -> int16_t {
    engine.CheckFileNumber(number);
    return engine.DisposeFile(number);
  });
}

ZV_EXPORT int16_t ZV_DisposeIndex(int16_t handle, int16_t number) {
  return HandleDisposingCall(handle, opcode::kOpDisposeIndex, 0, [&](CZORVIK& engine) -> int16_t {
    engine.CheckIndexNumber(number);
    RefusePermanentIndex(number);
    return engine.DisposeIndex(number);
  });
}

ZV_EXPORT int16_t ZV_AddIndex(int16_t handle, int16_t number, int32_t position, void* record) {
  return HandleIndexCall(handle, opcode::kOpAddIndex, number, [&](CZORVIK& engine) -> int16_t {
    RefusePermanentIndex(number);
    const int16_t file = engine.GetIndexFile(number);
    std::vector<uint8_t> copy;
    // The key conversion works on a copy, so the caller's record stays in the application's form.
    // The copy takes the full record length of the file the index belongs to, so the caller must
    // supply at least that many bytes. Without a record the engine gets null and takes the key
    // from the stored one.
    if (record) {
      const auto* bytes = static_cast<const uint8_t*>(record);
      copy.assign(bytes, bytes + engine.GetRecordLen(file));
      AsLibraryEngine(engine).Converter().CvtSetRecordKeys(file, number, copy.data(), false);
    }
    return engine.AddIndex(number, static_cast<uint32_t>(position), record ? copy.data() : nullptr,
                           nullptr);
  });
}

}  // extern "C"
