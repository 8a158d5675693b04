// Classes of file and index numbers, and the tables of temporary indexes
// and temporary files. A temporary object's storage is made and released by
// the local engine; these tables only hold the objects.
#include <atomic>
#include <cstring>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore {

// Numbers are resolved by walking a table's slots and comparing the number stored in each object;
// a free slot reads as null and is skipped. Creation checks its arguments, takes a slot, numbers
// the object, has its storage made, and gives the slot back when a step fails. Deletion closes the
// storage first and then frees the slot. Creating or deleting a file handles its indexes through
// the index calls, so TempObjectsGuard is taken again while the file's own guard is held.
bool CZORVIK::HasOwnCount(int16_t index) const {
  if (!IsTempNumber(index) || IsSpecialIndexNumber(index)) return false;
  for (size_t slot = 0; slot < temp_indexes_->Length(); ++slot)
    if (const TEMPINDEX* t = temp_indexes_->At(slot); t && t->number == index) return t->own_count;
  return false;
}

// Untracked are the special indexes and those that count their own entries. A temporary number
// that no slot holds answers true, since HasOwnCount finds nothing for it.
bool CZORVIK::IsTrackedIndex(int16_t index) const {
  if (IsPermanentNumber(index)) return true;
  return !IsSpecialIndexNumber(index) && !HasOwnCount(index);
}

// Answers the slot, not the number. The scan compares stored numbers because under
// kPlatformCallerNumbers a number is not derived from its slot.
int16_t CZORVIK::FindTempIndexSlot(int16_t n) const {
  for (size_t slot = 0; slot < temp_indexes_->Length(); ++slot)
    if (const TEMPINDEX* t = temp_indexes_->At(slot); t && t->number == n) return static_cast<int16_t>(slot);
  Raise(kErrBadIndexNumber);
}

int16_t CZORVIK::FindTempFileSlot(int16_t n) const {
  for (size_t slot = 0; slot < temp_files_->Length(); ++slot)
    if (const TEMPFILE* t = temp_files_->At(slot); t && t->number == n) return static_cast<int16_t>(slot);
  Raise(kErrBadFileNumber);
}

int16_t CZORVIK::FindSpecialIndexSlot(int16_t n) const {
  for (size_t slot = 0; slot < special_indexes_.size(); ++slot)
    if (special_indexes_[slot].in_use && special_indexes_[slot].number == n)
      return static_cast<int16_t>(slot);
  Raise(kErrBadIndexNumber);
}

// The lookup is made only for its raise. With 5 permanent files, 4 passes and 5 raises.
void CZORVIK::CheckFileNumber(int16_t n) const {
  if (IsTempNumber(n))
    FindTempFileSlot(n);
  else if (n >= static_cast<int>(file_descs_.size()))
    Raise(kErrBadFileNumber);
}

void CZORVIK::CheckIndexNumber(int16_t n) const {
  // Special numbers are asked first, so that one which also passes IsTempNumber is still looked up
  // in its own table.
  if (IsSpecialIndexNumber(n))
    FindSpecialIndexSlot(n);
  else if (IsTempNumber(n))
    FindTempIndexSlot(n);
  else if (n >= static_cast<int>(index_descs_.size()))
    Raise(kErrBadIndexNumber);
}

bool CZORVIK::IsValidPoubelle(int16_t n) const { return n >= 0 && n < header_.vrac_count; }

// The numbers are a copy in slot order, so a caller can delete indexes while walking them.
std::vector<int16_t> CZORVIK::TempIndexNumbers() const {
  std::vector<int16_t> numbers;
  for (size_t slot = 0; slot < temp_indexes_->Length(); ++slot)
    if (const TEMPINDEX* t = temp_indexes_->At(slot)) numbers.push_back(t->number);
  return numbers;
}

std::vector<int16_t> CZORVIK::TempFileNumbers() const {
  std::vector<int16_t> numbers;
  for (size_t slot = 0; slot < temp_files_->Length(); ++slot)
    if (const TEMPFILE* t = temp_files_->At(slot)) numbers.push_back(t->number);
  return numbers;
}

// An unknown number raises before the dereference. The reference is to the table's own object and
// ends when its slot is freed.
TEMPINDEX& CZORVIK::TempIndex(int16_t n) { return *temp_indexes_->At(static_cast<size_t>(FindTempIndexSlot(n))); }
TEMPFILE& CZORVIK::TempFile(int16_t n) { return *temp_files_->At(static_cast<size_t>(FindTempFileSlot(n))); }

int16_t CZORVIK::NewTempNumber(int16_t slot, const int16_t* number) const {
  if (platform_ == kPlatformCallerNumbers) {
    FailNull(number);
    return *number;
  }
  // Slot 0 gives -1 and slot 3 gives -4, so two objects in one table never share a number.
  return static_cast<int16_t>(-1 - slot);
}

void CZORVIK::CheckTempKey(int16_t last_segment, const DEFSSINDEX* segments, uint32_t record_length) {
  // last_segment is the position of the last segment, not a count: 0 means one segment.
  if (last_segment < 0 || last_segment >= kMaxSegments) Raise(kErrTempKeyTooLong);
  FailNull(segments);
  uint32_t key_length = 0;
  for (int s = 0; s <= last_segment; ++s) {
    // The sum is made in 32 bits. In a record of 20 bytes, offset 16 with length 4 passes and with
    // length 5 raises.
    if (uint32_t{segments[s].offset} + segments[s].length > record_length) Raise(kErrTempKeyTooLong);
    key_length += segments[s].length;
  }
  // The key and its terminator fit a key buffer.
  if (key_length > kMaxTempKeyLength) Raise(kErrTempKeyTooLong);
}

int16_t CZORVIK::CreateTempIndex(int16_t file, bool own_count, int16_t last_segment,
                                 const DEFSSINDEX* segments, int16_t* number) {
  // Every check runs before a slot is taken.
  CheckTempKey(last_segment, segments, GetRecordLen(file));
  if (platform_ == kPlatformCallerNumbers) FailNull(number);
  TempObjectsGuard guard(*this);
  auto object = std::make_unique<TEMPINDEX>();
  for (int s = 0; s <= last_segment; ++s) object->desc.segments[s] = segments[s];
  object->desc.file = file;
  object->desc.last_segment = last_segment;
  object->desc.flags = 0;
  object->own_count = own_count;
  // The caller's number is read here as the one asked for, and overwritten only once the index
  // stands.
  const int16_t asked = number ? *number : 0;
  // The slot holds the object while its storage is made, so that the
  // storage code finds it; a failure gives the slot back.
  const int16_t slot = temp_indexes_->Take(std::move(object));
  TEMPINDEX& made = *temp_indexes_->At(static_cast<size_t>(slot));
  int16_t status = 0;
  // Storage can fail by raising or by a nonzero status; both are held until the slot has been
  // given back.
  const FAILINFO err = CatchFailure([&] {
    made.number = NewTempNumber(slot, &asked);
    status = CreateTempIndexFile(slot);
  });
  if (err.GetErreur() != 0 || status != 0) {
    temp_indexes_->GiveBack(slot);
    if (err.GetErreur() != 0) throw err;
    Raise(status);
  }
  made.created = true;
  made.record_count = 0;
  if (number) *number = made.number;
  return made.number;
}

int16_t CZORVIK::DeleteTempIndex(int16_t n) {
  TempObjectsGuard guard(*this);
  for (size_t slot = 0; slot < temp_indexes_->Length(); ++slot) {
    const TEMPINDEX* t = temp_indexes_->At(slot);
    if (!t || t->number != n) continue;
    // The close reaches the object through its slot, so it comes before Free. The slot is freed
    // whatever the status.
    const int16_t status = CloseTempIndexFile(static_cast<int16_t>(slot));
    temp_indexes_->Free(static_cast<int16_t>(slot));
    return status;
  }
  // A number that no slot holds is no error: a second delete answers 0.
  return 0;
}

// The file keeps index numbers unsigned: -1 is stored as 65535 and the cast brings back -1. Close
// statuses are dropped.
void CZORVIK::DeleteTempIndexObjects(TEMPFILE& file, int count) {
  for (int i = 0; i < count; ++i) DeleteTempIndex(static_cast<int16_t>(file.desc.indexes[i]));
}

int16_t CZORVIK::CreateTempFile(int16_t fields, const TEMPFIELD* field_list,
                                uint16_t record_length, uint16_t index_count,
                                const DEFFILEINDEX* definitions, int16_t* index_numbers,
                                int16_t* number) {
  if (record_length > kMaxTempRecordLength) Raise(kErrTempRecordTooLong);
  if (index_count > kMaxFileIndexes) Raise(kErrBadIndexNumber);
  if (index_count > 0) FailNull(definitions);
  if (field_list && fields > 0) {
    // A field list overrides the given length: sizes 4 and 10 make a record of 14 bytes, and the
    // index segments are checked against that.
    uint32_t length = 0;
    for (int f = 0; f < fields; ++f) {
      const int32_t size = FieldStorageSize(field_list[f].type, field_list[f].length);
      if (size < 0) Raise(kErrBadTempField);
      length += static_cast<uint32_t>(size);
    }
    // The sum of the fields is held to the same limit as a given length.
    if (length > kMaxTempRecordLength) Raise(kErrTempRecordTooLong);
    record_length = static_cast<uint16_t>(length);
  }
  // Every definition is checked before a slot is taken.
  for (uint16_t i = 0; i < index_count; ++i)
    CheckTempKey(definitions[i].last_segment, definitions[i].segments, record_length);
  if (platform_ == kPlatformCallerNumbers) FailNull(number);
  TempObjectsGuard guard(*this);
  static std::atomic<uint32_t> creations{0};
  auto object = std::make_unique<TEMPFILE>();
  // A number such as -1 can return once its slot is free; the serial, counted across all engine
  // objects, tells the new file from the old.
  object->serial = ++creations;
  object->desc.record_length = record_length;
  object->desc.index_count = index_count;
  const int16_t asked = number ? *number : 0;
  const int16_t slot = temp_files_->Take(std::move(object));
  // Counts finished indexes. If the third fails, made is 2 and the undo deletes those two;
  // CreateTempIndex has already taken back its own.
  int made = 0;
  int16_t n = 0;
  {
    // A file that fails half made goes whole: its indexes, its storage and
    // its slot.
    UndoOnFailure unmake([&] {
      TEMPFILE& file = *temp_files_->At(static_cast<size_t>(slot));
      // Until created is set no index has been made, so only the slot has to go back.
      if (file.created) {
        DeleteTempIndexObjects(file, made);
        CloseTempDataFile(slot);
      }
      temp_files_->GiveBack(slot);
    });
    TEMPFILE& file = *temp_files_->At(static_cast<size_t>(slot));
    n = file.number = NewTempNumber(slot, &asked);
    const int16_t status = CreateTempDataFile(fields, field_list, slot, index_count, definitions);
    if (status != 0) Raise(status);
    file.created = true;
    for (; made < index_count; ++made) {
      int16_t index = 0;
      CreateTempIndex(n, false, definitions[made].last_segment, definitions[made].segments,
                      &index);
      // The index table may have moved; the file's slot has not.
      temp_files_->At(static_cast<size_t>(slot))->desc.indexes[made] = static_cast<uint16_t>(index);
      if (index_numbers) index_numbers[made] = index;
    }
  }
  // Set only on success, whereas index_numbers is filled as each index is made.
  if (number) *number = n;
  return n;
}

int16_t CZORVIK::DeleteTempFile(int16_t n) {
  TempObjectsGuard guard(*this);
  for (size_t slot = 0; slot < temp_files_->Length(); ++slot) {
    TEMPFILE* t = temp_files_->At(slot);
    if (!t || t->number != n) continue;
    // The indexes go first, while the file's desc still lists them. Only the data file's close
    // status is answered.
    DeleteTempIndexObjects(*t, t->desc.index_count);
    const int16_t status = CloseTempDataFile(static_cast<int16_t>(slot));
    temp_files_->Free(static_cast<int16_t>(slot));
    return status;
  }
  return 0;
}

}  // namespace ZorvikCore
