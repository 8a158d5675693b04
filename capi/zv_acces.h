// Record access of the direct-access API: one function that tests, reads,
// writes, updates and deletes records by an access mode, on the
// application's buffers in host form.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Access modes: 1 exist, 2 write, 3 update, 4 and 15 delete, 5 first, 6 last,
// 7 previous, 8 next, 9 lesser, 10 greater, 11 lesser or equal, 12 greater
// or equal, 17 equal; 13, 14 and 16 do nothing. `number` is an index for
// modes 1 and 5 to 12 and 17, a file for 2 to 4, 15 and 16. `buffer` is a
// record of the file; the modes that take a key read it from its fields.
// Status 0, 1 for not found or the end of the index, or an error; mode 17
// (equal) reports a missing key as the error -2607.
ZV_EXPORT int16_t ZV_Acces(int16_t handle, int16_t mode, int16_t number, void* buffer);

#ifdef __cplusplus
}  // extern "C"
#endif
