/*
 * Passes the exported lock calls on to the engine after checking the number they are given. File
 * and record functions go through OnFile and vrac functions through OnVrac, so a bad number is
 * refused before the engine's lock method runs. The lock and unlock calls answer 0 on success,
 * while the IsFileLock and IsRecLock questions return the engine's answer. ZV_GetFileLockDesc
 * stands apart and checks no file number.
 */
#include "capi/zv_locks.h"

#include "capi/answer_call.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"

namespace {

using ZorvikCore::CZORVIK;

// ZV_GetFileLockDesc casts the caller's array to the engine's type, so the entries must be equally
// long. Five 16-bit fields make 10 bytes, which puts entry 3 at byte 30 on both sides. The order
// of the fields must match as well, and the size does not show that.
static_assert(sizeof(ZVFILELOCKDESC) == sizeof(ZorvikCore::FILELOCKDESC));

// A function on a file whose body is the engine's answer after the file
// check.
template <class Body>
int16_t OnFile(int16_t handle, int16_t code, int16_t file, Body&& body) {
  // The file number is passed here as well as checked inside, so the call is recorded under the
  // file it concerns.
  return HandleCall(handle, code, file, [&](CZORVIK& e) -> int16_t {
    e.CheckFileNumber(file);
    return body(e);
  });
}

// The vrac counterpart of OnFile. Its body returns nothing, so a refusal can reach the caller only
// by being raised.
template <class Body>
int16_t OnVrac(int16_t handle, int16_t code, int16_t vrac, Body&& body) {
  return EffectCall(handle, code, vrac, [&](CZORVIK& e) {
    if (!e.IsValidPoubelle(vrac)) Raise(ZorvikCore::kErrBadVracNumber);
    body(e);
  });
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_LockFile(int16_t handle, int16_t file, int16_t mode) {
  return OnFile(handle, opcode::kOpLockFile, file, [&](CZORVIK& e) -> int16_t {
    // The body answers 0 once the engine returns, so a failure has to be raised to be seen.
    e.LockFile(file, mode);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_UnLockFile(int16_t handle, int16_t file, int16_t mode) {
  return OnFile(handle, opcode::kOpUnLockFile, file, [&](CZORVIK& e) -> int16_t {
    e.UnLockFile(file, mode);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_LockRecord(int16_t handle, int16_t file, int16_t mode, int32_t position) {
  return OnFile(handle, opcode::kOpLockRecord, file, [&](CZORVIK& e) -> int16_t {
    e.LockRecord(file, mode, static_cast<uint32_t>(position));
    return 0;
  });
}

ZV_EXPORT int16_t ZV_UnLockRecord(int16_t handle, int16_t file, int16_t mode, int32_t position) {
  return OnFile(handle, opcode::kOpUnLockRecord, file, [&](CZORVIK& e) -> int16_t {
    e.UnLockRecord(file, mode, static_cast<uint32_t>(position));
    return 0;
  });
}

ZV_EXPORT int16_t ZV_LockVrac(int16_t handle, int16_t vrac, int16_t mode) {
  return OnVrac(handle, opcode::kOpLockVrac, vrac, [&](CZORVIK& e) { e.LockVrac(vrac, mode); });
}

ZV_EXPORT int16_t ZV_UnLockVrac(int16_t handle, int16_t vrac, int16_t mode) {
  return OnVrac(handle, opcode::kOpUnLockVrac, vrac, [&](CZORVIK& e) { e.UnLockVrac(vrac, mode); });
}

ZV_EXPORT int16_t ZV_IsFileLockDl(int16_t handle, int16_t file) {
  return OnFile(handle, opcode::kOpIsFileLockDl, file, [&](CZORVIK& e) { return e.IsFileLockDl(file); });
}

ZV_EXPORT int16_t ZV_IsFileLockMo(int16_t handle, int16_t file) {
  return OnFile(handle, opcode::kOpIsFileLockMo, file, [&](CZORVIK& e) { return e.IsFileLockMo(file); });
}

ZV_EXPORT int16_t ZV_IsRecLockMo(int16_t handle, int16_t file, int32_t position) {
  return OnFile(handle, opcode::kOpIsRecLockMo, file,
                [&](CZORVIK& e) { return e.IsRecLockMo(file, static_cast<uint32_t>(position)); });
}

ZV_EXPORT int16_t ZV_GetFileLockDesc(int16_t handle, int16_t /*file*/, ZVFILELOCKDESC* out) {
  return EffectCall(handle, opcode::kOpGetFileLockDesc, 0, [&](CZORVIK& e) {
    // The engine is given 0 whatever file the caller named, since the answer covers all files at
    // once. The array needs one entry for each of them: 30 bytes for a database of 3 files.
    e.GetFileLockDesc(0, reinterpret_cast<ZorvikCore::FILELOCKDESC*>(out));
  });
}

}  // extern "C"
