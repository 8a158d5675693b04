/*
 * Answers C callers' questions about the indexes of an open database. An export passes its
 * operation code and a lambda to AnswerCall or HandleCall, and the lambda puts the question to the
 * engine. Counts, places and description values go out through the caller's pointer, while the
 * yes-or-no questions use the return value itself. Whatever is read from an index description goes
 * through DescOf, which checks it first.
 */
#include "capi/zv_indexes.h"

#include "capi/answer_call.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"

namespace {

using ZorvikCore::CZORVIK;
using ZorvikCore::INDEXDESC;

// The checked index's description; its segments end inside the table.
const INDEXDESC& DescOf(CZORVIK& engine, int16_t index) {
  // The number has to pass before GetIndexDesc is called, because its result is dereferenced at
  // once.
  engine.CheckIndexNumber(index);
  const INDEXDESC& desc = *engine.GetIndexDesc(index);
  // last_segment is the place of the last segment, not a count, so kMaxSegments itself is already
  // too high: in a table of 16, 15 passes and 16 is refused. The loops below run up to and
  // including this place and rely on the check.
  if (desc.last_segment < 0 || desc.last_segment >= ZorvikCore::kMaxSegments) Raise(ZorvikCore::kErrBadBlock);
  return desc;
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_GetIndexNb(int16_t handle, int16_t file, int16_t* count) {
  return AnswerCall(handle, opcode::kOpGetIndexNb, file, count, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    return e.GetIndexNb(file);
  });
}

ZV_EXPORT int16_t ZV_GetIndIndex(int16_t handle, int16_t file, int16_t i, int16_t* index) {
  return AnswerCall(handle, opcode::kOpGetIndIndex, file, index, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    // The engine refuses a place outside 0 to count - 1 with -2374.
    return e.GetFileIndexNumber(file, i);
  });
}

ZV_EXPORT int16_t ZV_GetIndexInd(int16_t handle, int16_t index, int16_t* i) {
  // -1 is an answer, not a failure: the output starts at 0 as for the rest.
  return AnswerCall(handle, opcode::kOpGetIndexInd, 0, i, [&](CZORVIK& e) {
    e.CheckIndexNumber(index);
    return e.GetIndexInd(index);
  });
}

ZV_EXPORT int16_t ZV_GetIndexRecord(int16_t handle, int16_t index, int16_t* file) {
  return AnswerCall(handle, opcode::kOpGetIndexRecord, 0, file, [&](CZORVIK& e) { return DescOf(e, index).file; });
}

ZV_EXPORT int16_t ZV_GetIndexDesc(int16_t handle, int16_t index, ZVDEFSSINDEX* segments, int16_t* last) {
  return AnswerCall(handle, opcode::kOpGetIndexDesc, 0, last, [&](CZORVIK& e) {
    FailNull(segments);
    const INDEXDESC& desc = DescOf(e, index);
    for (int s = 0; s <= desc.last_segment; ++s)
      segments[s] = {desc.segments[s].offset, desc.segments[s].length, desc.segments[s].type};
    // An index of one segment answers 0, which is also what the output holds after a failure, so
    // only the status tells the two apart.
    return desc.last_segment;
  });
}

ZV_EXPORT int16_t ZV_GetIndexFlag(int16_t handle, int16_t index, int16_t* flags) {
  return AnswerCall(handle, opcode::kOpGetIndexFlag, 0, flags, [&](CZORVIK& e) { return DescOf(e, index).flags; });
}

ZV_EXPORT int16_t ZV_GetIndexLen(int16_t handle, int16_t index, int16_t* length) {
  return AnswerCall(handle, opcode::kOpGetIndexLen, 0, length, [&](CZORVIK& e) {
    const INDEXDESC& desc = DescOf(e, index);
    int total = 0;
    // With last_segment 2 and lengths 4, 2 and 8, s runs from 0 to 2 and the total is 14.
    for (int s = 0; s <= desc.last_segment; ++s) total += desc.segments[s].length;
    return total;
  });
}

ZV_EXPORT int16_t ZV_IsRecInIndex(int16_t handle, int16_t index, int32_t position) {
  return HandleCall(handle, opcode::kOpIsRecInIndex, 0, [&](CZORVIK& e) {
    e.CheckIndexNumber(index);
    // The exported position is signed and the engine's unsigned. The cast keeps the bits, so a
    // position above 2147483647 comes in as a negative number: -2 stands for 4294967294.
    return e.IsRecInIndex(index, static_cast<uint32_t>(position));
  });
}

ZV_EXPORT int16_t ZV_IsRecIndexModified(int16_t handle, int16_t index, int32_t position) {
  return HandleCall(handle, opcode::kOpIsRecIndexModified, 0, [&](CZORVIK& e) {
    e.CheckIndexNumber(index);
    return e.IsRecIndexModified(index, static_cast<uint32_t>(position));
  });
}

ZV_EXPORT int16_t ZV_IsValidPos(int16_t handle, int16_t file, int32_t position) {
  return HandleCall(handle, opcode::kOpIsValidPos, 0,
                    [&](CZORVIK& e) { return e.IsValidPos(file, static_cast<uint32_t>(position)); });
}

}  // extern "C"
