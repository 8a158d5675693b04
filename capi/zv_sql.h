// The exported SQL entry points. The library has no SQL back end: it
// answers that it has no database type, server or database, and refuses the
// rest with -2430.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0: no SQL database.
ZV_EXPORT int16_t ZV_SqlGetDatabaseType(int16_t handle, int16_t* type);
// Empty names.
ZV_EXPORT int16_t ZV_SqlGetServeur(int16_t handle, char* name);
ZV_EXPORT int16_t ZV_SqlGetDatabase(int16_t handle, char* name);
// -2430; *connection is left as it was.
ZV_EXPORT int16_t ZV_SqlGetConnection(int16_t handle, void** connection);
// -2430 after the file check; *index is 0.
ZV_EXPORT int16_t ZV_SqlNewIndex(int16_t handle, int16_t file, int16_t kind, int32_t first, int32_t second,
                                 int16_t* index);
// -2430 (a count outside 1 to 16 too).
ZV_EXPORT int16_t ZV_SqlNewFile(int16_t handle, int16_t kind, int32_t length, int16_t count, int32_t first,
                                int32_t second, void* fields, void* indexes);
// -2430 after the index check (the file name's number is checked as an
// index number).
ZV_EXPORT int16_t ZV_SqlGetIndexName(int16_t handle, int16_t index, char* name);
ZV_EXPORT int16_t ZV_SqlGetFileName(int16_t handle, int16_t number, char* name);

#ifdef __cplusplus
}  // extern "C"
#endif
