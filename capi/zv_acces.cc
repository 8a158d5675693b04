/*
 * Runs one access call on an open database, with the mode choosing between key lookup, moves along
 * an index and record changes. ZV_Acces reads its number as an index for the modes TakesIndex
 * names and as a file for the rest. Conversion to stored form happens in a RecordCopy, not in the
 * caller's buffer. Reads and changes store the resulting position in the engine, where the next
 * move, update or delete on that file picks it up.
 */
#include "capi/zv_acces.h"

#include <cstring>

#include "capi/call_bracket.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/record_copy.h"
#include "engine/access_modes.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace {

using ZorvikCore::CZORVIK;
using ZorvikCore::RECORDPOS;

using enum ZorvikCore::AccessMode;

bool TakesIndex(int16_t mode) { return mode == kAccessExist || (mode >= kAccessFirst && mode <= kAccessGreaterOrEqual) || mode == kAccessEqual; }
bool TakesFile(int16_t mode) { return mode == kAccessWrite || mode == kAccessUpdate || mode == kAccessDelete || mode == kAccessDeleteAlso || mode == kAccessNone16; }
bool CopiesBuffer(int16_t mode) {
  return mode == kAccessExist || mode == kAccessWrite || mode == kAccessUpdate || (mode >= kAccessLess && mode <= kAccessGreaterOrEqual) ||
         mode == kAccessEqual;
}

RECORDPOS CurrentPos(CZORVIK& engine, int16_t file) {
  RECORDPOS pos;
  engine.GetRecordPos(file, &pos);
  return pos;
}

int16_t RunFileMode(CZORVIK& engine, int16_t mode, int16_t file, void* buffer) {
  const ZorvikDesc::DescConverter& cvt = AsLibraryEngine(engine).Converter();
  switch (mode) {
    case kAccessWrite: {
      RecordCopy copy(engine, file, buffer);
      cvt.CvtSetRecord(file, copy.data());
      RECORDPOS pos;
      engine.WriteRecord(file, copy.data(), &pos, nullptr, 0);
      engine.StoreRecordPos(file, &pos);
      cvt.CvtGetRecord(file, copy.data());
      // Reached only once the write has succeeded; if WriteRecord raises, the caller's buffer
      // still holds what was passed in.
      std::memcpy(buffer, copy.data(), copy.size());
      return 0;
    }
    case kAccessUpdate: {
      RecordCopy copy(engine, file, buffer);
      cvt.CvtSetRecord(file, copy.data());
      // The record to change is the one at the file's stored position, so an earlier call must
      // have set it. Unlike a write, an update copies nothing back to the caller.
      RECORDPOS pos = CurrentPos(engine, file);
      uint8_t changed[32] = {};
      engine.UpdateRecord(file, copy.data(), &pos, 0, changed);
      engine.StoreRecordPos(file, &pos);
      // Kept for ZV_GetIndMod: the engine only hands the bitmap back.
      engine.SetIndMod(file, changed);
      return 0;
    }
    case kAccessDelete:
    case kAccessDeleteAlso: {
      RECORDPOS pos = CurrentPos(engine, file);
      engine.DeleteRecord(file, &pos, 0);
      engine.StoreRecordPos(file, &pos);
      return 0;
    }
    // kAccessNone16 ends here: its file number has been checked and nothing else is done.
    default:
      return 0;
  }
}

// Modes 5 to 8 read straight into the caller's buffer, which may be null to
// move the position alone.
int16_t RunMove(CZORVIK& engine, int16_t mode, int16_t index, int16_t file, void* buffer) {
  RECORDPOS pos;
  // First and last need no starting point; previous and next continue from the stored position.
  if (mode == kAccessPrevious || mode == kAccessNext) pos = CurrentPos(engine, file);
  int32_t end = 0;
  int16_t status = 0;
  switch (mode) {
    case kAccessFirst: status = engine.ReadFirst(index, buffer, &pos, &end); break;
    case kAccessLast: status = engine.ReadLast(index, buffer, &pos, &end); break;
    case kAccessPrevious: status = engine.ReadPrevious(index, buffer, &pos, &end); break;
    default: status = engine.ReadNext(index, buffer, &pos, &end); break;
  }
  engine.StoreRecordPos(file, &pos);
  // Passed on even when it is 0, so each move replaces the end flag of the one before.
  engine.SetFI(file, static_cast<uint32_t>(end));
  if (buffer != nullptr && end == 0) AsLibraryEngine(engine).Converter().CvtGetRecord(file, static_cast<uint8_t*>(buffer));
  return status;
}

int16_t RunIndexMode(CZORVIK& engine, int16_t mode, int16_t index, void* buffer) {
  const int16_t file = engine.GetIndexFile(index);
  if (!CopiesBuffer(mode)) return RunMove(engine, mode, index, file, buffer);
  const ZorvikDesc::DescConverter& cvt = AsLibraryEngine(engine).Converter();
  RecordCopy copy(engine, file, buffer);
  cvt.CvtSetRecordKeys(file, index, copy.data(), false);
  // Returns before any position or end flag is stored, so an existence test does not disturb a
  // sequence of reads.
  if (mode == kAccessExist) return engine.ExistKey(index, copy.data(), nullptr);
  RECORDPOS pos;
  int32_t end = 0;
  int16_t status = engine.ReadByKey(index, mode, copy.data(), nullptr, &pos, &end);
  engine.StoreRecordPos(file, &pos);
  engine.SetFI(file, static_cast<uint32_t>(end));
  // With end and status both non-zero, the caller's buffer stays untouched. With end non-zero and
  // status 0, the record is still copied out but kStatusNotFound is returned. With end 0, the
  // record is copied and status returned as it came.
  if (end != 0 && status != 0) return status;
  cvt.CvtGetRecord(file, copy.data());
  if (end != 0) status = kStatusNotFound;
  std::memcpy(buffer, copy.data(), copy.size());
  return status;
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_Acces(int16_t handle, int16_t mode, int16_t number, void* buffer) {
  if (mode < ZorvikCore::kFirstAccessMode || mode > ZorvikCore::kLastAccessMode)
    return GuardedStatus([&]() -> int16_t {
      LibraryCallScope call;
      // Called for its check alone, so a bad handle is reported ahead of the bad mode.
      GetBaseObject(handle);
      Raise(ZorvikCore::kErrUnavailable);
    });
  if (TakesIndex(mode))
    return HandleIndexCall(handle, mode, number,
                           [&](CZORVIK& engine) { return RunIndexMode(engine, mode, number, buffer); });
  return HandleCall(handle, mode, number, [&](CZORVIK& engine) -> int16_t {
    // A mode in range that belongs to neither group gives 0 without its number being checked.
    if (!TakesFile(mode)) return 0;
    engine.CheckFileNumber(number);
    return RunFileMode(engine, mode, number, buffer);
  });
}

}  // extern "C"
