// The exported functions on the protection and modification stamps of
// records and on the replication values of an open database.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A 16-byte identifier of a database or a site.
typedef struct ZVGUID {
  uint8_t bytes[16];
} ZVGUID;

// The record's protection word.
ZV_EXPORT int16_t ZV_GetRecordProt(int16_t handle, int16_t file, int32_t position, int16_t* protection);
ZV_EXPORT int16_t ZV_SetRecordProt(int16_t handle, int16_t file, int32_t position, int16_t protection);
// The record's modification date, creator and replication; null outputs
// are skipped. A set keeps the stored value wherever 0 is given.
ZV_EXPORT int16_t ZV_GetRecordModification(int16_t handle, int16_t file, int32_t position, int16_t* date,
                                           int32_t* creator, int32_t* replication);
ZV_EXPORT int16_t ZV_SetRecordModification(int16_t handle, int16_t file, int32_t position, int16_t date,
                                           int32_t creator, int32_t replication);
// Starts a new replication of the database; its current number.
ZV_EXPORT int16_t ZV_BaseReplicate(int16_t handle);
ZV_EXPORT int16_t ZV_GetBaseReplication(int16_t handle, int32_t* value);
ZV_EXPORT int16_t ZV_SetBaseReplication(int16_t handle, int32_t value);
// The identifier of the database (all zero before version 0x60000).
ZV_EXPORT int16_t ZV_GetBaseGUID(int16_t handle, ZVGUID* guid);
ZV_EXPORT int16_t ZV_SetBaseGUID(int16_t handle, const ZVGUID* guid);

#ifdef __cplusplus
}  // extern "C"
#endif
