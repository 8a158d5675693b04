/*
 * Answers questions about names, types, ordinals and field values of an open database by asking
 * the ZVQ_Res function of the same name. AskTwin turns the handle into the three leading arguments
 * those functions take: module, resource number and file version. The remaining arguments pass
 * through, either by a lambda written out or by ZV_HANDLE_FORM. Unlike the functions built on
 * HandleCall, these carry no operation code, and their errors become a status in GuardedStatus
 * alone.
 */
#include "capi/zvq_handles.h"

#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "descriptions/desc_errors.h"
#include "descriptions/desc_queries.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace {

// The twin asked with the description source and file version of the
// database of `handle`.
template <class Twin>
int16_t AskTwin(int16_t handle, Twin&& twin) {
  return GuardedStatus([&]() -> int16_t {
    const LibraryEngine& engine = AsLibraryEngine(GetBaseObject(handle));
    // Resource number 0 means the database has no description to ask, so the call ends here and
    // the twin never runs.
    if (engine.DescriptionResource() == 0) Raise(ZorvikDesc::kErrDescMissing);
    // The number is narrowed to the signed 16-bit type the twins take, so one above 32767 arrives
    // negative with the same bits: 40000 becomes -25536. The version comes from the header of the
    // open database, not from the caller.
    return twin(engine.DescriptionModule(), static_cast<int16_t>(engine.DescriptionResource()),
                static_cast<int32_t>(engine.Header().version));
  });
}

}  // namespace

// The forms whose further arguments pass through as they are.
#define ZV_HANDLE_FORM(Name, Type1, Arg1, Type2, Arg2)                                   \
  ZV_EXPORT int16_t ZVQ_Get##Name(int16_t handle, Type1 Arg1, Type2 Arg2) {              \
    return AskTwin(handle, [&](void* module, int16_t id, int32_t version) {              \
      return ZVQ_ResGet##Name(module, id, version, Arg1, Arg2);                          \
    });                                                                                  \
  }

extern "C" {

ZV_EXPORT int16_t ZVQ_GetBaseName(int16_t handle, char* name) {
  return AskTwin(handle, [&](void* m, int16_t id, int32_t v) { return ZVQ_ResGetBaseName(m, id, v, name); });
}

ZV_EXPORT int16_t ZVQ_GetBaseShortName(int16_t handle, char* name) {
  return AskTwin(handle, [&](void* m, int16_t id, int32_t v) { return ZVQ_ResGetBaseShortName(m, id, v, name); });
}

// This line defines ZVQ_GetFileName(handle, file, name), which returns ZVQ_ResGetFileName(module,
// id, version, file, name). A new line here therefore needs a twin whose name matches after
// ZVQ_ResGet and whose last two arguments have the same order and types.
ZV_HANDLE_FORM(FileName, int16_t, file, char*, name)
ZV_HANDLE_FORM(FileShortName, int16_t, file, char*, name)
ZV_HANDLE_FORM(VracName, int16_t, vrac, char*, name)
ZV_HANDLE_FORM(VracShortName, int16_t, vrac, char*, name)
ZV_HANDLE_FORM(IndexName, int16_t, index, char*, name)
ZV_HANDLE_FORM(IndexShortName, int16_t, index, char*, name)
ZV_HANDLE_FORM(FieldName, int16_t, field, char*, name)
ZV_HANDLE_FORM(FieldShortName, int16_t, field, char*, name)
ZV_HANDLE_FORM(FileInd, int16_t, file, int16_t*, ordinal)
ZV_HANDLE_FORM(VracInd, int16_t, vrac, int16_t*, ordinal)
ZV_HANDLE_FORM(IndexInd, int16_t, index, int16_t*, ordinal)
ZV_HANDLE_FORM(IFileName, int16_t, ordinal, char*, name)
ZV_HANDLE_FORM(IFileShortName, int16_t, ordinal, char*, name)
ZV_HANDLE_FORM(IFieldName, int16_t, ordinal, char*, name)
ZV_HANDLE_FORM(IFieldShortName, int16_t, ordinal, char*, name)
ZV_HANDLE_FORM(IVracName, int16_t, ordinal, char*, name)
ZV_HANDLE_FORM(IVracShortName, int16_t, ordinal, char*, name)
ZV_HANDLE_FORM(IFileType, int16_t, ordinal, int16_t*, type)
ZV_HANDLE_FORM(IVracType, int16_t, ordinal, int16_t*, type)
ZV_HANDLE_FORM(FieldType, int16_t, field, int16_t*, ordinal)
ZV_HANDLE_FORM(Type, int16_t, type, int16_t*, values)
ZV_HANDLE_FORM(Field, int16_t, ordinal, int16_t*, values)

// The database's own indexes bound the ordinal first.
ZV_EXPORT int16_t ZVQ_GetIIndexName(int16_t handle, int16_t ordinal, char* name) {
  return AskTwin(handle, [&](void* m, int16_t id, int32_t v) -> int16_t {
    // Ordinals count from 0: with 5 indexes, 0 to 4 go to the twin, while -1 and 5 are refused.
    // The engine is looked up again because AskTwin hands its lambda only the module, number and
    // version. The error is returned rather than raised, as the lambda's result is already the
    // status.
    if (ordinal < 0 || ordinal >= GetBaseObject(handle).Header().index_count) return ZorvikCore::kErrBadIndexNumber;
    return ZVQ_ResGetIIndexName(m, id, v, ordinal, name);
  });
}

ZV_EXPORT int16_t ZVQ_GetIIndexShortName(int16_t handle, int16_t ordinal, char* name) {
  return AskTwin(handle, [&](void* m, int16_t id, int32_t v) -> int16_t {
    // The bound is the same as for the long name, so both functions accept exactly the same
    // ordinals and should be changed together.
    if (ordinal < 0 || ordinal >= GetBaseObject(handle).Header().index_count) return ZorvikCore::kErrBadIndexNumber;
    return ZVQ_ResGetIIndexShortName(m, id, v, ordinal, name);
  });
}

// The record is only read here and the value is the output; both are untyped, so the caller must
// provide room that fits the field.
ZV_EXPORT int16_t ZVQ_GetFieldVal(int16_t handle, int16_t field, const void* record, void* value) {
  return AskTwin(handle,
                 [&](void* m, int16_t id, int32_t v) { return ZVQ_ResGetFieldVal(m, id, v, field, record, value); });
}

// The direction is reversed: the value is only read, and the caller's record is what the twin may
// change.
ZV_EXPORT int16_t ZVQ_SetFieldVal(int16_t handle, int16_t field, void* record, const void* value) {
  return AskTwin(handle,
                 [&](void* m, int16_t id, int32_t v) { return ZVQ_ResSetFieldVal(m, id, v, field, record, value); });
}

}  // extern "C"

#undef ZV_HANDLE_FORM
