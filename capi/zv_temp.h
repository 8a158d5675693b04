// Temporary files and indexes of an open database: they live until they are
// disposed of or the database is closed, and are never written into its file.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// One key segment: offset in the record, length, key field type.
typedef struct ZVDEFSSINDEX {
  uint16_t offset;
  uint8_t length;
  uint8_t type;
} ZVDEFSSINDEX;

// One index of a new temporary file. Applications of interface versions
// 0x10000 to 0x10005 pass the older form with 8 segments (34 bytes).
typedef struct ZVDEFFILEINDEX {
  int16_t lastSegment;
  ZVDEFSSINDEX segments[16];
} ZVDEFFILEINDEX;

// A temporary file with 1 to 16 indexes, whose numbers go to indexNumbers.
// *number is the file's (negative) number, 0 after a failure.
ZV_EXPORT int16_t ZV_NewFile(int16_t handle, int16_t recordLength, int16_t indexCount,
                             const void* definitions, int16_t* indexNumbers, int16_t* number);
// The application's filter of a fill: 1 takes the record (application's
// form), 0 leaves it; from interface version 0x10002 any other answer fails
// the fill with that status.
typedef int16_t (*ZVFILTERPROC)(int32_t context, void* record);

// A temporary index over `file` with the given key, filled from the records
// of `index` (one of the file's) from position `first` (0: the first) to
// `last` (0: the last), through `filter` when given; first and last -1 make
// it empty. *number is its number, 0 after a failure.
ZV_EXPORT int16_t ZV_NewIndex(int16_t handle, int16_t file, int16_t index, int16_t lastSegment,
                              const ZVDEFSSINDEX* segments, int32_t context, int32_t first,
                              int32_t last, ZVFILTERPROC filter, int16_t* number);
// Removes a temporary file with its indexes.
ZV_EXPORT int16_t ZV_DisposeFile(int16_t handle, int16_t number);
// Removes a temporary index over a file of the database; a temporary file's
// own indexes go with the file.
ZV_EXPORT int16_t ZV_DisposeIndex(int16_t handle, int16_t number);
// Adds the record at `position` to a temporary index over a file of the
// database, its key built from `record` (application's form) when given,
// else from the stored record.
ZV_EXPORT int16_t ZV_AddIndex(int16_t handle, int16_t number, int32_t position, void* record);

#ifdef __cplusplus
}  // extern "C"
#endif
