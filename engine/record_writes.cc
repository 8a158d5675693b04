// Adding and deleting a record with all of its index entries, long fields,
// auxiliary data and change-log entry. A change of the database file is
// whole or not at all (see change_scope.h); a temporary file takes its
// keys and cell back by hand.
#include <cstring>
#include <vector>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/local_links.h"
#include "engine/record_access.h"
#include "foundation/cell_layouts.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"
#include "foundation/sdate.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// Free bytes an add needs in the database file.
constexpr uint32_t kAddMargin = 5120;

}  // namespace

uint32_t CZVLOCAL::CreatorOf(uint32_t creator) { return creator != 0 ? creator : links_->GetCreator(); }

void CZVLOCAL::StampHeader(RECORDHEADER& header, uint32_t creator) {
  header.date = GetTodaySDate();
  header.replication = PagesOf(*this).GetReplication();
  header.creator = CreatorOf(creator);
}

int16_t CZVLOCAL::WriteRecord(int16_t file, void* record, RECORDPOS* out, const GUID* site,
                              uint32_t creator) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckFileNumber(file);
  PageLayer& pages = PagesOf(*this);
  CellAllocator& cells = CellsOf(*this);
  RecordCells& records = RecordsOf(*this);
  IndexTree& tree = TreeOf(*this);
  const bool dossier = IsPermanentNumber(file);
  auto* rec = static_cast<uint8_t*>(record);
  // 1-2. Room for the record.
  RECORDHEADER header;
  if (dossier && GetBaseFree() < kAddMargin) Raise(kErrNoCellRoom);
  // 3. The position starts empty.
  *out = RECORDPOS{};
  const uint32_t header_size = records.HeaderSize(file);
  const auto count = static_cast<uint16_t>(GetIndexNb(file));
  const uint16_t length = GetRecordLen(file);
  // 4. A counter given 0 takes its value in the caller's record.
  KeyCheck checked;
  tree.CheckUniqueKeys(file, rec, length, &checked);

  ChangeScope change(*this, dossier);
  // 5. A cell for the record and its header.
  const uint32_t data_length = dossier ? records.CellDataLength(file, rec) : length;
  const CellRef cell = dossier ? cells.AllocCell(data_length + header_size)
                               : cells.AllocTempCell(file, data_length + header_size);
  std::vector<int16_t> inserted;
  const KeyContext ctx = KeyContextOf(*this);
  {
    // The database file is given back by the change scope; a temporary
    // file loses its keys and its cell here.
    UndoOnFailure unmake([&] {
      if (dossier) return;
      for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
        tree.DeleteIndexKey(*it, header.leaves[static_cast<size_t>(GetIndexInd(*it))], cell.position);
      cells.FreeTempCell(file, cell.position);
    });
    // 6. The record's header.
    header.cell.capacity = cell.capacity;
    header.cell.kind = CellLayout::kRecord;
    header.cell.owner = OwnerByte(file);
    header.cell.length = static_cast<uint16_t>(data_length);
    StampHeader(header, creator);
    header.leaves.assign(count, 0);
    // 7. The change log notes the insert.
    LogOf(*this).LogRecordInsert(file, cell.position, header, rec, site);
    // 8. Every index takes the record's key.
    for (int16_t rank = 0; rank < static_cast<int16_t>(count); ++rank) {
      const int16_t index = GetFileIndexNumber(file, rank);
      uint8_t key[kKeyBufferSize];
      ExtractKey(rec, length, *GetIndexDesc(index), ctx, key);
      header.leaves[static_cast<size_t>(rank)] = tree.InsertIndexKey(index, cell.position, key, &checked);
      inserted.push_back(index);
    }
    // 9-10. Long fields go to their own cells, the record to its cell.
    const std::vector<uint8_t> data =
        dossier ? records.MoveLongFieldsOut(file, rec) : std::vector<uint8_t>(rec, rec + length);
    header.cell.length = static_cast<uint16_t>(data.size());
    records.WriteRecordCell(cell.position, file, header, data.data());
  }
  // 11-13. The file counts one more record; the change reaches the disk.
  pages.SetRecordCount(file, pages.GetRecordCount(file) + 1);
  if (dossier) pages.GetFileStorage(0).Flush();
  change.Commit();
  *out = RECORDPOS{0, cell.position, kNoIndexPos, 1};
  return 0;
}

int16_t CZVLOCAL::DeleteRecord(int16_t file, RECORDPOS* pos, uint32_t creator) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckFileNumber(file);
  PageLayer& pages = PagesOf(*this);
  CellAllocator& cells = CellsOf(*this);
  RecordCells& records = RecordsOf(*this);
  IndexTree& tree = TreeOf(*this);
  const bool dossier = IsPermanentNumber(file);
  // 1. Only a record read first can be deleted.
  if (pos->read == 0) Raise(kErrDeleteUnread);
  const uint32_t position = pos->record;
  // 2. The record's header and the creator of the change.
  const uint32_t by = CreatorOf(creator);
  RECORDHEADER header = records.ReadRecordHeader(position, file);
  const auto count = static_cast<uint16_t>(GetIndexNb(file));
  // Every entry must be there before anything changes: a delete that
  // stopped half way would leave entries naming a freed cell. The leaves
  // come from the header just read; the first index's entry is kept for its
  // delete, the entry in the index of the position for step 3.
  IndexCursor first, c;
  bool at_index = false;
  const uint64_t writes = tree.IndexWrites();
  for (int16_t rank = 0; rank < static_cast<int16_t>(count); ++rank) {
    const int16_t index = GetFileIndexNumber(file, rank);
    IndexCursor found;
    tree.ResolveMarker(index, position, &found, &header.leaves);
    if (rank == 0) first = found;
    if (index == pos->index) {
      c = found;
      at_index = true;
    }
  }
  // 3. Where the position is left: the entry before the record, if any.
  RECORDPOS after{0, kRecordBeforeFirst, pos->index, 0};
  if (pos->index != kNoIndexPos) {
    if (!at_index) tree.ResolveMarker(pos->index, position, &c);
    if (tree.PrevEntry(pos->index, c)) after = RECORDPOS{c.CursorWord(), kRecordAfterDelete, pos->index, 0};
  }

  ChangeScope change(*this, dossier);
  // 4. The record's auxiliary data goes first.
  if (header.aux_head != 0) {
    AuxOf(*this).WriteAuxData(file, position, nullptr, true, by);
    header = records.ReadRecordHeader(position, file);
  }
  // 5. The change log notes the delete.
  LogOf(*this).LogRecordDelete(file, position, header, by);
  // 6. Every index lets go of the record.
  for (int16_t rank = 0; rank < static_cast<int16_t>(count); ++rank)
    tree.DeleteIndexKey(GetFileIndexNumber(file, rank), header.leaves[static_cast<size_t>(rank)], position,
                        rank == 0 ? &first : nullptr, writes);
  // 7. The record's cells are freed.
  if (dossier) {
    records.FreeLongFields(file, position);
    cells.FreeCell(position, header.cell.capacity);
  } else {
    cells.FreeTempCell(file, position);
  }
  // 9. The file counts one record less; the change reaches the disk.
  const uint32_t left = pages.GetRecordCount(file);
  pages.SetRecordCount(file, left > 0 ? left - 1 : 0);
  if (dossier) pages.GetFileStorage(0).Flush();
  change.Commit();
  // 8. The position is left before the deleted record.
  *pos = after;
  return 0;
}

}  // namespace ZorvikCore::ZorvikFile
