/*
 * Stores a record's auxiliary data as a linked list of cells that starts at the position kept in
 * the record header. A read follows the links and joins the pieces in the caller's buffer. A write
 * lists and checks the old chain, writes the record header, then refills the cells from the front,
 * adding cells at the tail or freeing the surplus. Both go through ReadAuxCell, which checks a
 * cell before its link is followed.
 */
#include "engine/aux_data.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"
#include "foundation/byte_order.h"

namespace ZorvikCore {

namespace A = AuxCellLayout;
namespace C = CellLayout;

namespace {

// Bytes the writer puts in a cell of `capacity`.
uint32_t Room(uint16_t capacity) { return capacity - 4u; }

// The smallest capacity whose cell holds any data.
constexpr uint16_t kMinCapacity = 5;

}  // namespace

AUXCELLHEAD AuxData::ReadAuxCell(uint32_t position, int16_t file, uint32_t maximum,
                                 uint8_t* buffer) {
  CellAllocator& cells = records_.Cells();
  const CELLHEADER cell = cells.ReadCellHeader(position);
  if (cell.kind == C::kFree) Raise(kErrCellFreed);
  // Room subtracts 4 unsigned, hence the least capacity: 4 would leave no data bytes and 3 would
  // wrap to 4294967295.
  if (cell.kind != C::kAuxLink || cell.owner != OwnerByte(file) || cell.capacity < kMinCapacity ||
      uint32_t{cell.length} + A::kSize > uint32_t{cell.capacity} + C::kOverhead)
    Raise(kErrBadBlock);
  uint8_t b[A::kSize];
  cells.ReadCell(0, position, b, A::kSize);
  AUXCELLHEAD head{cell, LoadU32BE(b + A::kNext)};
  if (buffer) {
    // The length comes from the file, so it is held against the space left before the copy.
    // Without a buffer `maximum` is ignored, which lets CollectChain pass 0.
    if (cell.length > maximum) Raise(kErrBadBlock);
    cells.ReadCell(0, position + A::kSize, buffer, cell.length);
  }
  return head;
}

void AuxData::WriteAuxCell(uint32_t position, const AUXCELLHEAD& head, const uint8_t* data) {
  CellAllocator& cells = records_.Cells();
  if (uint32_t{head.cell.length} + A::kSize > uint32_t{head.cell.capacity} + C::kOverhead ||
      !cells.InDataArea(position, head.cell.capacity))
    Raise(kErrBadBlock);
  std::vector<uint8_t> bytes(A::kSize + head.cell.length);
  EncodeCellHeader(head.cell, bytes.data());
  StoreU32BE(bytes.data() + A::kNext, head.next);
  std::memcpy(bytes.data() + A::kSize, data, head.cell.length);
  cells.WriteCell(0, position, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<CellRef> AuxData::CollectChain(int16_t file, uint32_t head) {
  std::vector<CellRef> chain;
  std::unordered_set<uint32_t> seen;
  for (uint32_t at = head; at != 0;) {
    if (!seen.insert(at).second) Raise(kErrBadBlock);
    const AUXCELLHEAD h = ReadAuxCell(at, file, 0, nullptr);
    chain.push_back({at, h.cell.capacity});
    at = h.next;
  }
  return chain;
}

int16_t AuxData::ReadAuxData(int16_t file, uint32_t record, uint32_t length, uint8_t* buffer) {
  const RECORDHEADER header = records_.ReadRecordHeader(record, file);
  if (header.aux_head == 0 || length == 0) return kStatusNotFound;
  // A null buffer only asks whether the record has a chain; no cell is read.
  if (!buffer) return kStatusOk;
  std::memset(buffer, 0, length);
  std::unordered_set<uint32_t> seen;
  uint32_t filled = 0;
  for (uint32_t at = header.aux_head; at != 0;) {
    // With `length` 100, cells of 60 and 40 bytes fill the buffer, and a third is refused even if
    // empty. The set is still needed: empty cells linked in a loop would never raise `filled`.
    if (filled == length || !seen.insert(at).second) Raise(kErrBadBlock);
    const AUXCELLHEAD h = ReadAuxCell(at, file, length - filled, buffer + filled);
    filled += h.cell.length;
    at = h.next;
  }
  return kStatusOk;
}

// Works from the collected list, so no link is read from a cell already freed.
void AuxData::FreeChain(const std::vector<CellRef>& cells, size_t from) {
  for (size_t i = from; i < cells.size(); ++i)
    records_.Cells().FreeCell(cells[i].position, cells[i].capacity);
}

// Fills the chain in order; the cell that takes the last byte ends it, and
// the cells after it are freed once it is written.
void AuxData::WriteChain(int16_t file, std::vector<CellRef> chain, const uint8_t* data,
                         uint32_t total) {
  uint32_t done = 0;
  for (size_t i = 0;; ++i) {
    // A copy, because push_back below may move the vector's storage.
    const CellRef cell = chain[i];
    const uint32_t n = std::min(total - done, Room(cell.capacity));
    const uint32_t rest = total - done - n;
    uint32_t next = 0;
    if (rest > 0) {
      // Allocated before the current cell is written, whose link needs the position. For 20000
      // bytes and a first capacity of 16384, 16380 go in, 3620 remain and 3624 is requested.
      if (i + 1 == chain.size()) chain.push_back(records_.Cells().AllocCell(std::min(rest, kAuxChunk) + 4));
      next = chain[i + 1].position;
    }
    WriteAuxCell(cell.position, {{cell.capacity, C::kAuxLink, OwnerByte(file), static_cast<uint16_t>(n)}, next},
                 data + done);
    done += n;
    if (rest == 0) return FreeChain(chain, i + 1);
  }
}

void AuxData::WriteAuxData(int16_t file, uint32_t record, const uint8_t* data, bool no_log,
                           uint32_t creator) {
  // 1. Room for the chain and whatever the log needs.
  if (host_.GetBaseFree() < kAuxFreeMargin) Raise(kErrNoCellRoom);

  // 2. The record, stamped.
  RECORDHEADER header = records_.ReadRecordHeader(record, file);
  header.date = host_.Today();
  header.replication = host_.GetReplication();
  header.creator = creator != 0 ? creator : host_.GetCreator();

  // 3. The chain as it stands, checked whole before anything changes.
  const std::vector<CellRef> old =
      header.aux_head != 0 ? CollectChain(file, header.aux_head) : std::vector<CellRef>{};

  if (data) {
    // The length follows the definitions now in force, so SetAuxDataStruct installs its new tables
    // before it calls here.
    const uint32_t total = host_.GetAuxDataLen(file);
    // Nothing is stored in this case: the stamps above exist only in the local header.
    if (total == 0) return;
    // 4. A record without a chain gets its first cell before the header
    // names it.
    std::vector<CellRef> chain = old;
    if (chain.empty()) {
      chain.push_back(records_.Cells().AllocCell(std::min(total, kAuxChunk) + 4));
      header.aux_head = chain.front().position;
    }
    if (!no_log) host_.LogRecordChange(file, record, header);
    records_.WriteRecordCell(record, file, header, nullptr);
    WriteChain(file, std::move(chain), data, total);
  } else {
    // 5. The header lets go of the chain before its cells are freed.
    header.aux_head = 0;
    // The log receives the header with its chain already detached.
    if (!no_log) host_.LogRecordChange(file, record, header);
    records_.WriteRecordCell(record, file, header, nullptr);
    FreeChain(old, 0);
  }

  // 6. The change is on disk.
  FileIoGuard guard(records_.Cells().Hooks());
  records_.Cells().Page().GetFileStorage(0).Flush();
}

}  // namespace ZorvikCore
