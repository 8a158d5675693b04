// The walk over the cell area, cell by cell, that tools use to read every
// record and vrac of a file without an index.
#include <vector>

#include "engine/cell_layouts.h"
#include "engine/czvlocal.h"
#include "engine/data_cells.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "engine/versions.h"
#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

namespace {

constexpr short kEndOfCells = 1;
// The most a caller's buffer is given, whatever a cell claims.
constexpr uint32_t kMostDirect = 16384;

}  // namespace

void WalkRecordCells(CZVLOCAL& engine, const std::function<void(uint32_t, int16_t)>& visit) {
  std::vector<uint8_t> buffer(kMostDirect);
  uint32_t at = 0;
  for (;;) {
    uint16_t kind = 0, number = 0;
    int16_t size = static_cast<int16_t>(kMostDirect);
    const FAILINFO err = CatchFailure([&] { engine.GetDirect(&kind, &at, &size, buffer.data(), &number); });
    if (err.GetErreur() == kEndOfCells) return;
    if (err.GetErreur() != 0) throw err;
    if (kind == CellLayout::kRecord) visit(at, static_cast<int16_t>(number));
  }
}

uint16_t CZVLOCAL::GetDirect(uint16_t* kind, uint32_t* position, int16_t* size, void* buffer,
                             uint16_t* number) {
  PageLayer& pages = PagesOf(*this);
  CellAllocator& cells = CellsOf(*this);
  const uint32_t data_end = pages.Cached().data_end;
  const auto head_at = [&](uint64_t at) {
    uint8_t stored[CellLayout::kSize] = {};
    pages.ReadDossierAt(static_cast<uint32_t>(at), stored, CellLayout::kSize);
    CELLHEADER h;
    DecodeCellHeader(stored, h);
    return h;
  };
  const auto fits = [&](uint64_t at, uint64_t length) { return at + length <= data_end; };

  // 1. From the first cell, or past the cell the last call stopped on.
  uint64_t at = *position;
  if (at == 0) {
    at = header_.data_start;
  } else {
    if (at < header_.data_start || !fits(at, CellLayout::kSize)) Raise(kErrBadBlock);
    const CELLHEADER last = head_at(at);
    if (last.capacity == 0) Raise(kErrBadBlock);
    at += uint64_t{last.capacity} + CellLayout::kOverhead;
  }
  // 2-3. Zero words between cells are stepped over two bytes at a time.
  CELLHEADER h;
  for (;;) {
    if (at >= data_end) Raise(kEndOfCells);
    if (!fits(at, CellLayout::kSize)) {
      uint8_t tail[CellLayout::kSize] = {};
      pages.ReadDossierAt(static_cast<uint32_t>(at), tail, static_cast<uint32_t>(data_end - at));
      for (uint8_t b : tail)
        if (b != 0) Raise(kErrBadBlock);
      Raise(kEndOfCells);
    }
    h = head_at(at);
    if (h.capacity != 0 || h.kind != 0 || h.owner != 0 || h.length != 0) break;
    at += 2;
  }
  // 4. The cell must be whole inside the cell area.
  if (h.capacity == 0 || !fits(at, uint64_t{h.capacity} + CellLayout::kOverhead)) Raise(kErrBadBlock);
  const auto cell = static_cast<uint32_t>(at);
  uint16_t n = h.owner;
  int16_t length = static_cast<int16_t>(h.capacity);
  // 5. The cell's kind gives its number and the length reported.
  switch (h.kind) {
    case CellLayout::kOldVrac: {
      if (h.capacity < h.length) Raise(kErrBadBlock);
      if (!HasVracCount(header_.version)) {
        // The oldest files keep no owner in vrac cells: the table says.
        n = header_.vrac_count;
        for (int16_t v = 0; v < static_cast<int16_t>(header_.vrac_count); ++v)
          if (pages.GetVracPosition(v) == cell) {
            n = static_cast<uint16_t>(v);
            break;
          }
      }
      if (n >= header_.vrac_count) Raise(kErrBadBlock);
      if (h.capacity <= kMostDirect && buffer)
        ReadDataCell(cells, cell, static_cast<uint8_t*>(buffer), kMostDirect);
      length = static_cast<int16_t>(h.length);
      break;
    }
    case CellLayout::kRecord: {
      if (h.capacity < h.length || h.capacity > kMostDirect || h.owner >= header_.file_count) Raise(kErrBadBlock);
      RECORDHEADER header;
      std::vector<uint8_t> data;
      RecordsOf(*this).ReadRecordCell(cell, h.owner, header, &data, true);
      const uint32_t record_length = GetRecordLen(h.owner);
      if (record_length > kMostDirect || data.size() < record_length) Raise(kErrBadBlock);
      if (buffer) std::copy(data.begin(), data.begin() + record_length, static_cast<uint8_t*>(buffer));
      length = static_cast<int16_t>(record_length);
      break;
    }
    case CellLayout::kFree:
    case CellLayout::kData:
    case CellLayout::kAuxLink:
    case CellLayout::kString:
    case CellLayout::kLogEntry:
      break;
    default:
      Raise(kErrBadBlock);
  }
  // 6. The position stays on the cell: the next call steps over it.
  *kind = h.kind;
  *position = cell;
  *size = length;
  *number = n;
  return n;
}

}  // namespace ZorvikCore::ZorvikFile
