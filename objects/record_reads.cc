// Reads of a record object: by key, rank, relative move and index order.
#include <cstring>

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/record_copy.h"
#include "engine/access_modes.h"
#include "foundation/failinfo.h"
#include "objects/record_impl.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"

using ZorvikCore::CZORVIK;
using ZorvikCore::RECORDPOS;
using enum ZorvikCore::AccessMode;

namespace {

// The engine raises the end of an index as status 1; the object API
// answers it.
template <class Read>
int16_t EndAsStatus(Read&& read) {
  try {
    return read();
  } catch (const FAILINFO& failure) {
    // Only positive codes become a return value. A raised 1 comes back as 1, while a raised -2411
    // goes on to the caller as an exception.
    if (failure.GetErreur() <= 0) throw;
    return failure.GetErreur();
  }
}

}  // namespace

int16_t CRECORDZORVIKIMPL::ReadByKey(const CZVINDEX& index, int16_t code) {
  // 1.
  BindTo(index);
  return Bracket(code, [&](CZORVIK& e) -> int16_t {
    // 2. and 3.
    const ZorvikDesc::DescConverter& cvt = Converter();
    // The search runs on a copy of the record, so converting the keys in place leaves the
    // application's buffer in its own form, and a read that raises does not disturb it.
    RecordCopy block(e, file_number_, Buffer());
    const int16_t number = index.GetIndexNum();
    cvt.CvtSetRecordKeys(file_number_, number, block.data(), false);
    // 4.
    RECORDPOS reached = position_;
    int32_t end = 0;
    const int16_t status = e.ReadByKey(number, code, block.data(), nullptr, &reached, &end);
    // 5.
    position_ = reached;
    SyncPosition(e, true);
    e.SetFI(file_number_, static_cast<uint32_t>(end));
    // 6. At the end without a record the buffer keeps the key searched.
    if (end != 0 && status != 0) return end != 0 ? 1 : status;
    cvt.CvtGetRecord(file_number_, block.data());
    block.CopyTo(owner_->GetBuffer());
    // 8.
    return end != 0 ? 1 : status;
  });
}

void CRECORDZORVIKIMPL::ReadEqual(const CZVINDEX& index) { ReadByKey(index, kAccessEqual); }
int16_t CRECORDZORVIKIMPL::ReadGreater(const CZVINDEX& index) { return ReadByKey(index, kAccessGreater); }
int16_t CRECORDZORVIKIMPL::ReadEqGreater(const CZVINDEX& index) { return ReadByKey(index, kAccessGreaterOrEqual); }
int16_t CRECORDZORVIKIMPL::ReadLesser(const CZVINDEX& index) { return ReadByKey(index, kAccessLess); }
int16_t CRECORDZORVIKIMPL::ReadEqLesser(const CZVINDEX& index) { return ReadByKey(index, kAccessLessOrEqual); }

int16_t CRECORDZORVIKIMPL::ReadAbsolute(const CZVINDEX& index, uint32_t n) {
  BindTo(index);
  return Bracket(opcode::kOpLectNb, [&](CZORVIK& e) -> int16_t {
    // The engine reads straight into the application's buffer: the input is a rank, so there are
    // no keys to convert beforehand.
    uint8_t* buffer = Buffer();
    RECORDPOS reached = position_;
    int32_t end = 0;
    const int16_t status =
        EndAsStatus([&] { return e.ReadAbsolute(index.GetIndexNum(), n, buffer, &reached, &end); });
    // Set before the status is tested, so the end flag reaches the engine's file state whether or
    // not a record was read.
    e.SetFI(file_number_, static_cast<uint32_t>(end));
    // At the end of the index the record keeps its position, its caches and its identifier.
    if (status == 0) {
      position_ = reached;
      SyncPosition(e, true);
      Converter().CvtGetRecord(file_number_, buffer);
    }
    return status;
  });
}

int16_t CRECORDZORVIKIMPL::ReadRelative(const CZVINDEX& index, int32_t delta, uint32_t* n) {
  BindTo(index);
  return Bracket(opcode::kOpGetRelative, [&](CZORVIK& e) -> int16_t {
    uint8_t* buffer = Buffer();
    // Only this copy is marked for a new lookup. If the read ends without a record, position_ and
    // its invalid flag stay as they were, and the next relative read looks the record up again.
    RECORDPOS moved = position_;
    // The engine looks the record up again in the index of the call.
    if (position_invalid_) moved.index = ZorvikCore::kLookUpAgainIndex;
    uint32_t done = 0;
    int32_t end = 0;
    const int16_t status =
        EndAsStatus([&] { return e.ReadRelative(index.GetIndexNum(), delta, buffer, &done, &moved, &end); });
    // The caller may pass null. The count is given at the end of the index too, but not when the
    // engine raises a failure that EndAsStatus passes on.
    if (n) *n = done;
    e.SetFI(file_number_, static_cast<uint32_t>(end));
    if (status == 0) {
      position_ = moved;
      SyncPosition(e, true);
      Converter().CvtGetRecord(file_number_, buffer);
    }
    return status;
  });
}

template <class Read>
int16_t CRECORDZORVIKIMPL::Move(const CZVINDEX& index, int16_t code, Read&& read) {
  // This template is defined here and not in the header, so its callers have to stay in this
  // source file. The binding comes first because the bracket needs the engine of the index's
  // database.
  BindTo(index);
  return Bracket(code, [&](CZORVIK& e) -> int16_t {
    uint8_t* buffer = Buffer();
    RECORDPOS reached = position_;
    int32_t end = 0;
    const int16_t status = read(e, index.GetIndexNum(), buffer, reached, end);
    position_ = reached;
    SyncPosition(e, true);
    e.SetFI(file_number_, static_cast<uint32_t>(end));
    // With the end flag set the buffer is left unconverted, though the position above has already
    // been taken over.
    if (end == 0) Converter().CvtGetRecord(file_number_, buffer);
    return status;
  });
}

int16_t CRECORDZORVIKIMPL::First(const CZVINDEX& index) {
  // The access mode labels the bracket while the lambda makes the actual engine call, so the two
  // must be changed together. The same holds for the three methods below.
  return Move(index, kAccessFirst, [](CZORVIK& e, int16_t i, uint8_t* b, RECORDPOS& p, int32_t& end) {
    return e.ReadFirst(i, b, &p, &end);
  });
}

int16_t CRECORDZORVIKIMPL::Last(const CZVINDEX& index) {
  return Move(index, kAccessLast, [](CZORVIK& e, int16_t i, uint8_t* b, RECORDPOS& p, int32_t& end) {
    return e.ReadLast(i, b, &p, &end);
  });
}

int16_t CRECORDZORVIKIMPL::Previous(const CZVINDEX& index) {
  return Move(index, kAccessPrevious, [](CZORVIK& e, int16_t i, uint8_t* b, RECORDPOS& p, int32_t& end) {
    return e.ReadPrevious(i, b, &p, &end);
  });
}

int16_t CRECORDZORVIKIMPL::Next(const CZVINDEX& index) {
  return Move(index, kAccessNext, [](CZORVIK& e, int16_t i, uint8_t* b, RECORDPOS& p, int32_t& end) {
    return e.ReadNext(i, b, &p, &end);
  });
}

int CRECORDZORVIKIMPL::Exist(const CZVINDEX& index) const {
  BindTo(index);
  return Bracket(kAccessExist, [&](CZORVIK& e) -> int {
    // The key is converted in a copy, so the test changes neither the buffer nor the record's
    // position.
    RecordCopy block(e, file_number_, Buffer());
    Converter().CvtSetRecordKeys(file_number_, index.GetIndexNum(), block.data(), false);
    return e.ExistKey(index.GetIndexNum(), block.data(), nullptr);
  });
}

void CRECORDZORVIKIMPL::Add(const CZVINDEX& index) const {
  BindTo(index);
  // Refused before the bracket is entered: keys can be added by hand only to a temporary index.
  if (!index.IsTemporary()) Raise(ZorvikCore::kErrBadIndexNumber);
  Bracket(opcode::kOpAddIndex, [&](CZORVIK& e) {
    RecordCopy block(e, file_number_, Buffer());
    Converter().CvtSetRecordKeys(file_number_, index.GetIndexNum(), block.data(), false);
    // The new entry pairs the key built from the buffer with the record number of the current
    // position.
    e.AddIndex(index.GetIndexNum(), position_.record, block.data(), nullptr);
  });
}
