// The exported functions on auxiliary fields: per file, a set of named
// fields stored beside each record, given and taken as one buffer in the
// application's form. A field is named by its ordinal, from 0, which is the
// field numbered ordinal + 1. Every function on a file refuses a temporary
// file with -2430.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// One field: its length, type, number (from 1) and a 32-byte name that need
// not end inside it.
typedef struct ZVDEFAUXFIELD {
  uint16_t length;
  uint16_t type;
  uint16_t number;
  char name[32];
} ZVDEFAUXFIELD;

// The definitions the header has room for, and those in use.
ZV_EXPORT int16_t ZV_GetAuxMaxField(int16_t handle, int16_t* count);
ZV_EXPORT int16_t ZV_GetAuxNbField(int16_t handle, int16_t* count);
// The length of the file's auxiliary data (0 for a temporary file).
ZV_EXPORT int16_t ZV_GetAuxDataLen(int16_t handle, int16_t file, int16_t* length);
ZV_EXPORT int16_t ZV_GetAuxDataNbField(int16_t handle, int16_t file, int16_t* count);
// The file's definitions ordered by number, one entry per field (zeros for
// a number no definition holds).
ZV_EXPORT int16_t ZV_GetAuxDataStruct(int16_t handle, int16_t file, ZVDEFAUXFIELD* list);
// The definition of ordinal `field`; 1 when there is none.
ZV_EXPORT int16_t ZV_GetAuxDataFStruct(int16_t handle, int16_t file, int16_t field, ZVDEFAUXFIELD* out);
// The ordinal of the field named as byName's name (blanks as underscores,
// letters of either case); 1 when no field has it.
ZV_EXPORT int16_t ZV_GetAuxFieldInd(int16_t handle, int16_t file, const ZVDEFAUXFIELD* byName, int16_t* i);
// Defines the file's fields: -2611 a negative count, -2612 an existing
// field's number given twice, -2614 an empty name, -2615 a name given twice.
ZV_EXPORT int16_t ZV_SetAuxDataStruct(int16_t handle, int16_t file, int16_t count, const ZVDEFAUXFIELD* list);
// The record's auxiliary data (1 when it has none); without a buffer, only
// whether it has some.
ZV_EXPORT int16_t ZV_GetAuxData(int16_t handle, int16_t file, int32_t position, void* buffer);
// Writes the record's auxiliary data; a null buffer removes it.
ZV_EXPORT int16_t ZV_SetAuxData(int16_t handle, int16_t file, int32_t position, void* buffer);
// One field's value inside an auxiliary-data buffer.
ZV_EXPORT int16_t ZV_GetAuxDataField(int16_t handle, int16_t file, int16_t field, void* auxData, void* value);
ZV_EXPORT int16_t ZV_SetAuxDataField(int16_t handle, int16_t file, int16_t field, void* auxData, void* value);
// Computes the record's auxiliary fields through the application's record
// classes; -2430 when no object-API database object is attached. Every
// database's positions are as before afterwards, also after a failure.
ZV_EXPORT int16_t ZV_AuxDataEvaluate(int16_t handle, int16_t file, int32_t position);

#ifdef __cplusplus
}  // extern "C"
#endif
