/*
 * Keeps one zero-terminated text per cell, with header and text written in one piece into a cell
 * that is already allocated. A newly allocated cell stays under an undo guard until it is written
 * and, for a replacement, until its position has been switched in; a failure before that frees it
 * and keeps the old cell.
 */
#include "engine/string_cells.h"

#include <cstring>
#include <vector>

#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore {

namespace C = CellLayout;

namespace {

// Every later read refuses a longer text, so none is written.
void CheckText(std::string_view text) {
  if (text.size() > kMaxStringText) Raise(kErrStringTooLong);
}

}  // namespace

void StringCells::WriteText(int16_t file, const CellRef& cell, std::string_view text) {
  const uint16_t length = static_cast<uint16_t>(text.size() + 1);
  std::vector<uint8_t> bytes(C::kDataStart + length, 0);
  EncodeCellHeader({cell.capacity, C::kString, OwnerByte(file), length}, bytes.data());
  // The buffer is already zero-filled, so the byte after the text is the terminator: "abc" is
  // stored with length 4.
  std::memcpy(bytes.data() + C::kDataStart, text.data(), text.size());
  cells_.WriteCell(file, cell.position, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t StringCells::NewStringCell(int16_t file, std::string_view text) {
  CheckText(text);
  const CellRef cell = cells_.AllocCell(static_cast<uint32_t>(text.size() + 1));
  UndoOnFailure free_cell([&] { cells_.FreeCell(cell.position, cell.capacity); });
  WriteText(file, cell, text);
  return cell.position;
}

uint32_t StringCells::ReplaceStringCell(uint32_t position, int16_t file, std::string_view text,
                                        const std::function<void(uint32_t)>& switch_reference) {
  CheckText(text);
  const CellChange change = cells_.ReallocCell(position, static_cast<uint32_t>(text.size() + 1), C::kString);
  if (change.cell.position == position) {
    WriteText(file, change.cell, text);
    return position;
  }
  {
    UndoOnFailure free_cell([&] { cells_.FreeCell(change.cell.position, change.cell.capacity); });
    WriteText(file, change.cell, text);
    switch_reference(change.cell.position);
  }
  // Freed outside the guarded block: the new cell is referenced by now, and a failure here must
  // not free it.
  if (change.retired.position != 0) cells_.FreeCell(change.retired.position, change.retired.capacity);
  return change.cell.position;
}

std::string StringCells::ReadStringCell(uint32_t position, int16_t file) {
  const CELLHEADER head = cells_.ReadCellHeader(position);
  if (head.kind == C::kFree) Raise(kErrCellFreed);
  if (head.kind != C::kString || head.owner != OwnerByte(file) || head.length > kMaxStringText + 1 ||
      head.length > head.capacity)
    Raise(kErrBadBlock);
  std::string text(head.length, '\0');
  cells_.ReadCell(0, position + C::kDataStart, text.data(), head.length);
  // Cuts at the first zero; the string's own terminator stops strlen even when the cell's data
  // holds none.
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace ZorvikCore
