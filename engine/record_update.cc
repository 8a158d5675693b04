// Rewriting a record: its stamps, the entries of the indexes whose key
// changed, its long fields and its change-log entry. The update is whole or
// not at all: a failure at any step, a full index area included, gives the
// database file back as it was.
#include <cstring>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// Free bytes an update needs in the database file.
constexpr uint32_t kUpdateMargin = 2560;

bool IsChanged(const ChangedIndexes& bits, int rank) {
  return (bits[static_cast<size_t>(rank / 32)] >> (rank % 32)) & 1u;
}

}  // namespace

int16_t CZVLOCAL::UpdateRecord(int16_t file, void* record, RECORDPOS* pos, uint32_t creator,
                               uint8_t* changed) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckFileNumber(file);
  RecordCells& records = RecordsOf(*this);
  IndexTree& tree = TreeOf(*this);
  const bool dossier = IsPermanentNumber(file);
  auto* rec = static_cast<uint8_t*>(record);
  // 1-2. Room for the update, and the record read first.
  if (dossier && GetBaseFree() < kUpdateMargin) Raise(kErrNoCellRoom);
  if (pos->read == 0) Raise(kErrUpdateUnread);
  const uint32_t position = pos->record;
  // 3-4. The record's header, stamped with this change.
  RECORDHEADER header = records.ReadRecordHeader(position, file);
  StampHeader(header, creator);
  // 5. Which keys change, and whether they may.
  const uint16_t length = GetRecordLen(file);
  const auto count = static_cast<int16_t>(GetIndexNb(file));
  const ChangedIndexes bits = tree.CheckKeyChanges(file, position, rec, length);

  // Each insert tests its own room, and a split may still find no block:
  // the scope gives the whole update back on any failure.
  ChangeScope change(*this, dossier);
  // 6. The change log notes the update.
  LogOf(*this).LogRecordUpdate(file, position, header, rec);
  // 7. Each changed key moves to its new place.
  const KeyContext ctx = KeyContextOf(*this);
  for (int16_t rank = 0; rank < count; ++rank) {
    if (!IsChanged(bits, rank)) continue;
    const int16_t index = GetFileIndexNumber(file, rank);
    uint8_t key[kKeyBufferSize];
    ExtractKey(rec, length, *GetIndexDesc(index), ctx, key);
    uint32_t& leaf = header.leaves.at(static_cast<size_t>(rank));
    tree.DeleteIndexKey(index, leaf, position);
    leaf = tree.InsertIndexKey(index, position, key);
  }
  // 8-9. The record's cell is rewritten.
  if (dossier) {
    records.RewriteRecordCell(position, file, header, rec);
  } else {
    header.cell.length = length;
    records.WriteRecordCell(position, file, header, rec);
  }
  // 10. The change reaches the disk.
  if (dossier) PagesOf(*this).GetFileStorage(0).Flush();
  change.Commit();
  // 11. The caller learns which indexes changed.
  if (changed) std::memcpy(changed, bits.data(), sizeof bits);
  return 0;
}

}  // namespace ZorvikCore::ZorvikFile
