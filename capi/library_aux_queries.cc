// The library engine object's questions on auxiliary fields, identifier
// indexes and sites: its own tables, read by the description layer.
#include "capi/library_engine.h"
#include "descriptions/aux_queries.h"

// Forwards the engine's auxiliary-field, identifier and site questions to functions of the same
// names in ZorvikDesc, passing the engine itself as the source of the tables. The methods keep no
// state and check no argument here. The ZorvikDesc qualifier is required: inside a member the bare
// name would find the method itself.
int16_t LibraryEngine::GetAuxDataNbField(int16_t file) { return ZorvikDesc::GetAuxDataNbField(*this, file); }

void LibraryEngine::GetAuxDataStruct(int16_t file, ZorvikCore::DEFAUXFIELD* out) {
  ZorvikDesc::GetAuxDataStruct(*this, file, out);
}

int16_t LibraryEngine::GetAuxFieldInd(int16_t file, const char* name, int16_t* ordinal) {
  return ZorvikDesc::GetAuxFieldInd(*this, file, name, ordinal);
}

int16_t LibraryEngine::DefineAuxDataStruct(int16_t file, int16_t count, const ZorvikCore::DEFAUXFIELD* fields) {
  return ZorvikDesc::DefineAuxDataStruct(*this, file, count, fields);
}

// The pointer is handed back as received, so a caller that writes through it bypasses
// SetAuxDataField.
uint8_t* LibraryEngine::GetAuxDataFieldPtr(int16_t file, int16_t ordinal, uint8_t* buffer) {
  return ZorvikDesc::GetAuxDataFieldPtr(*this, file, ordinal, buffer);
}

void LibraryEngine::GetAuxDataField(int16_t file, int16_t ordinal, const uint8_t* buffer, void* out) {
  ZorvikDesc::GetAuxDataField(*this, file, ordinal, buffer, out);
}

// Here buffer is the record being changed and value the input, the reverse of GetAuxDataField,
// where buffer is only read.
void LibraryEngine::SetAuxDataField(int16_t file, int16_t ordinal, uint8_t* buffer, const void* value) {
  ZorvikDesc::SetAuxDataField(*this, file, ordinal, buffer, value);
}

int16_t LibraryEngine::HasIdentifiant(int16_t file) { return ZorvikDesc::HasIdentifiant(*this, file); }

int16_t LibraryEngine::GetIdentifiantIndex(int16_t file) { return ZorvikDesc::GetIdentifiantIndex(*this, file); }

int16_t LibraryEngine::GetSite(const ZorvikCore::GUID* guid, char* name) {
  return ZorvikDesc::GetSite(*this, guid, name);
}
