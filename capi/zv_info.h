// The exported questions on an open database as a whole: the words of its
// header, its counts and lengths, its names and where its description came
// from. Every output is 0 (or empty) after a failure.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Free bytes between the cell area and the index area.
ZV_EXPORT int16_t ZV_GetBaseFree(int16_t handle, uint32_t* free);
// Extends the database file by `bytes`.
ZV_EXPORT int16_t ZV_SetBaseLen(int16_t handle, uint32_t bytes);
// The file size the header records.
ZV_EXPORT int16_t ZV_GetBaseLen(int16_t handle, uint32_t* length);
// The header's words: its version, the description's version (offset 48),
// its creator and its type.
ZV_EXPORT int16_t ZV_GetBaseVers(int16_t handle, int32_t* version);
ZV_EXPORT int16_t ZV_GetFileVers(int16_t handle, int32_t* version);
ZV_EXPORT int16_t ZV_GetBaseCreator(int16_t handle, int32_t* creator);
ZV_EXPORT int16_t ZV_GetBaseType(int16_t handle, int32_t* type);
// The numbers of files and of vracs.
ZV_EXPORT int16_t ZV_GetRecordNb(int16_t handle, int16_t* count);
ZV_EXPORT int16_t ZV_GetVracNb(int16_t handle, int16_t* count);
// The record length of a file, temporary files included.
ZV_EXPORT int16_t ZV_GetRecordLen(int16_t handle, int16_t file, int16_t* length);
// Always 1: the library opens its databases for reading and writing.
ZV_EXPORT int16_t ZV_GetAcces(int16_t handle, int16_t* access);
// The name part of the database's full path, and the full path (260 bytes).
ZV_EXPORT int16_t ZV_GetBaseName(int16_t handle, char* name);
ZV_EXPORT int16_t ZV_GetBaseFullName(int16_t handle, char* path);
// The description source given at the open; either output may be null.
ZV_EXPORT int16_t ZV_GetBaseResId(int16_t handle, void** module, int16_t* resourceId);
// Always 0 in the library.
ZV_EXPORT int16_t ZV_GetModif(int16_t handle, int32_t* value);
// Checks the index's tree and answers its entry count (at most 0x7FFF);
// -2702 on a database opened shared.
ZV_EXPORT int16_t ZV_WalkTree(int16_t handle, int16_t index, int32_t* result);

#ifdef __cplusplus
}  // extern "C"
#endif
