// Key comparison in the library, in the order the engine's index trees keep:
// the library and the server open the same files, so both compare keys alike.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// *result: negative when key a sorts before key b in the index, 0 when
// equal, positive after. Keys are in stored form, their segments packed.
ZV_EXPORT int16_t ZV_CmpIndex(int16_t handle, int16_t index, const void* keyA, const void* keyB,
                              int16_t* result);

#ifdef __cplusplus
}  // extern "C"
#endif
