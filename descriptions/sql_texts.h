// The exported questions on the SQL texts of a compiled description: the
// triggers, messages and constraints of SQL Server and Oracle, and the extra
// flags of fields. Statuses: 0; 1 when the entry asked for does not exist
// or has no text (every text and value out then emptied); -2000 a missing
// resource; -2001 a resource whose stamp or head does not fit the
// description's version; -100 a null output. Texts are copied whole with
// their zero: a text buffer must hold the longest text of its resource.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

ZV_EXPORT int16_t ZVQ_ResGetSqlVers(void* module, int16_t resourceId, int32_t* version);
ZV_EXPORT int16_t ZVQ_ResGetOracleVers(void* module, int16_t resourceId, int32_t* version);

ZV_EXPORT int16_t ZVQ_ResGetSqlTrigInsert(void* module, int16_t resourceId, int16_t file, char* text);
ZV_EXPORT int16_t ZVQ_ResGetSqlTrigUpdate(void* module, int16_t resourceId, int16_t file, char* text);
ZV_EXPORT int16_t ZVQ_ResGetSqlTrigDelete(void* module, int16_t resourceId, int16_t file, char* text);

// The i-th (from 0) of the file's entries whose trigger of that kind is
// set: its value, byte-reversed, and its text.
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigInsertBefore(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                   int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigInsertAfter(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                  int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigInsertEach(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                 int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigUpdateBefore(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                   int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigUpdateAfter(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                  int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigUpdateEach(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                 int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigDeleteBefore(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                   int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigDeleteAfter(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                  int32_t* value, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleTrigDeleteEach(void* module, int16_t resourceId, int16_t file, int16_t i,
                                                 int32_t* value, char* text);

ZV_EXPORT int16_t ZVQ_ResGetSqlNbMsg(void* module, int16_t resourceId, int16_t* count);
ZV_EXPORT int16_t ZVQ_ResGetOracleNbMsg(void* module, int16_t resourceId, int16_t* count);
// The i-th message: its number and its text.
ZV_EXPORT int16_t ZVQ_ResGetSqlMsg(void* module, int16_t resourceId, int16_t i, int32_t* number, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleMsg(void* module, int16_t resourceId, int16_t i, int32_t* number, char* text);

// The i-th unique constraint: its file, name and text.
ZV_EXPORT int16_t ZVQ_ResGetSqlContrainteUnique(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                char* name, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleContrainteUnique(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                   char* name, char* text);
// The i-th foreign key: its file, first value byte-reversed, second value
// (0 in resources without one), name and text.
ZV_EXPORT int16_t ZVQ_ResGetSqlContrainteForeign(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                 int32_t* first, int32_t* second, char* name, char* text);
ZV_EXPORT int16_t ZVQ_ResGetOracleContrainteForeign(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                    int32_t* first, int32_t* second, char* name, char* text);

// The flags of the field of that ordinal; 0 when the resource has no stamp.
ZV_EXPORT int16_t ZVQ_ResGetFieldFlag(void* module, int16_t resourceId, int16_t ordinal, int32_t* flags);

#ifdef __cplusplus
}  // extern "C"
#endif
