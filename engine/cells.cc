/*
 * Hands out, takes back and resizes the cells of the data area and of temporary files. In the data
 * area a cell is carved off at the data end or popped from the free chain of its size class, and a
 * freed cell goes back to the head of that chain. Each chain head is kept both in the file and in
 * `classes_`, so the two must change together. What is read from the file is checked against the
 * data area before it is followed. A temporary file has no chains and grows by one cell at a time.
 */
#include "engine/cells.h"

#include <limits>

#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/cell_layouts.h"
#include "foundation/table_layouts.h"

namespace ZorvikCore {

namespace C = CellLayout;
namespace F = FreeCellLayout;

namespace {

// Callers pass an uninitialised stack buffer, so the byte after the kind has to be set here or
// garbage would reach the file. A `next` of 0 ends the chain.
void EncodeFreeHead(uint16_t capacity, uint32_t next, uint8_t* out) {
  StoreU16BE(out + F::kCapacity, capacity);
  out[F::kKind] = C::kFree;
  out[F::kKind + 1] = 0;
  StoreU32BE(out + F::kNext, next);
}

}  // namespace

void DecodeCellHeader(const uint8_t* stored, CELLHEADER& head) {
  head.capacity = LoadU16BE(stored + C::kCapacity);
  head.kind = stored[C::kKind];
  head.owner = stored[C::kOwner];
  head.length = LoadU16BE(stored + C::kLength);
}

void EncodeCellHeader(const CELLHEADER& head, uint8_t* stored) {
  StoreU16BE(stored + C::kCapacity, head.capacity);
  stored[C::kKind] = head.kind;
  stored[C::kOwner] = head.owner;
  StoreU16BE(stored + C::kLength, head.length);
}

// The sign and the high bits are lost: -3 and 3 both give 3, and 258 gives 2.
uint8_t OwnerByte(int16_t file) {
  return static_cast<uint8_t>(file < 0 ? -int32_t{file} : file);
}

CellAllocator::CellAllocator(const DOSSIERHEADER& header, PageLayer& page, IEngineLockHooks& hooks,
                             std::vector<SIZECLASS>& classes)
    : header_(header), page_(page), hooks_(hooks), classes_(classes) {}

// The first fit is the tightest only while the classes stand in ascending order. With capacities
// 32, 64 and 128, length 33 gives index 1 and length 129 raises.
size_t CellAllocator::FindSizeClass(uint32_t length) const {
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i].capacity >= length) return i;
  Raise(kErrCellLength);
}

// The free gap, signed: a data end above the index area is damage, and an
// unsigned difference would read it as a huge gap.
int64_t CellAllocator::Gap() const {
  const DossierCachedState& s = page_.Cached();
  const int64_t gap = int64_t{header_.file_size} - s.index_area_size - s.data_end;
  if (gap < 0 || s.data_end < header_.data_start) Raise(kErrBadBlock);
  return gap;
}

bool CellAllocator::InDataArea(uint32_t position, uint32_t capacity) const {
  return position >= header_.data_start &&
         uint64_t{position} + capacity + C::kOverhead <= page_.Cached().data_end;
}

// Counts the gap alone; cells waiting in the free chains are not included.
uint32_t CellAllocator::FreeSpace() {
  AllocationGuard guard(hooks_);
  return static_cast<uint32_t>(Gap());
}

// The file is written first: if that write raises, the head in memory still matches the stored
// one.
void CellAllocator::SetChainHead(size_t index, uint32_t head) {
  uint8_t b[4];
  StoreU32BE(b, head);
  page_.WriteDossierAt(header_.size_class_offset + static_cast<uint32_t>(index) * SizeClassLayout::kSize +
                           SizeClassLayout::kFreeHead,
                       b, 4);
  classes_[index].free_head = head;
}

// The next link of a free cell of class `index`, after checking the cell:
// kind 2, the class's capacity, and a link that is 0 or another cell of the
// data area.
uint32_t CellAllocator::CheckedNext(size_t index, uint32_t position, const uint8_t* free_head) const {
  const uint16_t capacity = classes_[index].capacity;
  const uint32_t next = LoadU32BE(free_head + F::kNext);
  // A cell linking to itself would be handed out again and again. Longer loops pass this test;
  // WalkFreeChain catches them by counting.
  const bool bad = free_head[F::kKind] != C::kFree || LoadU16BE(free_head + F::kCapacity) != capacity ||
                   (next != 0 && (next == position || !InDataArea(next, capacity)));
  if (bad) Raise(kErrBadBlock);
  return next;
}

// Needs a chain that is not empty. The link is checked before the head moves, so a damaged cell
// leaves the chain as it was.
uint32_t CellAllocator::PopChain(size_t index) {
  const uint32_t head = classes_[index].free_head;
  if (!InDataArea(head, classes_[index].capacity)) Raise(kErrBadBlock);
  uint8_t b[F::kSize];
  page_.ReadDossierAt(head, b, F::kSize);
  SetChainHead(index, CheckedNext(index, head, b));
  return head;
}

CellRef CellAllocator::AllocCell(uint32_t length) {
  const size_t wanted = FindSizeClass(length);
  AllocationGuard guard(hooks_);
  const int64_t gap = Gap();
  const uint16_t capacity = classes_[wanted].capacity;
  // Carving comes first only when the class has no free cell. A gap of exactly capacity + overhead
  // + kCarveReserve still carves; one byte less falls through to the larger classes.
  if (classes_[wanted].free_head == 0 && gap - (int64_t{capacity} + C::kOverhead) >= kCarveReserve) {
    const uint32_t position = page_.Cached().data_end;
    page_.SetDataEnd(position + capacity + C::kOverhead);
    return {position, capacity};
  }
  // Starts at the wanted class, so its own free cell is taken before a larger one. The capacity
  // returned may therefore exceed the class of `length`, and callers must use it rather than their
  // own figure.
  for (size_t i = wanted; i < classes_.size(); ++i)
    if (classes_[i].free_head != 0) return {PopChain(i), classes_[i].capacity};
  Raise(kErrNoCellRoom);
}

void CellAllocator::FreeCell(uint32_t position, uint16_t capacity) {
  const size_t index = FindSizeClass(capacity);
  AllocationGuard guard(hooks_);
  // A capacity of no class would poison the chain; freeing the head again
  // would make it a loop.
  if (classes_[index].capacity != capacity || !InDataArea(position, capacity) ||
      position == classes_[index].free_head)
    Raise(kErrBadBlock);
  uint8_t b[F::kSize];
  // The cell gets its link to the old head before the head points to it. A failure in between
  // loses this one cell but leaves the chain whole.
  EncodeFreeHead(capacity, classes_[index].free_head, b);
  page_.WriteDossierAt(position, b, F::kSize);
  SetChainHead(index, position);
}

CELLHEADER CellAllocator::ReadCellHeader(uint32_t position) {
  // The capacity is unknown before the read, so the position is tested with 0 first and again with
  // the stored capacity.
  if (!InDataArea(position, 0)) Raise(kErrBadBlock);
  uint8_t b[C::kSize];
  page_.ReadDossierAt(position, b, C::kSize);
  CELLHEADER head;
  DecodeCellHeader(b, head);
  if (!InDataArea(position, head.capacity)) Raise(kErrBadBlock);
  return head;
}

void CellAllocator::FreeCellAt(uint32_t position) {
  const CELLHEADER head = ReadCellHeader(position);
  if (head.kind == C::kFree) Raise(kErrCellFreed);
  FreeCell(position, head.capacity);
}

// Neither copies nor frees anything: the caller moves the content and then frees `retired`, whose
// position is 0 when there was no old cell.
CellChange CellAllocator::ReallocCell(uint32_t position, uint32_t length, uint8_t kind) {
  CellChange change;
  CELLHEADER old;
  if (position != 0) {
    old = ReadCellHeader(position);
    if (old.kind == C::kFree) Raise(kErrCellFreed);
    if (old.kind != kind) Raise(kErrBadBlock);
  }
  const CellRef old_cell{position, old.capacity};
  if (length == 0) {
    change.retired = old_cell;
    return change;
  }
  // The old cell stays only when the new length falls in its class: a
  // shorter content moves down to a smaller class.
  if (position != 0 && classes_[FindSizeClass(length)].capacity == old.capacity) {
    change.cell = old_cell;
    return change;
  }
  change.cell = AllocCell(length);
  change.retired = old_cell;
  return change;
}

std::vector<uint32_t> CellAllocator::WalkFreeChain(size_t index) {
  AllocationGuard guard(hooks_);
  std::vector<uint32_t> cells;
  const uint16_t capacity = classes_.at(index).capacity;
  // No chain can hold more cells than fit in the data area. If 10 fit, an eleventh link proves a
  // loop and raises.
  const uint64_t most = (uint64_t{page_.Cached().data_end} - header_.data_start) /
                        (uint64_t{capacity} + C::kOverhead);
  for (uint32_t at = classes_[index].free_head; at != 0;) {
    if (cells.size() >= most || !InDataArea(at, capacity)) Raise(kErrBadBlock);
    uint8_t b[F::kSize];
    page_.ReadDossierAt(at, b, F::kSize);
    cells.push_back(at);
    at = CheckedNext(index, at, b);
  }
  return cells;
}

// --- Temporary files --------------------------------------------------------

void CellAllocator::ReadCell(int16_t file, uint32_t position, void* buffer, uint32_t length) {
  // A negative file number selects a temporary file's own storage, where positions count from its
  // start; 0 and above lie in the dossier.
  if (file >= 0) return page_.ReadDossierAt(position, buffer, length);
  PageLayer::ReadAtPos(page_.GetFileStorage(file), position, buffer, length);
}

bool CellAllocator::VisitCell(int16_t file, uint32_t position, uint32_t length,
                              FunctionRef<void(const uint8_t*)> visit) {
  if (file >= 0) return page_.VisitDossierAt(position, length, visit);
  return page_.GetFileStorage(file).VisitAt(position, length, visit);
}

void CellAllocator::WriteCell(int16_t file, uint32_t position, const void* data, uint32_t length) {
  if (file >= 0) return page_.WriteDossierAt(position, data, length);
  PageLayer::WriteAtPos(page_.GetFileStorage(file), position, data, length);
}

CellRef CellAllocator::AllocTempCell(int16_t file, uint32_t length) {
  // The capacity is the exact length, not rounded to a class, and must fit the 16 bits of the cast
  // below.
  if (length > std::numeric_limits<uint16_t>::max()) Raise(kErrCellLength);
  IPositionedStorage& storage = page_.GetFileStorage(file);
  const uint32_t position = storage.Size();
  // The storage starts with an unused block, so no cell is ever at 0.
  if (position == 0) Raise(kErrBadBlock);
  // Summed in 64 bits, since a 32-bit end would wrap to a small size and pass the test.
  const uint64_t end = uint64_t{position} + length + C::kOverhead;
  if (end > std::numeric_limits<uint32_t>::max()) Raise(kErrNoCellRoom);
  storage.Grow(static_cast<uint32_t>(end));
  return {position, static_cast<uint16_t>(length)};
}

CELLHEADER CellAllocator::ReadTempCellHeader(int16_t file, uint32_t position) {
  IPositionedStorage& storage = page_.GetFileStorage(file);
  const uint64_t size = storage.Size();
  if (position == 0 || position + uint64_t{C::kOverhead} > size) Raise(kErrBadBlock);
  uint8_t b[C::kSize];
  PageLayer::ReadAtPos(storage, position, b, C::kSize);
  CELLHEADER head;
  DecodeCellHeader(b, head);
  if (position + uint64_t{head.capacity} + C::kOverhead > size) Raise(kErrBadBlock);
  return head;
}

// Only marks the cell, with link 0: AllocTempCell always appends, so the space is not reused. The
// mark makes a second free raise.
void CellAllocator::FreeTempCell(int16_t file, uint32_t position) {
  const CELLHEADER head = ReadTempCellHeader(file, position);
  if (head.kind == C::kFree) Raise(kErrCellFreed);
  uint8_t b[F::kSize];
  EncodeFreeHead(head.capacity, 0, b);
  PageLayer::WriteAtPos(page_.GetFileStorage(file), position, b, F::kSize);
}

}  // namespace ZorvikCore
