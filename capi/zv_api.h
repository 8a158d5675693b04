// The exported functions of the library's context and open-database table.
// Handles are the entries 0 to 29 of the table; every status is 16 bits.
// The header is C, for the applications that call the library.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The application's notification callback: (handle, phase, a, b, c, d, e).
// Its answer to a step (phase 2) cancels the operation when not 0; every
// other answer is ignored.
typedef int16_t (*ZVNOTIFYPROC)(int16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c,
                                int16_t d, int32_t e);

// Counts one user of the library; the first one fills the context.
ZV_EXPORT int16_t ZV_Init(ZVNOTIFYPROC callback, int16_t maxUsers, int16_t cacheBuffers,
                          const char* userName, int32_t interfaceVersion);
// Counts one user out; the last one closes every open database and frees
// the index-block cache. It returns its status, so that a close or a block
// write-back that failed is not lost: 0, the first close that failed, a
// block the cache could not write back, or -2500 when called from inside a
// call of the library. Callers that ignore the result lose nothing else.
ZV_EXPORT int16_t ZV_End(void);
ZV_EXPORT void ZV_SetCreator(int32_t creator);
ZV_EXPORT void ZV_SetNbConnection(int16_t count);
ZV_EXPORT int16_t ZV_GetNbOpenBase(int16_t* count);
// The handle of the i-th open database in table order, counted from 0.
ZV_EXPORT int16_t ZV_GetIndBaseRef(int16_t i, int16_t* handle);

#ifdef __cplusplus
}  // extern "C"
#endif
