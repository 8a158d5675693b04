// Vracs: numbered single-record areas, each a kind-0 cell named by its
// entry of the vrac table {recorded length, cell position}.
#include <vector>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/data_cells.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "engine/versions.h"
#include "foundation/cell_layouts.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// The vrac's cell head, checked against its number; the oldest files keep
// no owner in vrac cells.
CELLHEADER VracHead(CZVLOCAL& e, int16_t vrac, uint32_t position) {
  const CELLHEADER h = ReadDataCell(CellsOf(e), position, nullptr, 0);
  if (h.kind != CellLayout::kOldVrac) Raise(kErrBadBlock);
  if (HasVracCount(e.Header().version) && h.owner != static_cast<uint8_t>(vrac)) Raise(kErrBadBlock);
  return h;
}

void CheckVrac(CZVLOCAL& e, int16_t vrac) {
  PagesOf(e);
  if (vrac < 0 || vrac >= static_cast<int16_t>(e.Header().vrac_count)) Raise(kErrBadVracNumber);
}

// A new cell holding the vrac's data; nothing names it yet.
uint32_t NewVracCell(CZVLOCAL& e, int16_t vrac, uint16_t length, const void* data) {
  CellAllocator& cells = CellsOf(e);
  const CellRef cell = cells.AllocCell(length);
  CELLHEADER h;
  h.capacity = cell.capacity;
  h.kind = CellLayout::kOldVrac;
  h.owner = static_cast<uint8_t>(vrac);
  h.length = length;
  WriteDataCell(cells, cell.position, h, static_cast<const uint8_t*>(data));
  return cell.position;
}

}  // namespace

int16_t CZVLOCAL::ReadVrac(int16_t vrac, int16_t length, void* buffer) {
  CheckVrac(*this, vrac);
  PageLayer& pages = PagesOf(*this);
  // 1. A vrac never written has no cell.
  const uint32_t position = pages.GetVracPosition(vrac);
  if (position == 0) Raise(kErrBadVracNumber);
  // 2. A read of length 0 reads nothing.
  if (length == 0) return 0;
  // 3. The length asked must be the vrac's.
  if (length < 0 || pages.GetVracLength(vrac) != static_cast<uint16_t>(length)) Raise(kErrVracLength);
  // 4. The head first: no more than `length` bytes reach the buffer.
  const CELLHEADER h = VracHead(*this, vrac, position);
  if (h.length != static_cast<uint16_t>(length)) Raise(kErrVracLength);
  ReadDataCell(CellsOf(*this), position, static_cast<uint8_t*>(buffer), h.length);
  return 0;
}

int16_t CZVLOCAL::ExistVrac(int16_t vrac) {
  CheckVrac(*this, vrac);
  return PagesOf(*this).GetVracLength(vrac) > 0 ? 1 : 0;
}

int16_t CZVLOCAL::WriteVrac(int16_t vrac, int16_t length, const void* data) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckVrac(*this, vrac);
  if (length < 0) Raise(kErrVracLength);
  PageLayer& pages = PagesOf(*this);
  CellAllocator& cells = CellsOf(*this);
  const auto n = static_cast<uint16_t>(length);
  ChangeScope change(*this, true);
  const uint32_t old = pages.GetVracPosition(vrac);
  const uint16_t recorded = pages.GetVracLength(vrac);
  if (n == 0) {
    // 1. The table lets go of the cell before it is freed.
    if (old == 0) Raise(kErrBadVracNumber);
    const CELLHEADER h = VracHead(*this, vrac, old);
    pages.SetVracLength(vrac, 0);
    pages.SetVracPosition(vrac, 0);
    cells.FreeCell(old, h.capacity);
  } else if (recorded == 0) {
    // 2. A first write takes a new cell.
    const uint32_t cell = NewVracCell(*this, vrac, n, data);
    pages.SetVracPosition(vrac, cell);
    pages.SetVracLength(vrac, n);
  } else {
    // 3. A rewrite goes in place when it fits, else to a new cell.
    if (old == 0) Raise(kErrBadVracNumber);
    const CELLHEADER h = VracHead(*this, vrac, old);
    if (recorded >= n) {
      // In place, the cell's head as it was.
      if (n > h.capacity) Raise(kErrBadBlock);
      cells.WriteCell(0, old + CellLayout::kDataStart, data, n);
    } else {
      // The new cell is written and named before the old one goes, so that
      // a full file keeps the vrac it had.
      const uint32_t cell = NewVracCell(*this, vrac, n, data);
      pages.SetVracPosition(vrac, cell);
      pages.SetVracLength(vrac, n);
      cells.FreeCell(old, h.capacity);
    }
  }
  // 4. The change reaches the disk.
  pages.GetFileStorage(0).Flush();
  change.Commit();
  return 0;
}

}  // namespace ZorvikCore::ZorvikFile
