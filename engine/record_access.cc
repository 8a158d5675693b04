/*
 * Gives record operations the layers of the open file and turns index entries into record
 * positions. The layers are fetched from the engine at each call, and a null one raises, so
 * callers get a usable reference or a failure.
 */
#include "engine/record_access.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

namespace {

template <class Layer>
Layer& Open(Layer* layer) {
  if (!layer) Raise(kErrUnavailable);
  return *layer;
}

}  // namespace

PageLayer& PagesOf(CZVLOCAL& engine) { return Open(engine.Pages()); }
CellAllocator& CellsOf(CZVLOCAL& engine) { return Open(engine.Cells()); }
RecordCells& RecordsOf(CZVLOCAL& engine) { return Open(engine.Records()); }
IndexTree& TreeOf(CZVLOCAL& engine) { return Open(engine.Tree()); }
ChangeLog& LogOf(CZVLOCAL& engine) { return Open(engine.Log()); }
AuxData& AuxOf(CZVLOCAL& engine) { return Open(engine.Aux()); }

KeyContext KeyContextOf(const CZVLOCAL& engine) {
  return {engine.Header().version, static_cast<int16_t>(engine.GetPlatform())};
}

void ReadRecordInto(CZVLOCAL& engine, int16_t file, uint32_t position, void* buffer) {
  RecordsOf(engine).ReadRecordTo(position, file, static_cast<uint8_t*>(buffer), engine.GetRecordLen(file));
}

void CheckLiveRecord(CZVLOCAL& engine, int16_t file, uint32_t record, std::vector<uint8_t>* data) {
  // Temporary files skip this test, as data_start describes the database file.
  if (CZORVIK::IsPermanentNumber(file) && record < engine.Header().data_start) Raise(kErrBadPosition);
  RECORDHEADER header;
  // Caught so that a freed cell or bad block can be reported as a bad position; other failures are
  // thrown on as they came.
  const FAILINFO err =
      CatchFailure([&] { RecordsOf(engine).ReadRecordCell(record, file, header, data, true); });
  const short code = err.GetErreur();
  if (code == kErrCellFreed || code == kErrBadBlock) Raise(kErrBadPosition);
  if (code != 0) throw err;
}

bool FiltersEntries(CZVLOCAL& engine, int16_t index) {
  return CZORVIK::IsTempNumber(index) && engine.HasOwnCount(index);
}

bool ReachEntry(CZVLOCAL& engine, int16_t index, int16_t mode, IndexCursor& cursor, void* record,
                RECORDPOS* pos) {
  // Skipping moves the cursor, so it must precede the use of cursor.Record() below. Without a
  // buffer nothing is skipped.
  if (record && FiltersEntries(engine, index) && !TreeOf(engine).SkipUnreadable(index, mode, cursor))
    return false;
  if (record) ReadRecordInto(engine, engine.GetIndexFile(index), cursor.Record(), record);
  *pos = RECORDPOS{cursor.CursorWord(), cursor.Record(), index, 1};
  return true;
}

}  // namespace ZorvikCore::ZorvikFile
