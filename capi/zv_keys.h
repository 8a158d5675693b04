// Key comparison and key building in the library, in the order and the key
// form of the engine's index trees: the library and the server open the same
// files, so both compare and build keys alike.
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

// Builds the key of `index` from a record of its file in the application's
// form; the key is in stored form, like the keys ZV_CmpIndex compares. It
// takes the index's key length in bytes.
ZV_EXPORT int16_t ZV_GetIndex(int16_t handle, int16_t index, void* key, const void* record);
// Writes the key's values into their fields of a record in the
// application's form; ZV_GetIndex of the record then gives the key back.
ZV_EXPORT int16_t ZV_SetIndex(int16_t handle, int16_t index, const void* key, void* record);

#ifdef __cplusplus
}  // extern "C"
#endif
