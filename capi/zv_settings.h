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

#ifdef __cplusplus
}  // extern "C"
#endif
