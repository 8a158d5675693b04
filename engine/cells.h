// Cells of the data area: the common cell head, and the allocator that
// carves cells from the end of the data area or reuses freed ones through
// one free chain per size class. Cells of a temporary file live in that
// file's own storage: they are appended and never reused.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/descriptors.h"
#include "engine/lock_hooks.h"
#include "engine/page.h"
#include "foundation/dossier_header.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

// The 6-byte head of every cell, in host order.
struct CELLHEADER {
  uint16_t capacity = 0;  // data size of the cell's class
  uint8_t kind = 0;
  uint8_t owner = 0;      // file or vrac number
  uint16_t length = 0;    // bytes of data stored
};

void DecodeCellHeader(const uint8_t* stored, CELLHEADER& head);
void EncodeCellHeader(const CELLHEADER& head, uint8_t* stored);

// The owner byte of a file's cells: the low byte of the number, or of
// -number for a temporary file.
uint8_t OwnerByte(int16_t file);

struct CellRef {
  uint32_t position = 0;  // 0: no cell
  uint16_t capacity = 0;
};

// What ReallocCell decided. `cell` is the cell to write (the old one when
// the new length is of its size class, a new one otherwise, none for length 0);
// `retired` is the old cell that the caller frees once nothing refers to it
// any more (none when the old cell stays or there was none).
struct CellChange {
  CellRef cell;
  CellRef retired;
};

// Carving leaves at least this gap between the data area and the index
// area, so that index blocks can still be had when cells no longer can.
inline constexpr uint32_t kCarveReserve = 3074;

class CellAllocator {
 public:
  // `classes` is the engine's host copy of the size-class table; the
  // allocator keeps it and the file's table equal.
  CellAllocator(const DOSSIERHEADER& header, PageLayer& page, IEngineLockHooks& hooks,
                std::vector<SIZECLASS>& classes);
  CellAllocator(const CellAllocator&) = delete;
  CellAllocator& operator=(const CellAllocator&) = delete;

  const DOSSIERHEADER& Header() const { return header_; }
  PageLayer& Page() { return page_; }
  IEngineLockHooks& Hooks() { return hooks_; }
  const std::vector<SIZECLASS>& SizeClasses() const { return classes_; }

  // The first class, in table order, whose capacity holds `length`; -2100
  // when none does.
  size_t FindSizeClass(uint32_t length) const;

  // A cell for `length` bytes: carved when the class's chain is empty and the
  // gap holds the cell and the reserve, else popped from the first non-empty
  // chain of this class or a larger one; -2416 when there is neither.
  CellRef AllocCell(uint32_t length);
  // Pushes the cell on its class's chain. The capacity must be a class's.
  void FreeCell(uint32_t position, uint16_t capacity);
  // The same, with the capacity read from the cell; a free cell is -2428.
  void FreeCellAt(uint32_t position);
  // A cell for `length` bytes in place of the cell at `position` (0: none),
  // which must be of `kind` (a free cell is -2428, another kind -2017, as it
  // may be rewritten in place). Nothing is freed here: see CellChange.
  CellChange ReallocCell(uint32_t position, uint32_t length, uint8_t kind);

  // File size - index area - data end, under the allocation hooks. A data
  // end above the index area is -2017.
  uint32_t FreeSpace();

  // The head of the cell at `position`, checked to lie whole inside the data
  // area (-2017). Kinds are the caller's to check.
  CELLHEADER ReadCellHeader(uint32_t position);
  // Whether `capacity` + 8 bytes at `position` lie inside the data area.
  bool InDataArea(uint32_t position, uint32_t capacity) const;

  // The cells of class `index`'s free chain from its head, each checked as
  // a pop checks it; a chain longer than the data area can hold is -2017.
  std::vector<uint32_t> WalkFreeChain(size_t index);

  // Cells of a temporary file: `length` bytes appended to its storage (the
  // capacity is the length), and freeing marks the head free in place.
  CellRef AllocTempCell(int16_t file, uint32_t length);
  void FreeTempCell(int16_t file, uint32_t position);
  // The head of a temporary file's cell, checked to lie inside its storage.
  CELLHEADER ReadTempCellHeader(int16_t file, uint32_t position);

  // Cell transfers: on the database file for numbers >= 0, else on the
  // temporary file's storage. Cells never go through the block cache.
  void ReadCell(int16_t file, uint32_t position, void* buffer, uint32_t length);
  // The bytes of a read where they lie in memory, without a copy (see
  // IPositionedStorage::VisitAt).
  bool VisitCell(int16_t file, uint32_t position, uint32_t length, FunctionRef<void(const uint8_t*)> visit);
  void WriteCell(int16_t file, uint32_t position, const void* data, uint32_t length);

 private:
  int64_t Gap() const;
  uint32_t PopChain(size_t index);
  uint32_t CheckedNext(size_t index, uint32_t position, const uint8_t* free_head) const;
  void SetChainHead(size_t index, uint32_t head);

  const DOSSIERHEADER& header_;
  PageLayer& page_;
  IEngineLockHooks& hooks_;
  std::vector<SIZECLASS>& classes_;
};

}  // namespace ZorvikCore
