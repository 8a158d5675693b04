/*
 * Carries the auxiliary-field calls from the C interface to the engine object behind the handle.
 * Each function hands its work as a lambda to AnswerCall, EffectCall or HandleCall, according to
 * whether it yields a value, no result or a status of its own. Definitions cross by a pointer
 * cast, since both sides share one layout. Whole-record data instead goes through the engine's
 * converter, after a read and before a write, and the write converts a copy.
 */
#include "capi/zv_auxdata.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "capi/answer_call.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"
#include "foundation/table_layouts.h"

namespace {

using ZorvikCore::CZORVIK;
using ZorvikCore::DEFAUXFIELD;
namespace Def = ZorvikCore::AuxDefLayout;

// The caller's entries are the engine's form, byte for byte.
static_assert(sizeof(ZVDEFAUXFIELD) == sizeof(DEFAUXFIELD) && sizeof(ZVDEFAUXFIELD) == 38);
// Equal sizes would not show two members that had traded places, so the offsets are pinned too:
// number at 4, name at 6, and 6 + 32 gives the 38 bytes.
static_assert(offsetof(ZVDEFAUXFIELD, number) == offsetof(DEFAUXFIELD, number));
static_assert(offsetof(ZVDEFAUXFIELD, name) == offsetof(DEFAUXFIELD, name));

// Views the caller's array in place, so what the engine writes lands directly in the caller's
// entries. This holds only as long as the asserts above do.
DEFAUXFIELD* AsEngine(ZVDEFAUXFIELD* p) { return reinterpret_cast<DEFAUXFIELD*>(p); }
const DEFAUXFIELD* AsEngine(const ZVDEFAUXFIELD* p) { return reinterpret_cast<const DEFAUXFIELD*>(p); }

// The file check, and -2430 for a temporary file: its records carry no
// auxiliary data.
LibraryEngine& Permanent(CZORVIK& engine, int16_t file) {
  // Checked before the temporary test, so a bad number gets the check's own error and not -2430.
  engine.CheckFileNumber(file);
  if (CZORVIK::IsTempNumber(file)) Raise(ZorvikCore::kErrUnavailable);
  return AsLibraryEngine(engine);
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_GetAuxMaxField(int16_t handle, int16_t* count) {
  return AnswerCall(handle, opcode::kOpGetAuxMaxField, 0, count, [](CZORVIK& e) { return e.Header().aux_field_count; });
}

ZV_EXPORT int16_t ZV_GetAuxNbField(int16_t handle, int16_t* count) {
  return AnswerCall(handle, opcode::kOpGetAuxNbField, 0, count, [](CZORVIK& e) { return e.TotalAuxFields(); });
}

ZV_EXPORT int16_t ZV_GetAuxDataLen(int16_t handle, int16_t file, int16_t* length) {
  return AnswerCall(handle, opcode::kOpGetAuxDataLen, file, length, [&](CZORVIK& e) {
    // Uses the plain number check and not Permanent, so a temporary file gets a length of 0
    // instead of an error.
    e.CheckFileNumber(file);
    return e.GetAuxDataLen(file);
  });
}

ZV_EXPORT int16_t ZV_GetAuxDataNbField(int16_t handle, int16_t file, int16_t* count) {
  return AnswerCall(handle, opcode::kOpGetAuxDataNbField, file, count,
                    [&](CZORVIK& e) { return Permanent(e, file).GetAuxDataNbField(file); });
}

ZV_EXPORT int16_t ZV_GetAuxDataStruct(int16_t handle, int16_t file, ZVDEFAUXFIELD* list) {
  return EffectCall(handle, opcode::kOpGetAuxDataStruct, file, [&](CZORVIK& e) {
    Permanent(e, file).GetAuxDataStruct(file, AsEngine(list));
  });
}

ZV_EXPORT int16_t ZV_GetAuxDataFStruct(int16_t handle, int16_t file, int16_t field, ZVDEFAUXFIELD* out) {
  return HandleCall(handle, opcode::kOpGetAuxDataFStruct, file, [&](CZORVIK& e) -> int16_t {
    // The definition is first read into a local block, so *out stays untouched when the field does
    // not exist. The status is also tested before the null check: a missing field answers its
    // status even when out is null.
    uint8_t def[Def::kSize];
    const int16_t status = Permanent(e, file).GetAuxDataFStruct(file, field, def);
    if (status != 0) return status;
    FailNull(out);
    // The engine's tables are in host order.
    std::memcpy(&out->length, def + Def::kLength, 2);
    std::memcpy(&out->type, def + Def::kType, 2);
    std::memcpy(&out->number, def + Def::kNumber, 2);
    // All 32 bytes are copied and no terminator is added, so a name that fills the array has none.
    std::memcpy(out->name, def + Def::kName, Def::kNameSize);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetAuxFieldInd(int16_t handle, int16_t file, const ZVDEFAUXFIELD* byName, int16_t* i) {
  return HandleCall(handle, opcode::kOpGetAuxFieldInd, file, [&](CZORVIK& e) {
    LibraryEngine& library = Permanent(e, file);
    FailNull(byName);
    // Only the name of byName is used; its length, type and number may hold anything.
    return library.GetAuxFieldInd(file, byName->name, i);
  });
}

ZV_EXPORT int16_t ZV_SetAuxDataStruct(int16_t handle, int16_t file, int16_t count, const ZVDEFAUXFIELD* list) {
  return HandleCall(handle, opcode::kOpSetAuxDataStruct, file,
                    [&](CZORVIK& e) { return Permanent(e, file).DefineAuxDataStruct(file, count, AsEngine(list)); });
}

ZV_EXPORT int16_t ZV_GetAuxData(int16_t handle, int16_t file, int32_t position, void* buffer) {
  return HandleCall(handle, opcode::kOpGetAuxData, file, [&](CZORVIK& e) -> int16_t {
    LibraryEngine& library = Permanent(e, file);
    // The same 32 bits taken as unsigned: a position of -1 reaches the engine as 4294967295.
    const auto record = static_cast<uint32_t>(position);
    if (!buffer) {
      // Only whether the record has auxiliary data: read into a buffer of
      // our own and drop it.
      std::vector<uint8_t> scratch(e.GetAuxDataLen(file));
      // An empty vector's data() need not be null, so a length of 0 passes null explicitly. The
      // bytes are dropped, so they are not converted.
      return e.GetAuxData(file, record, scratch.empty() ? nullptr : scratch.data());
    }
    const int16_t status = e.GetAuxData(file, record, buffer);
    // Converts in place, and only after a successful read; on any other status the buffer may
    // still hold the caller's own bytes, which a conversion would alter.
    if (status == 0) library.Converter().CvtGetAuxData(file, static_cast<uint8_t*>(buffer));
    return status;
  });
}

ZV_EXPORT int16_t ZV_SetAuxData(int16_t handle, int16_t file, int32_t position, void* buffer) {
  return HandleCall(handle, opcode::kOpSetAuxData, file, [&](CZORVIK& e) -> int16_t {
    LibraryEngine& library = Permanent(e, file);
    // The conversion works in place, so it is done on a copy and the caller's buffer keeps its
    // host form for further use. The buffer must hold at least GetAuxDataLen bytes.
    std::vector<uint8_t> copy;
    if (buffer) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      copy.assign(bytes, bytes + e.GetAuxDataLen(file));
      library.Converter().CvtSetAuxData(file, copy.data());
    }
    return e.SetAuxData(file, static_cast<uint32_t>(position), buffer ? copy.data() : nullptr, 0);
  });
}

ZV_EXPORT int16_t ZV_GetAuxDataField(int16_t handle, int16_t file, int16_t field, void* auxData, void* value) {
  return EffectCall(handle, opcode::kOpGetAuxDataField, file, [&](CZORVIK& e) {
    Permanent(e, file).GetAuxDataField(file, field, static_cast<const uint8_t*>(auxData), value);
  });
}

ZV_EXPORT int16_t ZV_SetAuxDataField(int16_t handle, int16_t file, int16_t field, void* auxData, void* value) {
  // Changes only the caller's buffer; storing the new value takes a ZV_SetAuxData with that buffer
  // afterwards.
  return EffectCall(handle, opcode::kOpSetAuxDataField, file, [&](CZORVIK& e) {
    Permanent(e, file).SetAuxDataField(file, field, static_cast<uint8_t*>(auxData), value);
  });
}

}  // extern "C"
