// The description questions on an open database: each takes the handle in
// place of the module, resource identifier and version of its twin in
// descriptions/desc_queries.h, and answers as the twin does with the
// database's description source and file version. -2013 for a handle that
// is not open, -2000 for a database opened without a description.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

ZV_EXPORT int16_t ZVQ_GetBaseName(int16_t handle, char* name);
ZV_EXPORT int16_t ZVQ_GetBaseShortName(int16_t handle, char* name);
ZV_EXPORT int16_t ZVQ_GetFileName(int16_t handle, int16_t file, char* name);
ZV_EXPORT int16_t ZVQ_GetFileShortName(int16_t handle, int16_t file, char* name);
ZV_EXPORT int16_t ZVQ_GetVracName(int16_t handle, int16_t vrac, char* name);
ZV_EXPORT int16_t ZVQ_GetVracShortName(int16_t handle, int16_t vrac, char* name);
ZV_EXPORT int16_t ZVQ_GetIndexName(int16_t handle, int16_t index, char* name);
ZV_EXPORT int16_t ZVQ_GetIndexShortName(int16_t handle, int16_t index, char* name);
ZV_EXPORT int16_t ZVQ_GetFieldName(int16_t handle, int16_t field, char* name);
ZV_EXPORT int16_t ZVQ_GetFieldShortName(int16_t handle, int16_t field, char* name);
ZV_EXPORT int16_t ZVQ_GetFileInd(int16_t handle, int16_t file, int16_t* ordinal);
ZV_EXPORT int16_t ZVQ_GetVracInd(int16_t handle, int16_t vrac, int16_t* ordinal);
ZV_EXPORT int16_t ZVQ_GetIndexInd(int16_t handle, int16_t index, int16_t* ordinal);
ZV_EXPORT int16_t ZVQ_GetIFileName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIFileShortName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIFieldName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIFieldShortName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIVracName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIVracShortName(int16_t handle, int16_t ordinal, char* name);
// An ordinal outside the database's indexes is -2374.
ZV_EXPORT int16_t ZVQ_GetIIndexName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIIndexShortName(int16_t handle, int16_t ordinal, char* name);
ZV_EXPORT int16_t ZVQ_GetIFileType(int16_t handle, int16_t ordinal, int16_t* type);
ZV_EXPORT int16_t ZVQ_GetIVracType(int16_t handle, int16_t ordinal, int16_t* type);
ZV_EXPORT int16_t ZVQ_GetFieldType(int16_t handle, int16_t field, int16_t* ordinal);
ZV_EXPORT int16_t ZVQ_GetType(int16_t handle, int16_t type, int16_t values[3]);
ZV_EXPORT int16_t ZVQ_GetField(int16_t handle, int16_t ordinal, int16_t values[4]);
ZV_EXPORT int16_t ZVQ_GetFieldVal(int16_t handle, int16_t field, const void* record, void* value);
ZV_EXPORT int16_t ZVQ_SetFieldVal(int16_t handle, int16_t field, void* record, const void* value);

#ifdef __cplusplus
}  // extern "C"
#endif
