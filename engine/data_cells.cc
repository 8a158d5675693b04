#include "engine/data_cells.h"

#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"

namespace ZorvikCore {

namespace C = CellLayout;

CELLHEADER ReadDataCell(CellAllocator& cells, uint32_t position, uint8_t* data, uint32_t maximum) {
  const CELLHEADER head = cells.ReadCellHeader(position);
  if (head.length > head.capacity) Raise(kErrBadBlock);
  if (data) {
    if (head.length > maximum) Raise(kErrBadBlock);
    cells.ReadCell(0, position + C::kDataStart, data, head.length);
  }
  return head;
}

void WriteDataCell(CellAllocator& cells, uint32_t position, const CELLHEADER& head,
                   const uint8_t* data) {
  if (head.length > head.capacity || !cells.InDataArea(position, head.capacity)) Raise(kErrBadBlock);
  uint8_t b[C::kSize];
  EncodeCellHeader(head, b);
  cells.WriteCell(0, position, b, C::kSize);
  cells.WriteCell(0, position + C::kDataStart, data, head.length);
}

}  // namespace ZorvikCore
