// Cursor functions of the direct-access API: reads by rank and relative to
// the current record, the current position, counts and position tests, the
// walk over the cells of the database, and vracs. Records and vracs are in
// the application's form.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Places the cursor of the index's file on the record at `position` and
// reads it into `buffer` (may be null).
ZV_EXPORT int16_t ZV_SetRecordPos(int16_t handle, int16_t index, int32_t position, void* buffer);
// The record position of the file's current record; status 1 when there is
// no current record.
ZV_EXPORT int16_t ZV_GetRecordPos(int16_t handle, int16_t file, int32_t* position);
// Reads the record of rank `rank` in the index.
ZV_EXPORT int16_t ZV_LectNb(int16_t handle, int16_t index, uint32_t rank, void* buffer);
// Moves `count` entries (taken as signed) from the current record and
// reads; *moved (may be null) receives the entries actually moved.
ZV_EXPORT int16_t ZV_GetRelative(int16_t handle, int16_t index, uint32_t count, void* buffer, int32_t* moved);
// The next cell of the database after *position (0: the first): *kind 0 a
// vrac, 1 a record, with its number and length. Status 1 past the last.
ZV_EXPORT int16_t ZV_GetDirect(int16_t handle, int16_t* kind, uint32_t* position, int16_t* length, void* buffer,
                               int16_t* number);
// Entries of the index between the records at `first` and `last`.
ZV_EXPORT int16_t ZV_Count(int16_t handle, int16_t index, int32_t first, int32_t last, int32_t* count);
// *where: bit 0 when the record at `position` is the index's first, bit 1
// when its last.
ZV_EXPORT int16_t ZV_LastFirst(int16_t handle, int16_t index, int32_t position, int16_t* where);
// The number of entries the database counts for the index of the file.
ZV_EXPORT int16_t ZV_GetNbElem(int16_t handle, int16_t file, int16_t index, int32_t* count);
// The file's end-of-index flag; 1 on any failure as well.
ZV_EXPORT int16_t ZV_GetFI(int16_t handle, int16_t file);
// The file's bitmap of modified indexes.
ZV_EXPORT int16_t ZV_GetIndMod(int16_t handle, int16_t file, int16_t* out);
ZV_EXPORT int16_t ZV_LitVrac(int16_t handle, int16_t vrac, uint16_t length, void* buffer);
ZV_EXPORT int16_t ZV_EcritVrac(int16_t handle, int16_t vrac, uint16_t length, void* buffer);

#ifdef __cplusplus
}  // extern "C"
#endif
