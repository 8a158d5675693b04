// The library engine object's questions on the auxiliary fields of a file,
// its identifier index and the names of replication sites, over the tables
// the engine loaded from the database file. Field ordinals count from 0 and
// name the field whose number is ordinal + 1; an auxiliary-data buffer holds
// the values in table order. Names are 32-byte fields that need not end
// inside them: no name, given or stored, is read past 32 bytes.
#pragma once

#include <cstdint>

#include "engine/czorvik.h"

namespace ZorvikDesc {

// -2430 for a temporary file, -2426 for a bad one, in every question below.
// 0 when the database has no auxiliary-field tables.
int16_t GetAuxDataNbField(ZorvikCore::CZORVIK& engine, int16_t file);
// out[i] is the definition numbered i + 1 (zeros when none holds that
// number), for i below the file's count.
void GetAuxDataStruct(ZorvikCore::CZORVIK& engine, int16_t file, ZorvikCore::DEFAUXFIELD* out);
// Status 0 and the ordinal of the field of that name (blanks as
// underscores, letters of either case); 1 when there is none.
int16_t GetAuxFieldInd(ZorvikCore::CZORVIK& engine, int16_t file, const char* name, int16_t* ordinal);
// Checks the set (-2611 a negative count, -2614 an empty name, -2615 a name
// given twice) and gives it to the engine when it differs from the current
// one; an unchanged set changes nothing.
int16_t DefineAuxDataStruct(ZorvikCore::CZORVIK& engine, int16_t file, int16_t count,
                            const ZorvikCore::DEFAUXFIELD* fields);
// The field's value inside the buffer; -2430 without tables, for an ordinal
// outside the count or one that no definition's number gives.
uint8_t* GetAuxDataFieldPtr(ZorvikCore::CZORVIK& engine, int16_t file, int16_t ordinal, uint8_t* buffer);
void GetAuxDataField(ZorvikCore::CZORVIK& engine, int16_t file, int16_t ordinal, const uint8_t* buffer, void* out);
void SetAuxDataField(ZorvikCore::CZORVIK& engine, int16_t file, int16_t ordinal, uint8_t* buffer,
                     const void* value);

// An identifier index has one of the identifier index flags.
int16_t HasIdentifiant(ZorvikCore::CZORVIK& engine, int16_t file);
// The file's first identifier index in its own order; -2627 without one.
int16_t GetIdentifiantIndex(ZorvikCore::CZORVIK& engine, int16_t file);

// The 256-byte name of the site of that GUID (name may be null); -2623 when
// no site has it, -2430 without a site table.
int16_t GetSite(ZorvikCore::CZORVIK& engine, const ZorvikCore::GUID* guid, char* name);

}  // namespace ZorvikDesc
