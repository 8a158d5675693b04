/*
 * Answers the SQL questions of an application on a library without an SQL back end. Each function
 * still goes through a call helper, so a handle has to lead to an engine before its lambda can
 * run. Number checks stand ahead of the engine call, so a bad number gets its own status rather
 * than the general refusal.
 */
#include "capi/zv_sql.h"

#include "capi/answer_call.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"

namespace {

using ZorvikCore::CZORVIK;

constexpr int16_t kMaxSqlFileIndexes = 16;

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_SqlGetDatabaseType(int16_t handle, int16_t* type) {
  return AnswerCall(handle, opcode::kOpSqlGetDatabaseType, 0, type, [](CZORVIK& e) { return e.SqlGetDatabaseType(); });
}

ZV_EXPORT int16_t ZV_SqlGetServeur(int16_t handle, char* name) {
  return EffectCall(handle, opcode::kOpSqlGetServeur, 0, [&](CZORVIK& e) { e.SqlGetServeur(name); });
}

ZV_EXPORT int16_t ZV_SqlGetDatabase(int16_t handle, char* name) {
  return EffectCall(handle, opcode::kOpSqlGetDatabase, 0, [&](CZORVIK& e) { e.SqlGetDatabase(name); });
}

// The engine is asked before the pointer is checked, so its refusal comes first even for a null
// connection, and the caller's variable is written only once both have passed.
ZV_EXPORT int16_t ZV_SqlGetConnection(int16_t handle, void** connection) {
  return EffectCall(handle, opcode::kOpSqlGetConnection, 0, [&](CZORVIK& e) {
    void* made = e.SqlGetConnection();
    FailNull(connection);
    *connection = made;
  });
}

// The output is cleared outside the call, so it holds 0 even when the handle is bad. The unnamed
// arguments are ignored.
ZV_EXPORT int16_t ZV_SqlNewIndex(int16_t handle, int16_t file, int16_t, int32_t, int32_t, int16_t* index) {
  if (index) *index = 0;
  return EffectCall(handle, opcode::kOpSqlNewIndex, file, [&](CZORVIK& e) {
    e.CheckFileNumber(file);
    e.SqlNewIndex(file);
  });
}

// Counts 1 to 16 go on to the engine; 0 or 17 is refused here with the same kind of status.
ZV_EXPORT int16_t ZV_SqlNewFile(int16_t handle, int16_t kind, int32_t, int16_t count, int32_t, int32_t, void*,
                                void*) {
  return EffectCall(handle, opcode::kOpSqlNewFile, 0, [&](CZORVIK& e) {
    if (count < 1 || count > kMaxSqlFileIndexes) Raise(ZorvikCore::kErrUnavailable);
    e.SqlNewFile(kind);
  });
}

ZV_EXPORT int16_t ZV_SqlGetIndexName(int16_t handle, int16_t index, char* name) {
  return EffectCall(handle, opcode::kOpSqlGetIndexName, 0, [&](CZORVIK& e) {
    e.CheckIndexNumber(index);
    e.SqlGetIndexName(index, name);
  });
}

ZV_EXPORT int16_t ZV_SqlGetFileName(int16_t handle, int16_t number, char* name) {
  return EffectCall(handle, opcode::kOpSqlGetFileName, 0, [&](CZORVIK& e) {
    e.CheckIndexNumber(number);
    e.SqlGetFileName(number, name);
  });
}

}  // extern "C"
