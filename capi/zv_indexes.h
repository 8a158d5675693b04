// The exported questions on the indexes of an open database: how many a
// file has and which, where an index belongs, its key description, and
// whether a record is in it.
#pragma once

#include <stdint.h>

#include "capi/zv_temp.h"
#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

ZV_EXPORT int16_t ZV_GetIndexNb(int16_t handle, int16_t file, int16_t* count);
// The i-th index of the file, i from 0 to its count - 1 (else -2374).
ZV_EXPORT int16_t ZV_GetIndIndex(int16_t handle, int16_t file, int16_t i, int16_t* index);
// The place of the index among its file's indexes, from 0; -1 for a
// temporary index that is not one of its file's own.
ZV_EXPORT int16_t ZV_GetIndexInd(int16_t handle, int16_t index, int16_t* i);
ZV_EXPORT int16_t ZV_GetIndexRecord(int16_t handle, int16_t index, int16_t* file);
// Copies the index's segments 0 to *last (room for 16) and the place of its
// last segment to *last; 0 after a failure.
ZV_EXPORT int16_t ZV_GetIndexDesc(int16_t handle, int16_t index, ZVDEFSSINDEX* segments, int16_t* last);
ZV_EXPORT int16_t ZV_GetIndexFlag(int16_t handle, int16_t index, int16_t* flags);
// The key length: the sum of the segments' lengths.
ZV_EXPORT int16_t ZV_GetIndexLen(int16_t handle, int16_t index, int16_t* length);
// 1 when the record at `position` is in the index, 0 when not.
ZV_EXPORT int16_t ZV_IsRecInIndex(int16_t handle, int16_t index, int32_t position);
// 1 when the record's key is no longer its entry's (or it has none).
ZV_EXPORT int16_t ZV_IsRecIndexModified(int16_t handle, int16_t index, int32_t position);
// 1 when `position` holds a record of the file, 0 when not.
ZV_EXPORT int16_t ZV_IsValidPos(int16_t handle, int16_t file, int32_t position);

#ifdef __cplusplus
}  // extern "C"
#endif
