// The versions of the library and of the descriptions an application
// carries. None of them takes a handle.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0x60000, the library's version.
ZV_EXPORT int32_t ZV_GetVers(void);
// 0x30001, the newest interface version the library accepts.
ZV_EXPORT int32_t ZV_GetVersInterface(void);
// The file version of the module's description `resourceId` (the first
// word of its ZORV resource); -2000 when there is none, -2001 when it is too
// short for the word.
ZV_EXPORT int16_t ZV_GetBaseResVers(void* module, uint16_t resourceId, int32_t* version);
// The description's own version (its word at 48), 0 for a description of
// version 0x20003, which has none; failures as above.
ZV_EXPORT int16_t ZV_GetFileResVers(void* module, uint16_t resourceId, int32_t* version);

#ifdef __cplusplus
}  // extern "C"
#endif
