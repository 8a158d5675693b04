/*
 * Gives applications the user, message and registration calls of a shared database on a library
 * with a single local user. Nearly all functions forward to the engine through EffectCall or
 * AnswerCall. ZV_GetUserDesc instead builds its answer here from the library context, and
 * ZV_GetUser answers a constant. Functions that take a file number check it before the engine is
 * asked to register anything.
 */
#include "capi/zv_users.h"

#include <cstddef>
#include <cstring>

#include "capi/answer_call.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"

namespace {

using ZorvikCore::CZORVIK;

// The application's form: the value after two bytes of padding.
static_assert(sizeof(ZVUSERDESC) == 40 && offsetof(ZVUSERDESC, value) == 36);
// One byte of the 34 is kept for the closing zero, which leaves 33 characters.
constexpr size_t kUserDescNameChars = sizeof(ZVUSERDESC{}.name) - 1;

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_GetUserNb(int16_t handle, int16_t* count) {
  return AnswerCall(handle, opcode::kOpGetUserNb, 0, count, [](CZORVIK& e) { return e.GetUserNb(); });
}

// The lambda does not look at the engine, but going through AnswerCall keeps the handle and the
// output pointer under the same treatment as in the other getters.
ZV_EXPORT int16_t ZV_GetUser(int16_t handle, int16_t* user) {
  return AnswerCall(handle, opcode::kOpGetUser, 0, user, [](CZORVIK&) { return 0; });
}

ZV_EXPORT int16_t ZV_GetUserName(int16_t handle, char* name) {
  return EffectCall(handle, opcode::kOpGetUserName, 0, [&](CZORVIK& e) { e.GetUserName(name); });
}

ZV_EXPORT int16_t ZV_GetUserIDName(int16_t handle, int16_t user, char* name) {
  return EffectCall(handle, opcode::kOpGetUserIDName, 0, [&](CZORVIK& e) { e.GetUserIDName(user, name); });
}

ZV_EXPORT int16_t ZV_GetUserDesc(int16_t handle, int16_t user, ZVUSERDESC* out) {
  return EffectCall(handle, opcode::kOpGetUserDesc, 0, [&](CZORVIK& e) {
    // The user number is tested before the pointer, so a wrong number is answered with kErrNoUser
    // even when the output is null.
    if (user != 0) Raise(ZorvikCore::kErrNoUser);
    FailNull(out);
    const char* given = AsLibraryEngine(e).Context().userName;
    // Clearing the whole structure first supplies the closing zero, the padding and the value of
    // 0. The copy below adds no zero of its own: a name of 40 characters is cut to 33, and byte 33
    // stays 0 from here.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->name, given, strnlen(given, kUserDescNameChars));
  });
}

ZV_EXPORT int16_t ZV_GetUserConnected(int16_t handle, int16_t* count, void* list) {
  // The count is cleared ahead of the call, so it reads 0 even when the handle is refused.
  if (count) *count = 0;
  return EffectCall(handle, opcode::kOpGetUserConnected, 0, [&](CZORVIK& e) { e.GetUserConnected(count, list); });
}

ZV_EXPORT int16_t ZV_GetServeurDesc(int16_t handle, char* description) {
  return EffectCall(handle, opcode::kOpGetServeurDesc, 0, [&](CZORVIK& e) { e.GetServeurDesc(description); });
}

ZV_EXPORT int16_t ZV_RegisterUser(int16_t handle) {
  return EffectCall(handle, opcode::kOpRegisterUser, 0, [](CZORVIK& e) { e.RegisterUser(); });
}

ZV_EXPORT int16_t ZV_UnRegisterUser(int16_t handle) {
  return EffectCall(handle, opcode::kOpUnRegisterUser, 0, [](CZORVIK& e) { e.UnRegisterUser(); });
}

ZV_EXPORT int16_t ZV_RegisterMessage(int16_t handle) {
  return EffectCall(handle, opcode::kOpRegisterMessage, 0, [](CZORVIK& e) { e.RegisterMessage(); });
}

ZV_EXPORT int16_t ZV_UnRegisterMessage(int16_t handle) {
  return EffectCall(handle, opcode::kOpUnRegisterMessage, 0, [](CZORVIK& e) { e.UnRegisterMessage(); });
}

ZV_EXPORT int16_t ZV_SendMessage(int16_t handle, int16_t user, const char* text) {
  return EffectCall(handle, opcode::kOpSendMessage, 0, [&](CZORVIK& e) { e.SendMessage(user, text); });
}

// The engine's answer is itself the result, 1 for no message, so this uses HandleCall; the lambdas
// given to EffectCall return nothing and could not carry it.
ZV_EXPORT int16_t ZV_ReceiveMessage(int16_t handle, void* from, void* text) {
  return HandleCall(handle, opcode::kOpReceiveMessage, 0, [&](CZORVIK& e) { return e.ReceiveMessage(from, text); });
}

ZV_EXPORT int16_t ZV_RegisterFile(int16_t handle, int16_t file) {
  // The file number is passed twice: to the helper as the file of the call, and to the check that
  // must succeed before the engine registers it.
  return EffectCall(handle, opcode::kOpRegisterFile, file, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    e.RegisterFile(file);
  });
}

ZV_EXPORT int16_t ZV_UnRegisterFile(int16_t handle, int16_t file) {
  return EffectCall(handle, opcode::kOpUnRegisterFile, file, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    e.UnRegisterFile(file);
  });
}

}  // extern "C"
