// The exported functions on the settings of an open database.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The database's index-block caching in the library's cache: 0 none, 1
// write-through (every block write reaches the file at once, reads come from
// memory), 2 deferred (blocks reach the file when evicted, on a change of
// mode, before an extension and at the close). Leaving 2 writes back the
// database's deferred blocks. Any other mode is refused with -3087 and the
// mode stays as it was.
ZV_EXPORT int16_t ZV_ICache(int16_t handle, int16_t mode);
// The engine object's base mode; a mode given is mapped as an open mode is
// (3 and 6 shared, 4, 5, 7 and 9 exclusive, others as they are).
ZV_EXPORT int16_t ZV_GetBaseMode(int16_t handle, int16_t* mode);
ZV_EXPORT int16_t ZV_SetBaseMode(int16_t handle, int16_t mode);
// The open mode the database file recorded when this handle opened it.
ZV_EXPORT int16_t ZV_GetCreatMode(int16_t handle, int16_t* mode);
// The least number of bytes an automatic growth adds.
ZV_EXPORT int16_t ZV_SetGrowSize(int16_t handle, uint32_t minimum);
ZV_EXPORT int16_t ZV_GetGrowSize(int16_t handle, uint32_t* minimum);
// The interface kind (1 to 4; 2 after the open) that steers the
// conversions between the stored form and the application's. ZV_GetInterface
// answers the kind itself, or a negative status.
ZV_EXPORT int16_t ZV_SetInterface(int16_t handle, int16_t kind);
ZV_EXPORT int16_t ZV_GetInterface(int16_t handle);

#ifdef __cplusplus
}  // extern "C"
#endif
