// Queries on the index, file and auxiliary-field descriptors, and finding
// indexes and files by name.
#include <cstring>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/table_layouts.h"

namespace ZorvikCore {

const INDEXDESC& CZORVIK::IndexDescOf(int16_t index) const {
  if (IsSpecialIndexNumber(index)) return special_indexes_[FindSpecialIndexSlot(index)].desc;
  if (IsTempNumber(index)) return temp_indexes_->At(static_cast<size_t>(FindTempIndexSlot(index)))->desc;
  if (index >= static_cast<int>(index_descs_.size())) Raise(kErrBadIndexNumber);
  return index_descs_[index];
}

const INDEXDESC* CZORVIK::GetIndexDesc(int16_t index) { return &IndexDescOf(index); }

int16_t CZORVIK::GetIndexFile(int16_t index) { return IndexDescOf(index).file; }

int16_t CZORVIK::GetIndexNb(int16_t file) {
  if (IsTempNumber(file)) return static_cast<int16_t>(TempFile(file).desc.index_count);
  CheckFileNumber(file);
  return static_cast<int16_t>(file_descs_[file].index_count);
}

// The rank is the index's place in its file's list, which is also the order
// of the leaf positions in record headers; the list is searched rather than
// assuming a file's indexes are numbered without gaps.
int16_t CZORVIK::GetIndexInd(int16_t index) {
  const INDEXDESC& desc = IndexDescOf(index);
  if (IsPermanentNumber(index)) {
    const FILEDESC& file = file_descs_.at(static_cast<size_t>(desc.file));
    for (int r = 0; r < file.index_count; ++r)
      if (file.indexes[r] == static_cast<uint16_t>(index)) return static_cast<int16_t>(r);
    return -1;
  }
  if (!IsTrackedIndex(index) || !IsTempNumber(desc.file)) return -1;
  for (size_t slot = 0; slot < temp_files_->Length(); ++slot) {
    const TEMPFILE* t = temp_files_->At(slot);
    if (!t || t->number != desc.file) continue;
    for (int r = 0; r < t->desc.index_count; ++r)
      if (t->desc.indexes[r] == static_cast<uint16_t>(index)) return static_cast<int16_t>(r);
  }
  return -1;
}

const FILEDESC& CZORVIK::FileDesc(int16_t file) {
  if (IsTempNumber(file)) return TempFile(file).desc;
  CheckFileNumber(file);
  return file_descs_[file];
}

uint16_t CZORVIK::GetRecordLen(int16_t file) {
  if (IsTempNumber(file)) return TempFile(file).desc.record_length;
  CheckFileNumber(file);
  return file_descs_[file].record_length;
}

int16_t CZORVIK::GetFileIndexNumber(int16_t file, int16_t rank) {
  if (rank < 0 || rank >= GetIndexNb(file)) Raise(kErrBadIndexNumber);
  if (IsTempNumber(file)) return static_cast<int16_t>(TempFile(file).desc.indexes[rank]);
  return static_cast<int16_t>(file_descs_[file].indexes[rank]);
}

// --- Auxiliary fields ----------------------------------------------------------

namespace {

namespace Def = AuxDefLayout;

}  // namespace

uint16_t CZORVIK::GetAuxDataLen(int16_t file) {
  if (aux_index_.empty() || IsTempNumber(file)) return 0;
  CheckFileNumber(file);
  const AUXFIELDINDEX& entry = aux_index_.at(static_cast<size_t>(file));
  uint32_t total = 0;
  for (int i = 0; i < entry.count; ++i) {
    const size_t at = (size_t{entry.first} + i) * Def::kSize;
    if (at + Def::kSize > aux_defs_.size()) Raise(kErrBadBlock);
    total += LoadU16LE(aux_defs_.data() + at + Def::kLength);
  }
  return static_cast<uint16_t>(total);
}

namespace {

// The definition of `file` whose field number is n + 1, or null.
uint8_t* FindAuxDef(std::vector<AUXFIELDINDEX>& index, std::vector<uint8_t>& defs, int16_t file,
                    int16_t n) {
  if (index.empty() || file < 0 || file >= static_cast<int>(index.size())) return nullptr;
  const AUXFIELDINDEX& entry = index[file];
  if (n < 0 || n >= entry.count) return nullptr;
  for (int i = 0; i < entry.count; ++i) {
    const size_t at = (size_t{entry.first} + i) * Def::kSize;
    if (at + Def::kSize > defs.size()) return nullptr;
    if (LoadU16LE(defs.data() + at + Def::kNumber) == n + 1) return defs.data() + at;
  }
  return nullptr;
}

}  // namespace

int16_t CZORVIK::GetAuxDataFStruct(int16_t file, int16_t n, uint8_t* out) {
  const uint8_t* def = FindAuxDef(aux_index_, aux_defs_, file, n);
  if (!def) return kStatusNotFound;
  FailNull(out);
  std::memcpy(out, def, Def::kSize);
  return 0;
}

uint8_t* CZORVIK::AuxDefAt(int16_t file, int16_t n) { return FindAuxDef(aux_index_, aux_defs_, file, n); }

std::optional<AUXFIELDINDEX> CZORVIK::AuxFieldIndexOf(int16_t file) const {
  if (aux_index_.empty() || file < 0 || static_cast<size_t>(file) >= aux_index_.size()) return std::nullopt;
  return aux_index_[static_cast<size_t>(file)];
}

const uint8_t* CZORVIK::AuxDefInTable(int16_t file, uint16_t i) const {
  const std::optional<AUXFIELDINDEX> entry = AuxFieldIndexOf(file);
  if (!entry || i >= entry->count) return nullptr;
  const size_t at = (size_t{entry->first} + i) * Def::kSize;
  return at + Def::kSize <= aux_defs_.size() ? aux_defs_.data() + at : nullptr;
}

void CZORVIK::SetAuxDataFStruct(int16_t file, int16_t n, const uint8_t* definition) {
  FailNull(definition);
  uint8_t* def = FindAuxDef(aux_index_, aux_defs_, file, n);
  if (!def) Raise(kErrUnavailable);
  std::memcpy(def, definition, Def::kSize);
}

void CZORVIK::SetAuxFieldCreator(int16_t file, int16_t n, uint32_t creator) {
  uint8_t* def = FindAuxDef(aux_index_, aux_defs_, file, n);
  if (!def) Raise(kErrUnavailable);
  StoreU32LE(def + Def::kCreator, creator);
}

namespace {

// The first index of the file flagged as its external identifier, or -1.
int FirstExternalIdIndex(const FILEDESC& file, const std::vector<INDEXDESC>& indexes) {
  for (int r = 0; r < file.index_count; ++r) {
    const uint16_t index = file.indexes[r];
    if (index < indexes.size() && (indexes[index].flags & kIndexExternalId)) return index;
  }
  return -1;
}

}  // namespace

int16_t CZORVIK::GetExternalIdentifiantIndex(int16_t file) {
  const int index = HasExternalIdentifiant(file)
                        ? FirstExternalIdIndex(file_descs_[file], index_descs_)
                        : -1;
  if (index < 0) Raise(kErrNoExternalIdIndex);
  return static_cast<int16_t>(index);
}

bool CZORVIK::HasExternalIdentifiant(int16_t file) {
  if (IsTempNumber(file)) return false;
  CheckFileNumber(file);
  return FirstExternalIdIndex(file_descs_[file], index_descs_) >= 0;
}

// --- Names -------------------------------------------------------------------------

namespace {

constexpr size_t kNameBuffer = kPathSize;

bool SameName(const char* a, const char* b) { return CompareNoCase(a, b, kNameBuffer) == 0; }

}  // namespace

int16_t CZORVIK::FindIndexByName(const char* name) {
  FailNull(name);
  char buffer[kNameBuffer] = {};
  for (size_t i = 0; i < index_descs_.size(); ++i) {
    GetIndexName(static_cast<int16_t>(i), buffer);
    if (SameName(buffer, name)) return static_cast<int16_t>(i);
  }
  for (size_t slot = 0; slot < temp_indexes_->Length(); ++slot) {
    const TEMPINDEX* t = temp_indexes_->At(slot);
    if (!t) continue;
    GetIndexName(t->number, buffer);
    if (SameName(buffer, name)) return t->number;
  }
  for (const SPECIALINDEX& s : special_indexes_)
    if (s.in_use && SameName(s.name, name)) return s.number;
  Raise(kErrUnknownIndexName);
}

int16_t CZORVIK::FindFileByName(const char* name) {
  FailNull(name);
  char buffer[kNameBuffer] = {};
  for (size_t i = 0; i < file_descs_.size(); ++i) {
    GetFileName(static_cast<int16_t>(i), buffer);
    if (SameName(buffer, name)) return static_cast<int16_t>(i);
  }
  for (size_t slot = 0; slot < temp_files_->Length(); ++slot) {
    const TEMPFILE* t = temp_files_->At(slot);
    if (!t) continue;
    GetFileName(t->number, buffer);
    if (SameName(buffer, name)) return t->number;
  }
  Raise(kErrUnknownFileName);
}

}  // namespace ZorvikCore
