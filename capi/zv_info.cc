/*
 * Answers questions about an open database as a whole, and has two exports that do work on it: one
 * extends the file, one checks an index tree. Single values go through AnswerCall, whose lambda
 * reads a header field or asks the engine. Names go through PathAnswer, which fills a caller's
 * buffer, and the description source has two optional outputs and handles them itself.
 */
#include "capi/zv_info.h"

#include <cstring>

#include "capi/answer_call.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "foundation/file_api.h"

namespace {

using ZorvikCore::CZORVIK;

// A name or path of the database into a caller's buffer of 260 bytes,
// empty after a failure.
template <class Body>
int16_t PathAnswer(int16_t handle, char* out, Body&& body) {
  // Emptied before the call starts, so the buffer is already a valid empty string if the handle is
  // refused or the body fails. A null buffer is passed over here and refused inside the call,
  // where the failure becomes a status.
  if (out) out[0] = '\0';
  return HandleCall(handle, 0, 0, [&](CZORVIK& engine) -> int16_t {
    FailNull(out);
    body(engine, out);
    return 0;
  });
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_GetBaseFree(int16_t handle, uint32_t* free) {
  return AnswerCall(handle, opcode::kOpGetBaseFree, 0, free, [](CZORVIK& e) { return e.GetBaseFree(); });
}

ZV_EXPORT int16_t ZV_SetBaseLen(int16_t handle, uint32_t bytes) {
  // The engine's own answer is the return value; there is no output to set.
  return HandleCall(handle, opcode::kOpSetBaseLen, 0, [&](CZORVIK& e) { return e.SetBaseLen(bytes); });
}

ZV_EXPORT int16_t ZV_GetBaseLen(int16_t handle, uint32_t* length) {
  return AnswerCall(handle, opcode::kOpGetBaseLen, 0, length, [](CZORVIK& e) { return e.GetBaseLen(); });
}

ZV_EXPORT int16_t ZV_GetBaseVers(int16_t handle, int32_t* version) {
  // This is the version of the database itself; ZV_GetFileVers reads a separate header field for
  // the version of the description, and the two can differ.
  return AnswerCall(handle, opcode::kOpGetBaseVers, 0, version, [](CZORVIK& e) { return e.Header().version; });
}

ZV_EXPORT int16_t ZV_GetFileVers(int16_t handle, int32_t* version) {
  return AnswerCall(handle, opcode::kOpGetFileVers, 0, version,
                    [](CZORVIK& e) { return e.Header().description_version; });
}

ZV_EXPORT int16_t ZV_GetBaseCreator(int16_t handle, int32_t* creator) {
  return AnswerCall(handle, opcode::kOpGetBaseCreator, 0, creator, [](CZORVIK& e) { return e.Header().creator; });
}

ZV_EXPORT int16_t ZV_GetBaseType(int16_t handle, int32_t* type) {
  return AnswerCall(handle, opcode::kOpGetBaseType, 0, type, [](CZORVIK& e) { return e.Header().file_type; });
}

ZV_EXPORT int16_t ZV_GetRecordNb(int16_t handle, int16_t* count) {
  // The count is of files, not of the records stored in them: a database with 3 files answers 3
  // however many records they hold.
  return AnswerCall(handle, opcode::kOpGetRecordNb, 0, count, [](CZORVIK& e) { return e.Header().file_count; });
}

ZV_EXPORT int16_t ZV_GetVracNb(int16_t handle, int16_t* count) {
  return AnswerCall(handle, opcode::kOpGetVracNb, 0, count, [](CZORVIK& e) { return e.Header().vrac_count; });
}

ZV_EXPORT int16_t ZV_GetRecordLen(int16_t handle, int16_t file, int16_t* length) {
  return AnswerCall(handle, opcode::kOpGetRecordLen, 0, length, [&](CZORVIK& e) {
    // Refuses a bad file number before the engine looks up a length for it.
    e.CheckFileNumber(file);
    return e.GetRecordLen(file);
  });
}

ZV_EXPORT int16_t ZV_GetAcces(int16_t handle, int16_t* access) {
  // The engine is not asked, but the question still goes through AnswerCall like the others, so
  // the handle and the output get the same treatment.
  return AnswerCall(handle, opcode::kOpGetAcces, 0, access, [](CZORVIK&) { return 1; });
}

ZV_EXPORT int16_t ZV_GetBaseName(int16_t handle, char* name) {
  return PathAnswer(handle, name, [](CZORVIK& e, char* out) { FileGetName(e.GetBasePath().path, out); });
}

ZV_EXPORT int16_t ZV_GetBaseFullName(int16_t handle, char* path) {
  return PathAnswer(handle, path, [](CZORVIK& e, char* out) {
    // Copies the whole path array, not just the text up to its terminator, so the caller's buffer
    // must have the full 260 bytes even when the path is short.
    std::memcpy(out, e.GetBasePath().path, sizeof e.GetBasePath().path);
  });
}

ZV_EXPORT int16_t ZV_GetBaseResId(int16_t handle, void** module, int16_t* resourceId) {
  // Both outputs are cleared ahead of the call, so neither keeps an old value after a failure.
  // Each is tested separately because a caller may want only one of them.
  if (module) *module = nullptr;
  if (resourceId) *resourceId = 0;
  return HandleCall(handle, opcode::kOpGetBaseResId, 0, [&](CZORVIK& e) -> int16_t {
    // The description source is asked of LibraryEngine, so the engine has to be converted before
    // either output is filled.
    const LibraryEngine& library = AsLibraryEngine(e);
    if (module) *module = library.DescriptionModule();
    if (resourceId) *resourceId = static_cast<int16_t>(library.DescriptionResource());
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetModif(int16_t handle, int32_t* value) {
  return AnswerCall(handle, opcode::kOpGetModif, 0, value, [](CZORVIK& e) { return e.GetModif(); });
}

ZV_EXPORT int16_t ZV_WalkTree(int16_t handle, int16_t index, int32_t* result) {
  return AnswerCall(handle, opcode::kOpWalkTree, 0, result, [&](CZORVIK& e) {
    e.CheckIndexNumber(index);
    return e.WalkTree(index);
  });
}

}  // extern "C"
