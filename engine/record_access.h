// What the record operations of the local engine share: the layers of the
// open file, the reading of a record into a caller's buffer, and the taking
// of an index entry as the position a read reached.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/access_modes.h"
#include "engine/btree.h"
#include "engine/czvlocal.h"

namespace ZorvikCore::ZorvikFile {

// The layers of the open file; -2430 while no file is open.
PageLayer& PagesOf(CZVLOCAL& engine);
CellAllocator& CellsOf(CZVLOCAL& engine);
RecordCells& RecordsOf(CZVLOCAL& engine);
IndexTree& TreeOf(CZVLOCAL& engine);
ChangeLog& LogOf(CZVLOCAL& engine);
AuxData& AuxOf(CZVLOCAL& engine);

KeyContext KeyContextOf(const CZVLOCAL& engine);

// The record of `file` at `position` into `buffer`: the file's record
// length, long fields in line.
void ReadRecordInto(CZVLOCAL& engine, int16_t file, uint32_t position, void* buffer);

// Checks that `record` is a live record of `file`, and with `data` reads
// it: anything else there is -2411. Failures of the storage pass unchanged.
void CheckLiveRecord(CZVLOCAL& engine, int16_t file, uint32_t record,
                     std::vector<uint8_t>* data = nullptr);

// Every record cell of the database file, by a walk over the cell area to
// the data end: `visit` gets its position and file.
void WalkRecordCells(CZVLOCAL& engine, const std::function<void(uint32_t, int16_t)>& visit);

// Reads through a temporary index made over a file skip the entries whose
// record is gone: such an index is not kept up to date.
bool FiltersEntries(CZVLOCAL& engine, int16_t index);

// The entry under the cursor becomes what the read reached: with a buffer,
// entries that may not be read are skipped in the direction of `mode` (9 or
// 11 backwards, 10 or 12 forwards) and the record is read; `pos` gets the
// cursor, record, index and read flag 1. False, `pos` untouched, when no
// readable entry is left.
bool ReachEntry(CZVLOCAL& engine, int16_t index, int16_t mode, IndexCursor& cursor, void* record,
                RECORDPOS* pos);

// Direction modes of ReachEntry.
inline constexpr int16_t kBackward = kAccessLessOrEqual;
inline constexpr int16_t kForward = kAccessGreaterOrEqual;

}  // namespace ZorvikCore::ZorvikFile
