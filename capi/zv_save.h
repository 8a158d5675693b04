// Saving and restoring the positions of every open database around
// application code that moves them (record hooks, computed fields).
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A moveable block of the positions of every open database; null when it
// cannot be made. It belongs to the caller until ZV_Restore frees it.
ZV_EXPORT void* ZV_Save(void);
// Puts the positions back into each database that is still the same open,
// and frees the block. A null block, one ZV_Save did not hand out or one
// restored already does nothing.
ZV_EXPORT void ZV_Restore(void* block);

#ifdef __cplusplus
}  // extern "C"
#endif
