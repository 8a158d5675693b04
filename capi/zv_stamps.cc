/*
 * Moves protection words, modification stamps, replication numbers and the database identifier
 * between the application's signed C types and the engine's unsigned ones. The record functions
 * check the file number first and then pass the position on as an unsigned value. Outputs are
 * filled from locals or from the engine's answer after it has returned, so a failure never leaves
 * half an answer behind.
 */
#include "capi/zv_stamps.h"

#include <cstring>

#include "capi/answer_call.h"
#include "capi/op_codes.h"
#include "foundation/sdate.h"

namespace {

using ZorvikCore::CZORVIK;

// The identifier functions copy raw bytes between the two types, so both must have the same size
// for the copies to stay in bounds.
static_assert(sizeof(ZVGUID) == sizeof(ZorvikCore::GUID));

}  // namespace

extern "C" {

// The output is cleared before the handle is looked up, so every failure leaves 0 there. The
// engine's own status is the answer, which is why HandleCall is used, and the word is copied only
// when that status is 0. The cast keeps the 16 bits: a word of 0x8000 reaches the caller as
// -32768.
ZV_EXPORT int16_t ZV_GetRecordProt(int16_t handle, int16_t file, int32_t position, int16_t* protection) {
  if (protection) *protection = 0;
  return HandleCall(handle, opcode::kOpGetRecordProt, file, [&](CZORVIK& e) -> int16_t {
    FailNull(protection);
    e.CheckFileNumber(file);
    uint16_t word = 0;
    const int16_t status = e.GetRecordProt(file, static_cast<uint32_t>(position), &word);
    if (status == 0) *protection = static_cast<int16_t>(word);
    return status;
  });
}

ZV_EXPORT int16_t ZV_SetRecordProt(int16_t handle, int16_t file, int32_t position, int16_t protection) {
  return HandleCall(handle, opcode::kOpSetRecordProt, file, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    return e.SetRecordProt(file, static_cast<uint32_t>(position), static_cast<uint16_t>(protection));
  });
}

ZV_EXPORT int16_t ZV_GetRecordModification(int16_t handle, int16_t file, int32_t position, int16_t* date,
                                           int32_t* creator, int32_t* replication) {
  return EffectCall(handle, opcode::kOpGetRecordModification, file, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    CDATE when;
    uint32_t by = 0, number = 0;
    e.GetRecordModification(file, static_cast<uint32_t>(position), &when, &by, &number);
    // Each output is tested by itself, so a caller may ask for just one of the three values.
    if (date) *date = static_cast<int16_t>(when.ToSDate());
    if (creator) *creator = static_cast<int32_t>(by);
    if (replication) *replication = static_cast<int32_t>(number);
  });
}

ZV_EXPORT int16_t ZV_SetRecordModification(int16_t handle, int16_t file, int32_t position, int16_t date,
                                           int32_t creator, int32_t replication) {
  return EffectCall(handle, opcode::kOpSetRecordModification, file, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    // The date goes through an unsigned 16-bit type so that its top bit is not extended as a sign:
    // -1 becomes 65535.
    const CDATE when(static_cast<uint16_t>(date));
    e.SetRecordModification(file, static_cast<uint32_t>(position), &when, static_cast<uint32_t>(creator),
                            static_cast<uint32_t>(replication));
  });
}

ZV_EXPORT int16_t ZV_BaseReplicate(int16_t handle) {
  return EffectCall(handle, opcode::kOpBaseReplicate, 0, [](CZORVIK& e) {
    e.BaseReplicate();
  });
}

ZV_EXPORT int16_t ZV_GetBaseReplication(int16_t handle, int32_t* value) {
  return AnswerCall(handle, opcode::kOpGetBaseReplication, 0, value,
                    [](CZORVIK& e) { return e.GetBaseReplication(); });
}

ZV_EXPORT int16_t ZV_SetBaseReplication(int16_t handle, int32_t value) {
  return EffectCall(handle, opcode::kOpSetBaseReplication, 0, [&](CZORVIK& e) {
    e.SetBaseReplication(static_cast<uint32_t>(value));
  });
}

ZV_EXPORT int16_t ZV_GetBaseGUID(int16_t handle, ZVGUID* guid) {
  if (guid) std::memset(guid, 0, sizeof *guid);
  return EffectCall(handle, opcode::kOpGetBaseGUID, 0, [&](CZORVIK& e) {
    // The null check sits inside the call, so a null pointer is answered with a status after the
    // handle has been resolved; the clearing above has to make its own test.
    FailNull(guid);
    std::memcpy(guid->bytes, e.GetDatabaseGuid().bytes.data(), sizeof guid->bytes);
  });
}

// The identifier is copied into a local of the engine's type, so the engine never holds a pointer
// to the caller's structure through this call.
ZV_EXPORT int16_t ZV_SetBaseGUID(int16_t handle, const ZVGUID* guid) {
  return EffectCall(handle, opcode::kOpSetBaseGUID, 0, [&](CZORVIK& e) {
    FailNull(guid);
    ZorvikCore::GUID id;
    std::memcpy(id.bytes.data(), guid->bytes, sizeof guid->bytes);
    e.SetBaseGUID(&id);
  });
}

}  // extern "C"
