// Data cells (kinds 0 and 3: vrac data, long-field texts): the 6-byte cell
// head, then the data from +8.
#pragma once

#include <cstdint>

#include "engine/cells.h"

namespace ZorvikCore {

// The head of the cell at `position` and, when `data` is given, its data.
// A length beyond the cell, or beyond `maximum` when data is read, is
// -2017. The kind is the caller's to check.
CELLHEADER ReadDataCell(CellAllocator& cells, uint32_t position, uint8_t* data, uint32_t maximum);
// Writes the head and then head.length bytes of data at +8; the data must
// fit the cell (-2017).
void WriteDataCell(CellAllocator& cells, uint32_t position, const CELLHEADER& head,
                   const uint8_t* data);

}  // namespace ZorvikCore
