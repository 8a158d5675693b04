/*
 * Reads and changes the settings of one open database. Each function passes its handle, an
 * operation code, file number 0 and a small lambda to a call helper. Setters use EffectCall, whose
 * lambda returns nothing; getters with an output pointer use AnswerCall, whose lambda returns the
 * value. Settings that the base engine class does not offer are reached through AsLibraryEngine.
 */
#include "capi/zv_settings.h"

#include "capi/answer_call.h"
#include "capi/call_bracket.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/open_modes.h"

using ZorvikCore::CZORVIK;

extern "C" {

ZV_EXPORT int16_t ZV_ICache(int16_t handle, int16_t mode) {
  return EffectCall(handle, opcode::kOpICache, 0, [&](CZORVIK& engine) { engine.SetCacheMode(mode); });
}

ZV_EXPORT int16_t ZV_GetBaseMode(int16_t handle, int16_t* mode) {
  return AnswerCall(handle, opcode::kOpGetBaseMode, 0, mode, [](CZORVIK& e) { return e.GetBaseMode(); });
}

// The engine receives the mapped mode, not the caller's number, so 3 and 6 both arrive as shared.
ZV_EXPORT int16_t ZV_SetBaseMode(int16_t handle, int16_t mode) {
  return EffectCall(handle, opcode::kOpSetBaseMode, 0,
                    [&](CZORVIK& engine) { engine.SetBaseMode(MapBaseMode(mode)); });
}

ZV_EXPORT int16_t ZV_GetCreatMode(int16_t handle, int16_t* mode) {
  return AnswerCall(handle, opcode::kOpGetCreatMode, 0, mode,
                    [](CZORVIK& e) { return AsLibraryEngine(e).StoredModeAtOpen(); });
}

ZV_EXPORT int16_t ZV_SetGrowSize(int16_t handle, uint32_t minimum) {
  return EffectCall(handle, opcode::kOpSetGrowSize, 0, [&](CZORVIK& engine) { engine.SetGrowSize(minimum); });
}

ZV_EXPORT int16_t ZV_GetGrowSize(int16_t handle, uint32_t* minimum) {
  return AnswerCall(handle, opcode::kOpGetGrowSize, 0, minimum, [](CZORVIK& e) { return e.GetGrowSize(); });
}

ZV_EXPORT int16_t ZV_SetInterface(int16_t handle, int16_t kind) {
  return EffectCall(handle, opcode::kOpSetInterface, 0,
                    [&](CZORVIK& engine) { AsLibraryEngine(engine).Conversions().SetInterfaceKind(kind); });
}

// The kind travels in the return value, so there is no output pointer; kinds 1 to 4 cannot be
// mistaken for a negative status.
ZV_EXPORT int16_t ZV_GetInterface(int16_t handle) {
  return HandleCall(handle, opcode::kOpGetInterface, 0,
                    [](CZORVIK& engine) { return AsLibraryEngine(engine).Conversions().InterfaceKind(); });
}

}  // extern "C"
