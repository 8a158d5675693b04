/*
 * Moves and reports the cursor of each file, counts index entries, walks the cells of the
 * database, and reads and writes vracs. The engine keeps a current position and an end flag per
 * file, which these functions share: a read by rank or by step works on a copy of the position,
 * stores the flag, and puts the position back only on success. ZV_GetFI and ZV_GetRecordPos then
 * report what earlier calls left. Data read is converted to host form in the caller's buffer,
 * while a vrac to be written is converted in a copy.
 */
#include "capi/zv_cursor.h"

#include <cstring>
#include <new>
#include <vector>

#include "capi/call_bracket.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"

namespace {

using ZorvikCore::CZORVIK;
using ZorvikCore::RECORDPOS;

const ZorvikDesc::DescConverter& ConverterOf(CZORVIK& engine) { return AsLibraryEngine(engine).Converter(); }

// Gives a copy: changes to it do not move the file's cursor until StoreRecordPos is called with
// it.
RECORDPOS CurrentPos(CZORVIK& engine, int16_t file) {
  RECORDPOS pos;
  engine.GetRecordPos(file, &pos);
  return pos;
}

void ToHost(CZORVIK& engine, int16_t file, void* buffer) {
  // A null buffer means that the caller wanted only the move, so there is nothing to convert.
  if (buffer != nullptr) ConverterOf(engine).CvtGetRecord(file, static_cast<uint8_t*>(buffer));
}

// Temporary vracs have no stored form of their own to read or write.
void CheckVracNumber(CZORVIK& engine, int16_t vrac) {
  // With a vrac_count of 5, number 4 is the last one accepted and 5 is refused.
  if (CZORVIK::IsTempNumber(vrac) || vrac >= engine.Header().vrac_count)
    Raise(ZorvikCore::kErrBadVracNumber);
}

// A read by rank or relative move: the position and the buffer change only
// when a record was reached.
template <class Read>
int16_t CursorRead(CZORVIK& engine, int16_t index, void* buffer, Read&& read) {
  // Position and end flag belong to the file, so two indexes of one file move the same cursor.
  const int16_t file = engine.GetIndexFile(index);
  RECORDPOS pos = CurrentPos(engine, file);
  int32_t end = 0;
  const int16_t status = read(pos, end);
  // Stored before the status is looked at, so that after a read that reached no record ZV_GetFI
  // can still tell that the end was met. A failure raised inside read skips this line and leaves
  // the old flag.
  engine.SetFI(file, static_cast<uint32_t>(end));
  if (status == 0) {
    engine.StoreRecordPos(file, &pos);
    ToHost(engine, file, buffer);
  }
  return status;
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_SetRecordPos(int16_t handle, int16_t index, int32_t position, void* buffer) {
  return HandleIndexCall(handle, opcode::kOpSetRecordPos, index, [&](CZORVIK& engine) -> int16_t {
    const int16_t file = engine.GetIndexFile(index);
    // The flag is cleared before the read, so it stays 0 even if SetRecordPos raises; the stored
    // position is then still the old one, because StoreRecordPos is not reached.
    engine.SetFI(file, 0);
    RECORDPOS pos = CurrentPos(engine, file);
    engine.SetRecordPos(index, static_cast<uint32_t>(position), buffer, &pos);
    engine.StoreRecordPos(file, &pos);
    ToHost(engine, file, buffer);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetRecordPos(int16_t handle, int16_t file, int32_t* position) {
  return HandleCall(handle, opcode::kOpGetRecordPos, file, [&](CZORVIK& engine) -> int16_t {
    engine.CheckFileNumber(file);
    FailNull(position);
    const RECORDPOS pos = CurrentPos(engine, file);
    *position = static_cast<int32_t>(pos.record);
    // *position has been written by now, also when the answer is status 1, so the caller must look
    // at the status before using it.
    return pos.read == 0 ? kStatusNotFound : kStatusOk;
  });
}

ZV_EXPORT int16_t ZV_LectNb(int16_t handle, int16_t index, uint32_t rank, void* buffer) {
  return HandleIndexCall(handle, opcode::kOpLectNb, index, [&](CZORVIK& engine) {
    return CursorRead(engine, index, buffer,
                      [&](RECORDPOS& pos, int32_t& end) { return engine.ReadAbsolute(index, rank, buffer, &pos, &end); });
  });
}

ZV_EXPORT int16_t ZV_GetRelative(int16_t handle, int16_t index, uint32_t count, void* buffer, int32_t* moved) {
  return HandleIndexCall(handle, opcode::kOpGetRelative, index, [&](CZORVIK& engine) {
    uint32_t done = 0;
    const int16_t status = CursorRead(engine, index, buffer, [&](RECORDPOS& pos, int32_t& end) {
      // The unsigned count is taken as signed: 4294967295 becomes -1, one entry back.
      return engine.ReadRelative(index, static_cast<int32_t>(count), buffer, &done, &pos, &end);
    });
    // Reported whatever status came back, so a move of 10 that stopped after 4 gives 4. A raised
    // failure leaves *moved as it was.
    if (moved != nullptr) *moved = static_cast<int32_t>(done);
    return status;
  });
}

ZV_EXPORT int16_t ZV_GetDirect(int16_t handle, int16_t* kind, uint32_t* position, int16_t* length, void* buffer,
                               int16_t* number) {
  return HandleCall(handle, opcode::kOpGetDirect, 0, [&](CZORVIK& engine) -> int16_t {
    FailNull(kind);
    FailNull(position);
    FailNull(length);
    FailNull(number);
    // Kind and number come through locals, so the caller's two values change only when a cell was
    // found. The position goes in directly, as it is both the place to start after and the place
    // found; passing the same variable again continues the walk.
    uint16_t found_kind = 0, found_number = 0;
    // The engine answers the cell's owner number, which goes to `number`;
    // the end of the cells comes back as a raised status 1.
    engine.GetDirect(&found_kind, position, length, buffer, &found_number);
    *kind = static_cast<int16_t>(found_kind);
    *number = static_cast<int16_t>(found_number);
    if (buffer == nullptr) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // A vrac is converted by its number and length, a record by its file number alone. A cell of
    // another kind would stay as read.
    if (found_kind == 0) ConverterOf(engine).CvtGetVrac(*number, bytes, static_cast<uint16_t>(*length));
    if (found_kind == 1) ConverterOf(engine).CvtGetRecord(*number, bytes);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_Count(int16_t handle, int16_t index, int32_t first, int32_t last, int32_t* count) {
  return HandleIndexCall(handle, opcode::kOpCount, index, [&](CZORVIK& engine) -> int16_t {
    const int16_t file = engine.GetIndexFile(index);
    engine.SetFI(file, 0);
    // Must stand before the null check, so that a null count also leaves the end flag at 1. When
    // the count succeeds the flag stays 0.
    UndoOnFailure set_again([&] { engine.SetFI(file, 1); });
    FailNull(count);
    uint32_t n = 0;
    // The total goes to *count whatever status is returned; only a raised failure leaves it
    // unwritten.
    const int16_t status = engine.Count(index, static_cast<uint32_t>(first), static_cast<uint32_t>(last), &n);
    *count = static_cast<int32_t>(n);
    return status;
  });
}

ZV_EXPORT int16_t ZV_LastFirst(int16_t handle, int16_t index, int32_t position, int16_t* where) {
  return HandleIndexCall(handle, opcode::kOpLastFirst, index, [&](CZORVIK& engine) {
    FailNull(where);
    // The two bits are independent: the single record of a one-entry index is both first and last,
    // which gives 3.
    return engine.LastFirst(index, static_cast<uint32_t>(position), where);
  });
}

ZV_EXPORT int16_t ZV_GetNbElem(int16_t handle, int16_t file, int16_t index, int32_t* count) {
  return HandleCall(handle, opcode::kOpGetNbElem, file, [&](CZORVIK& engine) -> int16_t {
    engine.CheckFileNumber(file);
    FailNull(count);
    uint32_t n = 0;
    engine.GetNbElem(file, index, &n);
    *count = static_cast<int32_t>(n);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetFI(int16_t handle, int16_t file) {
  const int16_t flag = HandleCall(handle, opcode::kOpGetFI, file, [&](CZORVIK& engine) -> int16_t {
    engine.CheckFileNumber(file);
    return engine.GetFI(file) != 0 ? 1 : 0;
  });
  // Errors are negative statuses and become 1, so a caller's loop that runs until the flag is set
  // also ends on a bad handle or file.
  return flag < 0 ? 1 : flag;
}

ZV_EXPORT int16_t ZV_GetIndMod(int16_t handle, int16_t file, int16_t* out) {
  return HandleCall(handle, opcode::kOpGetIndMod, file, [&](CZORVIK& engine) -> int16_t {
    engine.CheckFileNumber(file);
    FailNull(out);
    // The engine fills a whole bitmap of kIndModSize bytes, so it gets a block of that size and
    // not the caller's two-byte word.
    uint8_t bitmap[ZorvikCore::kIndModSize] = {};
    engine.GetIndMod(file, bitmap);
    // The caller's word holds the bits of the file's first sixteen indexes.
    std::memcpy(out, bitmap, sizeof *out);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_LitVrac(int16_t handle, int16_t vrac, uint16_t length, void* buffer) {
  return HandleCall(handle, opcode::kOpLitVrac, vrac, [&](CZORVIK& engine) -> int16_t {
    CheckVracNumber(engine, vrac);
    // With a length of 0 the buffer may be null: the engine is still asked for its status, but
    // nothing is converted.
    if (length != 0) FailNull(buffer);
    const int16_t status = engine.ReadVrac(vrac, static_cast<int16_t>(length), buffer);
    if (status == 0 && length != 0) ConverterOf(engine).CvtGetVrac(vrac, static_cast<uint8_t*>(buffer), length);
    return status;
  });
}

ZV_EXPORT int16_t ZV_EcritVrac(int16_t handle, int16_t vrac, uint16_t length, void* buffer) {
  return HandleCall(handle, opcode::kOpEcritVrac, vrac, [&](CZORVIK& engine) -> int16_t {
    CheckVracNumber(engine, vrac);
    // The stored form is built in a copy, so the caller's buffer is unchanged after the write. A
    // length of 0 leaves the copy empty, and the engine then gets a null pointer.
    std::vector<uint8_t> copy;
    if (length != 0) {
      FailNull(buffer);
      try {
        copy.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
      } catch (const std::bad_alloc&) {
        // Turns a failed allocation into the library's own error, raised before WriteVrac is
        // called, so the vrac is not touched.
        Raise(kErrOutOfMemory);
      }
      ConverterOf(engine).CvtSetVrac(vrac, copy.data(), length);
    }
    return engine.WriteVrac(vrac, static_cast<int16_t>(length), length != 0 ? copy.data() : nullptr);
  });
}

}  // extern "C"
