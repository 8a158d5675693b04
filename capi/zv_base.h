// The exported functions that open, close and create databases. A module is
// the resource module holding the application's compiled description (null:
// the running program); the volume arguments are accepted and not used.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opens the database file of `path` (made full against the current folder)
// under the first free handle, which is written to *handle; -2418 when all
// 30 are in use.
ZV_EXPORT int16_t ZV_Ouvre(void* module, const char* path, int16_t volume, int16_t mode,
                           int16_t resourceId, int16_t* handle);
// Closes the database and frees its handle; when the close fails the
// database stays open under it.
ZV_EXPORT int16_t ZV_Ferme(int16_t handle);
// Makes a new database file from the description, without opening it. An
// existing file of that path is replaced only by a whole new file; one that
// a handle holds open is refused with -3032, a read-only one with -3005.
ZV_EXPORT int16_t ZV_Create(void* module, const char* path, int16_t volume, int16_t mode,
                            int32_t type, int32_t creator, uint32_t size, int16_t resourceId);

#ifdef __cplusplus
}  // extern "C"
#endif
