/*
 * Gives sessions their view of a database's auxiliary field tables and tracks which session owns
 * each temporary file and index. Ownership is a slot number stamped on the object at creation,
 * which later decides whether a session may claim the object and what is disposed of when it
 * closes. Creation, lookup and disposal all hold the temporary objects guard, because sessions
 * share the tables.
 */
#include <algorithm>
#include <cstring>

#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/czvserver.h"

namespace ZorvikCore::ZorvikServer {

namespace {
constexpr size_t kAuxDefSize = 48;
}

// Writes four bytes per file, so the caller's buffer needs 4 * FileCount() bytes. For i = 2, first
// goes to bytes 8 and 9 and count to bytes 10 and 11, in native byte order.
void CZVSERVER::CopyAuxFieldIndex(uint8_t* destination) {
  FailNull(destination);
  // A file the table does not reach (a version without one) has none.
  for (size_t i = 0; i < FileCount(); ++i) {
    const AUXFIELDINDEX entry = i < aux_index_.size() ? aux_index_[i] : AUXFIELDINDEX{};
    std::memcpy(destination + 4 * i, &entry.first, 2);
    std::memcpy(destination + 4 * i + 2, &entry.count, 2);
  }
}

void CZVSERVER::CopyAuxFieldDefs(uint8_t* destination) {
  FailNull(destination);
  // Three fields give 3 * 48 = 144 bytes. The copy is capped by the size of the stored table, and
  // any rest of the destination is left untouched.
  const size_t size = size_t{TotalAuxFields()} * kAuxDefSize;
  if (size) std::memcpy(destination, aux_defs_.data(), std::min(size, aux_defs_.size()));
}

int16_t CZVSERVER::NewSessionTempIndex(uint16_t owner, int16_t file, int16_t range_index,
                                       int16_t last_segment, const DEFSSINDEX* segments,
                                       uint32_t start, uint32_t end, int16_t* number) {
  // Made and stamped as one step, so that no other session sees it unowned.
  TempObjectsGuard hold(*this);
  NewIndex(file, range_index, last_segment, segments, 0, start, end, 0, number);
  TempIndex(*number).owner = owner;
  return 0;
}

int16_t CZVSERVER::NewSessionTempFile(uint16_t owner, int16_t record_length, uint16_t index_count,
                                      const DEFFILEINDEX* definitions, int16_t* index_numbers,
                                      int16_t* number) {
  TempObjectsGuard hold(*this);
  NewFile(record_length, index_count, definitions, index_numbers, number);
  TEMPFILE& made = TempFile(*number);
  made.owner = owner;
  // The indexes made with the file are stamped too; otherwise IsSessionTempObject would deny them
  // to their own session.
  for (uint16_t i = 0; i < made.desc.index_count; ++i)
    TempIndex(static_cast<int16_t>(made.desc.indexes[i])).owner = owner;
  return 0;
}

void CZVSERVER::CloseSessionObjects(uint16_t slot) {
  TempObjectsGuard hold(*this);
  // Numbers are collected first because disposing of objects changes the tables being walked.
  // Indexes with a negative desc.file are skipped, as they go with their temporary file.
  std::vector<int16_t> files, indexes;
  for (size_t i = 0; i < TempFileTable().Length(); ++i)
    if (const TEMPFILE* t = TempFileTable().At(i); t && t->owner == slot) files.push_back(t->number);
  // A file's indexes go with it.
  for (size_t i = 0; i < TempIndexTable().Length(); ++i)
    if (const TEMPINDEX* t = TempIndexTable().At(i); t && t->owner == slot && t->desc.file >= 0)
      indexes.push_back(t->number);
  // A failure does not stop the remaining disposals. If the second and fourth both fail, all are
  // still tried and the second's code is raised at the end.
  short first = 0;
  const auto step = [&first](auto&& body) {
    const short code = GuardedStatus(body);
    if (first == 0) first = code;
  };
  for (int16_t n : files) step([&] { return DisposeFile(n); });
  for (int16_t n : indexes) step([&] { return DisposeIndex(n); });
  if (first != 0) Raise(first);
}

// Answers false both for a number that is not in the table and for one owned by another session,
// so a caller cannot tell the two apart.
bool CZVSERVER::IsSessionTempObject(uint16_t slot, TempKind kind, int16_t number) {
  if (!IsTempNumber(number)) return false;
  // Read under the tables' mutex: another session may be making or
  // deleting one of its own.
  TempObjectsGuard hold(*this);
  if (kind == TempKind::kFile) {
    for (size_t i = 0; i < TempFileTable().Length(); ++i)
      if (const TEMPFILE* t = TempFileTable().At(i); t && t->number == number) return t->owner == slot;
  } else {
    for (size_t i = 0; i < TempIndexTable().Length(); ++i)
      if (const TEMPINDEX* t = TempIndexTable().At(i); t && t->number == number) return t->owner == slot;
  }
  return false;
}

}  // namespace ZorvikCore::ZorvikServer
