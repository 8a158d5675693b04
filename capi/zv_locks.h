// The exported lock functions. The library opens its databases exclusively
// and has no other users to coordinate with: the numbers are checked, and
// nothing is locked.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The locks one user holds on one file.
typedef struct ZVFILELOCKDESC {
  uint16_t shared, exclusive, modify, deny, recordLocks;
} ZVFILELOCKDESC;

ZV_EXPORT int16_t ZV_LockFile(int16_t handle, int16_t file, int16_t mode);
ZV_EXPORT int16_t ZV_UnLockFile(int16_t handle, int16_t file, int16_t mode);
ZV_EXPORT int16_t ZV_LockRecord(int16_t handle, int16_t file, int16_t mode, int32_t position);
ZV_EXPORT int16_t ZV_UnLockRecord(int16_t handle, int16_t file, int16_t mode, int32_t position);
ZV_EXPORT int16_t ZV_LockVrac(int16_t handle, int16_t vrac, int16_t mode);
ZV_EXPORT int16_t ZV_UnLockVrac(int16_t handle, int16_t vrac, int16_t mode);
// 0: nothing is locked.
ZV_EXPORT int16_t ZV_IsFileLockDl(int16_t handle, int16_t file);
ZV_EXPORT int16_t ZV_IsFileLockMo(int16_t handle, int16_t file);
ZV_EXPORT int16_t ZV_IsRecLockMo(int16_t handle, int16_t file, int32_t position);
// Zeroes one entry per file of the database; `file` is not used.
ZV_EXPORT int16_t ZV_GetFileLockDesc(int16_t handle, int16_t file, ZVFILELOCKDESC* out);

#ifdef __cplusplus
}  // extern "C"
#endif
