// The exported change notification and poll.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Tells the application of a change: codes 4 to 6 of file `number` (the
// value passed on for 5 only), 7 to 9 of vrac `number` (the value is its
// length), any other as given. Scope 1 or 3 sends it to the object API's
// database object and the callback, with the code as phase; any other scope
// sends nothing. The database cannot be closed or its temporary objects
// disposed of from inside the notification (-2500).
ZV_EXPORT int16_t ZV_Notify(int16_t handle, int16_t number, int16_t code, int16_t value, int16_t scope,
                            int32_t value2);
// 1 unless the engine asks for attention (never, in the library); handle -1
// asks every open database.
ZV_EXPORT int16_t ZV_Poll(int16_t handle);

#ifdef __cplusplus
}  // extern "C"
#endif
