#include "descriptions/aux_queries.h"

#include <cstring>
#include <string>
#include <vector>

#include "descriptions/desc_errors.h"
#include "engine/descriptors.h"
#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/table_layouts.h"

namespace ZorvikDesc {
namespace {

using ZorvikCore::CZORVIK;
using ZorvikCore::DEFAUXFIELD;
namespace Def = ZorvikCore::AuxDefLayout;

// Code page 1252 letters in one case: the ASCII ones, the accented ones of
// 0xC0 to 0xDE (but the sign 0xD7) and the four pairs outside that range.
uint8_t FoldAnsi(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

// A name as names are compared: at most 32 bytes, blanks as underscores,
// letters in one case.
std::string Normalized(const char* name) {
  std::string s;
  for (size_t i = 0; i < Def::kNameSize && name[i] != 0; ++i)
    s.push_back(static_cast<char>(name[i] == ' ' ? '_' : FoldAnsi(static_cast<uint8_t>(name[i]))));
  return s;
}

// The file's entry of the auxiliary-field index; nothing when the database
// has no tables.
struct FileFields {
  CZORVIK& engine;
  int16_t file;
  uint16_t count = 0;
  bool tables = false;

  FileFields(CZORVIK& e, int16_t f) : engine(e), file(f) {
    if (CZORVIK::IsTempNumber(f)) Raise(ZorvikCore::kErrUnavailable);
    e.CheckFileNumber(f);
    const auto entry = e.AuxFieldIndexOf(f);
    tables = entry.has_value();
    if (tables) count = entry->count;
  }
  // The i-th definition in table order (48 bytes).
  const uint8_t* At(uint16_t i) const {
    const uint8_t* def = engine.AuxDefInTable(file, i);
    if (!def) Raise(ZorvikCore::kErrBadBlock);
    return def;
  }
  uint16_t Number(uint16_t i) const { return LoadU16LE(At(i) + Def::kNumber); }
  uint16_t Length(uint16_t i) const { return LoadU16LE(At(i) + Def::kLength); }
};

}  // namespace

int16_t GetAuxDataNbField(CZORVIK& engine, int16_t file) { return static_cast<int16_t>(FileFields(engine, file).count); }

void GetAuxDataStruct(CZORVIK& engine, int16_t file, DEFAUXFIELD* out) {
  const FileFields fields(engine, file);
  if (fields.count > 0) FailNull(out);
  for (uint16_t k = 0; k < fields.count; ++k) {
    out[k] = DEFAUXFIELD{};
    for (uint16_t i = 0; i < fields.count; ++i) {
      if (fields.Number(i) != k + 1) continue;
      const uint8_t* def = fields.At(i);
      out[k].length = LoadU16LE(def + Def::kLength);
      out[k].type = LoadU16LE(def + Def::kType);
      out[k].number = LoadU16LE(def + Def::kNumber);
      std::memcpy(out[k].name, def + Def::kName, Def::kNameSize);
      break;
    }
  }
}

int16_t GetAuxFieldInd(CZORVIK& engine, int16_t file, const char* name, int16_t* ordinal) {
  FailNull(name);
  FailNull(ordinal);
  const FileFields fields(engine, file);
  const std::string wanted = Normalized(name);
  for (uint16_t i = 0; i < fields.count; ++i) {
    if (Normalized(reinterpret_cast<const char*>(fields.At(i) + Def::kName)) != wanted) continue;
    *ordinal = static_cast<int16_t>(fields.Number(i) - 1);
    return 0;
  }
  return kStatusNotFound;
}

int16_t DefineAuxDataStruct(CZORVIK& engine, int16_t file, int16_t count, const DEFAUXFIELD* fields) {
  const FileFields now(engine, file);
  if (count < 0) Raise(ZorvikCore::kErrNoAuxRoom);
  if (count > 0) FailNull(fields);
  // 1. Every name given, and once.
  std::vector<std::string> names;
  for (int16_t i = 0; i < count; ++i) {
    names.push_back(Normalized(fields[i].name));
    if (names.back().empty()) Raise(ZorvikDesc::kErrEmptyAuxName);
  }
  for (int16_t i = 0; i < count; ++i)
    for (int16_t j = static_cast<int16_t>(i + 1); j < count; ++j)
      if (names[size_t(i)] == names[size_t(j)]) Raise(ZorvikDesc::kErrAuxNameTwice);
  // 2. Whether the set differs from the one in place, definition by
  // definition in table order.
  bool differs = now.tables ? count != now.count : count != 0;
  for (int16_t i = 0; !differs && i < count; ++i) {
    const uint8_t* def = now.At(static_cast<uint16_t>(i));
    differs = LoadU16LE(def + Def::kLength) != fields[i].length || LoadU16LE(def + Def::kType) != fields[i].type ||
              LoadU16LE(def + Def::kNumber) != fields[i].number || fields[i].number != i + 1 ||
              std::memcmp(def + Def::kName, fields[i].name, Def::kNameSize) != 0;
  }
  // 3. The engine stores a new set and reports its own limits.
  if (!differs) return 0;
  return engine.SetAuxDataStruct(file, count, fields);
}

uint8_t* GetAuxDataFieldPtr(CZORVIK& engine, int16_t file, int16_t ordinal, uint8_t* buffer) {
  const FileFields fields(engine, file);
  if (!fields.tables || ordinal < 0 || ordinal >= fields.count) Raise(ZorvikCore::kErrUnavailable);
  FailNull(buffer);
  // The values lie in table order; a number that no definition holds names
  // no value (the sum of them all would point past the buffer).
  size_t at = 0;
  for (uint16_t i = 0; i < fields.count; ++i) {
    if (fields.Number(i) == ordinal + 1) return buffer + at;
    at += fields.Length(i);
  }
  Raise(ZorvikCore::kErrUnavailable);
}

namespace {

// The length of the definition numbered ordinal + 1.
uint16_t FieldLength(CZORVIK& engine, int16_t file, int16_t ordinal) {
  const FileFields fields(engine, file);
  for (uint16_t i = 0; i < fields.count; ++i)
    if (fields.Number(i) == ordinal + 1) return fields.Length(i);
  Raise(ZorvikCore::kErrUnavailable);
}

}  // namespace

void GetAuxDataField(CZORVIK& engine, int16_t file, int16_t ordinal, const uint8_t* buffer, void* out) {
  const uint8_t* value = GetAuxDataFieldPtr(engine, file, ordinal, const_cast<uint8_t*>(buffer));
  FailNull(out);
  std::memcpy(out, value, FieldLength(engine, file, ordinal));
}

void SetAuxDataField(CZORVIK& engine, int16_t file, int16_t ordinal, uint8_t* buffer, const void* value) {
  uint8_t* at = GetAuxDataFieldPtr(engine, file, ordinal, buffer);
  FailNull(value);
  std::memcpy(at, value, FieldLength(engine, file, ordinal));
}

namespace {

// The first identifier index of the file in its own order, or -1.
int16_t FirstIdentifierIndex(CZORVIK& engine, int16_t file) {
  const int16_t count = engine.GetIndexNb(file);
  for (int16_t rank = 0; rank < count; ++rank) {
    const int16_t index = engine.GetFileIndexNumber(file, rank);
    if (engine.GetIndexDesc(index)->flags & ZorvikCore::kIdentifierIndexFlags) return index;
  }
  return -1;
}

}  // namespace

int16_t HasIdentifiant(CZORVIK& engine, int16_t file) { return FirstIdentifierIndex(engine, file) >= 0 ? 1 : 0; }

int16_t GetIdentifiantIndex(CZORVIK& engine, int16_t file) {
  const int16_t index = FirstIdentifierIndex(engine, file);
  if (index < 0) Raise(ZorvikCore::kErrNoExternalIdIndex);
  return index;
}

int16_t GetSite(CZORVIK& engine, const ZorvikCore::GUID* guid, char* name) {
  namespace S = ZorvikCore::SiteLayout;
  FailNull(guid);
  if (!engine.HasSites()) Raise(ZorvikCore::kErrUnavailable);
  std::vector<uint8_t> sites(S::kTableSize);
  engine.CopySites(sites.data());
  for (int i = 0; i < S::kCount; ++i) {
    const uint8_t* entry = sites.data() + size_t(i) * S::kSize;
    if (std::memcmp(entry + S::kGuid, guid->bytes.data(), guid->bytes.size()) != 0) continue;
    if (name) std::memcpy(name, entry + S::kName, S::kNameSize);
    return 0;
  }
  Raise(ZorvikCore::kErrUnknownSite);
}

}  // namespace ZorvikDesc
