// The auxiliary fields of a file: their definitions, kept in the database's
// definition table, and each record's values laid end to end in table order.
// A change of the definitions rewrites the records whose values move, in the
// same change of the file as the tables: all of it, or nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "engine/record_access.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/table_layouts.h"

namespace ZorvikCore::ZorvikFile {

namespace {

namespace Def = AuxDefLayout;

constexpr uint32_t kMostAuxData = 32766;
constexpr uint16_t kHasFormula = 0x0001;

uint16_t U16(const uint8_t* def, int at) { return LoadU16LE(def + at); }

// One field of the file after the change: its definition in the table and
// the old field whose value it keeps, if any.
struct NewField {
  std::vector<uint8_t> def;  // 48 bytes, host order
  int source = -1;           // old field whose value moves here
};

}  // namespace

int16_t CZVLOCAL::SetAuxDataStruct(int16_t file, int16_t count, const DEFAUXFIELD* fields) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  // Everything is checked before anything changes.
  CheckFileNumber(file);
  if (IsTempNumber(file)) Raise(kErrBadFileNumber);
  if (count < 0) Raise(kErrNoAuxRoom);
  if (count > 0) FailNull(fields);
  // 1. The table's room was fixed at creation.
  const uint16_t capacity = header_.aux_field_count;
  if (capacity == 0 || aux_index_.size() <= static_cast<size_t>(file)) Raise(kErrNoAuxRoom);
  // 2. The new fields must fit beside the other files' fields.
  const AUXFIELDINDEX old = aux_index_[static_cast<size_t>(file)];
  if (count > old.count && uint32_t{aux_total_} - old.count + count > capacity) Raise(kErrNoAuxRoom);
  if (size_t{old.first} + old.count > capacity || aux_defs_.size() < size_t{capacity} * Def::kSize)
    Raise(kErrBadBlock);
  const auto old_def = [&](int i) { return aux_defs_.data() + (size_t{old.first} + i) * Def::kSize; };
  // 3. Every new field needs a valid type and length.
  uint32_t total = 0;
  for (int j = 0; j < count; ++j) {
    // A field shorter than its type is one that no conversion can read.
    const int size = FieldStorageSize(static_cast<int16_t>(fields[j].type), fields[j].length);
    if (!IsValidAuxFieldType(static_cast<int16_t>(fields[j].type)) || size < 0 || fields[j].length < size)
      Raise(kErrBadAuxField);
    total += fields[j].length;
  }
  if (count > 0 && (total < 1 || total > kMostAuxData)) Raise(kErrAuxLength);

  // 4. Old fields keep their place in the table, in their order, under the
  // new number; fields without an old one follow. An old number may be
  // given once only, or the table would record more fields than it holds.
  std::vector<int> match(static_cast<size_t>(count), -1);
  std::vector<bool> kept(old.count, false);
  for (int j = 0; j < count; ++j)
    for (int i = 0; i < old.count; ++i) {
      if (U16(old_def(i), Def::kNumber) != fields[j].number) continue;
      if (kept[size_t(i)]) Raise(kErrBadAuxField);
      kept[size_t(i)] = true;
      match[size_t(j)] = i;
      break;
    }
  std::vector<NewField> now;
  bool rewrite = count < old.count;
  for (int i = 0; i < old.count; ++i) {
    if (!kept[size_t(i)]) {
      rewrite = true;
      continue;
    }
    const int j = static_cast<int>(std::find(match.begin(), match.end(), i) - match.begin());
    NewField f{std::vector<uint8_t>(old_def(i), old_def(i) + Def::kSize), i};
    const bool same = U16(old_def(i), Def::kLength) == fields[j].length && U16(old_def(i), Def::kType) == fields[j].type;
    if (!same) f.source = -1, rewrite = true;
    StoreU16LE(f.def.data() + Def::kLength, fields[j].length);
    StoreU16LE(f.def.data() + Def::kType, fields[j].type);
    StoreU16LE(f.def.data() + Def::kNumber, static_cast<uint16_t>(j + 1));
    std::memcpy(f.def.data() + Def::kName, fields[j].name, Def::kNameSize);
    now.push_back(std::move(f));
  }
  for (int j = 0; j < count; ++j) {
    if (match[size_t(j)] >= 0) continue;
    NewField f{std::vector<uint8_t>(Def::kSize, 0), -1};
    StoreU16LE(f.def.data() + Def::kLength, fields[j].length);
    StoreU16LE(f.def.data() + Def::kType, fields[j].type);
    StoreU16LE(f.def.data() + Def::kNumber, static_cast<uint16_t>(j + 1));
    std::memcpy(f.def.data() + Def::kName, fields[j].name, Def::kNameSize);
    now.push_back(std::move(f));
  }

  // 5. Where each old value lies in a record's data.
  std::vector<uint32_t> old_at(old.count + 1u, 0);
  for (int i = 0; i < old.count; ++i) old_at[size_t(i) + 1] = old_at[size_t(i)] + U16(old_def(i), Def::kLength);
  const uint32_t old_length = old_at.back();
  // The walk over the cells relies on no index.
  std::vector<uint32_t> records;
  if (rewrite)
    WalkRecordCells(*this, [&](uint32_t position, int16_t owner) {
      if (owner == file) records.push_back(position);
    });

  // 6. The new tables, every file's fields in file order.
  std::vector<uint8_t> defs(size_t{capacity} * Def::kSize, 0);
  std::vector<AUXFIELDINDEX> index(aux_index_.size());
  uint16_t placed = 0;
  for (size_t f = 0; f < aux_index_.size(); ++f) {
    const bool target = f == static_cast<size_t>(file);
    const uint16_t n = target ? static_cast<uint16_t>(now.size()) : aux_index_[f].count;
    if (n == 0) continue;
    if (!target && size_t{aux_index_[f].first} + n > capacity) Raise(kErrBadBlock);
    for (uint16_t k = 0; k < n; ++k) {
      const uint8_t* from = target ? now[k].def.data() : aux_defs_.data() + (size_t{aux_index_[f].first} + k) * Def::kSize;
      std::memcpy(defs.data() + (size_t{placed} + k) * Def::kSize, from, Def::kSize);
    }
    index[f] = {placed, n};
    placed = static_cast<uint16_t>(placed + n);
  }

  ChangeScope change(*this, true);
  std::vector<uint8_t> saved_defs = aux_defs_;
  std::vector<AUXFIELDINDEX> saved_index = aux_index_;
  const uint16_t saved_total = aux_total_;
  const FAILINFO err = CatchFailure([&] {
    // Formulas of the fields that go are freed with them.
    for (int i = 0; i < old.count; ++i)
      if (!kept[size_t(i)] && (U16(old_def(i), Def::kFlags) & kHasFormula))
        CellsOf(*this).FreeCellAt(LoadU32LE(old_def(i) + Def::kFormula));
    aux_defs_ = std::move(defs);
    aux_index_ = std::move(index);
    aux_total_ = placed;
    WriteAuxFieldTables(PagesOf(*this));
    // 7. Each record's values move to their new places; a value whose
    // field changed is cleared, one whose field went is dropped.
    const uint32_t new_length = GetAuxDataLen(file);
    std::vector<uint8_t> before(old_length), after(new_length);
    AuxData& aux = AuxOf(*this);
    for (const uint32_t record : records) {
      if (aux.ReadAuxData(file, record, old_length, before.data()) != 0) continue;
      if (now.empty()) {
        aux.WriteAuxData(file, record, nullptr, true, 0);
        continue;
      }
      std::fill(after.begin(), after.end(), 0);
      uint32_t to = 0;
      for (const NewField& f : now) {
        const uint16_t length = U16(f.def.data(), Def::kLength);
        if (f.source >= 0) std::memcpy(after.data() + to, before.data() + old_at[size_t(f.source)], length);
        to += length;
      }
      aux.WriteAuxData(file, record, after.data(), true, 0);
    }
    PagesOf(*this).GetFileStorage(0).Flush();
  });
  if (err.GetErreur() != 0) {
    aux_defs_ = std::move(saved_defs);
    aux_index_ = std::move(saved_index);
    aux_total_ = saved_total;
    throw err;
  }
  change.Commit();
  return 0;
}

int16_t CZVLOCAL::GetAuxData(int16_t file, uint32_t record, void* out) {
  CheckFileNumber(file);
  if (IsTempNumber(file)) return kStatusNotFound;
  CheckLiveRecord(*this, file, record);
  const uint16_t length = GetAuxDataLen(file);
  if (length == 0) return kStatusNotFound;
  FailNull(out);
  return AuxOf(*this).ReadAuxData(file, record, length, static_cast<uint8_t*>(out));
}

int16_t CZVLOCAL::SetAuxData(int16_t file, uint32_t record, const void* data, uint32_t creator) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckFileNumber(file);
  if (IsTempNumber(file)) Raise(kErrBadFileNumber);
  CheckLiveRecord(*this, file, record);
  ChangeScope change(*this, true);
  AuxOf(*this).WriteAuxData(file, record, static_cast<const uint8_t*>(data), false, CreatorOf(creator));
  change.Commit();
  return 0;
}

}  // namespace ZorvikCore::ZorvikFile
