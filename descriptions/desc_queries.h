// The exported questions on a compiled description, named by its module
// (null: the running program), its resource identifier and its version:
// names and short names, ordinals, types, field layouts and field values in
// a record buffer, and the structure of its files and indexes. Statuses: 0;
// 1 for a thing that does not exist (a number missing from the identifier
// map, an index name in a version without them, an entry past its table);
// -2000 a missing resource; -2001 a resource that does not fit the version
// (also a reference past its strings or its resource); -2426, -2376, -2374
// a bad file, vrac or index; -100 a null output. Name buffers hold 256
// bytes; a name is cut at 255 and always ends with a zero; the name is
// emptied when the status is not 0.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

ZV_EXPORT int16_t ZVQ_ResGetBaseName(void* module, int16_t resourceId, int32_t version, char* name);
ZV_EXPORT int16_t ZVQ_ResGetBaseShortName(void* module, int16_t resourceId, int32_t version, char* name);
// The base type, byte-reversed.
ZV_EXPORT int16_t ZVQ_ResGetBaseType(void* module, int16_t resourceId, int32_t version, int32_t* type);

// By the application's numbers.
ZV_EXPORT int16_t ZVQ_ResGetFileName(void* module, int16_t resourceId, int32_t version, int16_t file, char* name);
ZV_EXPORT int16_t ZVQ_ResGetFileShortName(void* module, int16_t resourceId, int32_t version, int16_t file,
                                          char* name);
ZV_EXPORT int16_t ZVQ_ResGetVracName(void* module, int16_t resourceId, int32_t version, int16_t vrac, char* name);
ZV_EXPORT int16_t ZVQ_ResGetVracShortName(void* module, int16_t resourceId, int32_t version, int16_t vrac,
                                          char* name);
// Versions before 0x30003 have no index names: status 1.
ZV_EXPORT int16_t ZVQ_ResGetIndexName(void* module, int16_t resourceId, int32_t version, int16_t index,
                                      char* name);
ZV_EXPORT int16_t ZVQ_ResGetIndexShortName(void* module, int16_t resourceId, int32_t version, int16_t index,
                                           char* name);
ZV_EXPORT int16_t ZVQ_ResGetFieldName(void* module, int16_t resourceId, int32_t version, int16_t field,
                                      char* name);
ZV_EXPORT int16_t ZVQ_ResGetFieldShortName(void* module, int16_t resourceId, int32_t version, int16_t field,
                                           char* name);
// The ordinals the identifier map gives the numbers.
ZV_EXPORT int16_t ZVQ_ResGetFileInd(void* module, int16_t resourceId, int32_t version, int16_t file,
                                    int16_t* ordinal);
ZV_EXPORT int16_t ZVQ_ResGetVracInd(void* module, int16_t resourceId, int32_t version, int16_t vrac,
                                    int16_t* ordinal);
ZV_EXPORT int16_t ZVQ_ResGetIndexInd(void* module, int16_t resourceId, int32_t version, int16_t index,
                                     int16_t* ordinal);
// The field's ordinal, as the identifier map gives it.
ZV_EXPORT int16_t ZVQ_ResGetFieldType(void* module, int16_t resourceId, int32_t version, int16_t field,
                                      int16_t* ordinal);

// By ordinals.
ZV_EXPORT int16_t ZVQ_ResGetIFileName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      char* name);
ZV_EXPORT int16_t ZVQ_ResGetIFileShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                           char* name);
ZV_EXPORT int16_t ZVQ_ResGetIVracName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      char* name);
ZV_EXPORT int16_t ZVQ_ResGetIVracShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                           char* name);
ZV_EXPORT int16_t ZVQ_ResGetIIndexName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                       char* name);
ZV_EXPORT int16_t ZVQ_ResGetIIndexShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                            char* name);
ZV_EXPORT int16_t ZVQ_ResGetIFieldName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                       char* name);
ZV_EXPORT int16_t ZVQ_ResGetIFieldShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                            char* name);
// The type ordinal of a file or vrac.
ZV_EXPORT int16_t ZVQ_ResGetIFileType(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      int16_t* type);
ZV_EXPORT int16_t ZVQ_ResGetIVracType(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      int16_t* type);
// values: the type's own value, its number of fields, its first field.
ZV_EXPORT int16_t ZVQ_ResGetType(void* module, int16_t resourceId, int32_t version, int16_t type,
                                 int16_t values[3]);
// values: offset in the record, element length, element count, type.
ZV_EXPORT int16_t ZVQ_ResGetField(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                  int16_t values[4]);
// The field's bytes (element length x count) at its offset in the record;
// the caller's buffers hold them.
ZV_EXPORT int16_t ZVQ_ResGetFieldVal(void* module, int16_t resourceId, int32_t version, int16_t field,
                                     const void* record, void* value);
ZV_EXPORT int16_t ZVQ_ResSetFieldVal(void* module, int16_t resourceId, int32_t version, int16_t field,
                                     void* record, const void* value);

// The structure, from the description's header and tables.
ZV_EXPORT int16_t ZVQ_ResGetRecordNb(void* module, int16_t resourceId, int16_t* count);
ZV_EXPORT int16_t ZVQ_ResGetVracNb(void* module, int16_t resourceId, int16_t* count);
// 70 bytes: i16 file, i16 last segment, u16 flags, 16 segments of 4 bytes.
ZV_EXPORT int16_t ZVQ_ResGetIndexDesc(void* module, int16_t resourceId, int16_t index, void* desc);
ZV_EXPORT int16_t ZVQ_ResGetIndexNb(void* module, int16_t resourceId, int16_t file, int16_t* count);
// The i-th index of the file.
ZV_EXPORT int16_t ZVQ_ResGetIndiceIndex(void* module, int16_t resourceId, int16_t file, int16_t i, int16_t* index);
// The index's position among its file's, from the file's first.
ZV_EXPORT int16_t ZVQ_ResGetIndexIndice(void* module, int16_t resourceId, int16_t index, int16_t* position);

#ifdef __cplusplus
}  // extern "C"
#endif
