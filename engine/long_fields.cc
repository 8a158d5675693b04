/*
 * Turns records between their full form, with each long string field at its stored size, and the
 * cell form, where a 4-byte position stands for the field. Each conversion first derives the field
 * places from the descriptor through Slots, so a record must be read with the layout it was
 * written with. MoveLongFieldsOut and UpdateLongFields check all field lengths, obtain and write
 * the cells, and then assemble the cell data; ExpandLongFields reverses this, and FreeLongFields
 * gives back the cells that the data names.
 */
#include "engine/long_fields.h"

#include <cstring>

#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"
#include "engine/structure_converters.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore {

namespace {

// Where one long field lies in the record and in the cell data.
struct Slot {
  uint32_t record_offset = 0;
  uint32_t cell_offset = 0;
  uint32_t size = 0;  // S
};

constexpr uint32_t kPositionSize = 4;

// The used long fields in order. Fields that overlap, run out of order or
// leave the record are a damaged descriptor.
std::vector<Slot> Slots(const FILEDESC& desc) {
  // Example: a record of 500 bytes has fields at 10 (S 100) and 120 (S 300). The first keeps
  // offset 10 in the cell data and gives up 96 bytes, so the second lands at 120 - 96 = 24;
  // CellLength then gives 500 - 96 - 296 = 108. The sum is signed because a field with S below 4
  // would grow instead.
  std::vector<Slot> slots;
  uint32_t end = 0;
  int64_t given_up = 0;
  for (const LONGFIELD& f : desc.long_fields) {
    if (f.max_length == 0) continue;
    Slot s;
    s.record_offset = f.offset;
    s.size = LongFieldStoredSize(f.max_length);
    if (s.record_offset < end || s.record_offset + s.size > desc.record_length) Raise(kErrBadBlock);
    s.cell_offset = static_cast<uint32_t>(int64_t{f.offset} - given_up);
    given_up += int64_t{s.size} - kPositionSize;
    end = s.record_offset + s.size;
    slots.push_back(s);
  }
  return slots;
}

uint32_t CellLength(const FILEDESC& desc, const std::vector<Slot>& slots) {
  int64_t length = desc.record_length;
  for (const Slot& s : slots) length += int64_t{kPositionSize} - s.size;
  return static_cast<uint32_t>(length);
}

// Bytes of the field's content (prefix and text); -2415 beyond S.
uint16_t ContentSize(const uint8_t* record, const Slot& s) {
  const uint8_t* field = record + s.record_offset;
  // The prefix counts the text only, so its own 1 or 2 bytes are added: with S 300 a prefix of 298
  // just fits and 299 fails.
  const uint32_t n = s.size < 256 ? field[0] + 1u : LoadU16BE(field) + 2u;
  if (n > s.size) Raise(kErrLongFieldLength);
  return static_cast<uint16_t>(n);
}

bool IsEmpty(const uint8_t* record, const Slot& s) {
  const uint8_t* field = record + s.record_offset;
  return s.size < 256 ? field[0] == 0 : LoadU16BE(field) == 0;
}

// The cell data of `record` with `positions` in place of the fields.
std::vector<uint8_t> BuildCellData(const FILEDESC& desc, const std::vector<Slot>& slots,
                                   const uint8_t* record, const std::vector<uint32_t>& positions) {
  // `positions` holds one value per slot in the same order, 0 for a field without a cell.
  std::vector<uint8_t> data;
  data.reserve(CellLength(desc, slots));
  uint32_t from = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    data.insert(data.end(), record + from, record + slots[i].record_offset);
    uint8_t p[kPositionSize];
    StoreU32LE(p, positions[i]);
    data.insert(data.end(), p, p + kPositionSize);
    from = slots[i].record_offset + slots[i].size;
  }
  data.insert(data.end(), record + from, record + desc.record_length);
  return data;
}

std::vector<uint32_t> OldPositions(const std::vector<Slot>& slots, const uint8_t* data,
                                   uint32_t length) {
  std::vector<uint32_t> positions;
  for (const Slot& s : slots) {
    // Added in 64 bits, so a large offset cannot wrap round and pass.
    if (uint64_t{s.cell_offset} + kPositionSize > length) Raise(kErrBadBlock);
    positions.push_back(LoadU32LE(data + s.cell_offset));
  }
  return positions;
}

}  // namespace

uint32_t CellDataLength(const FILEDESC& file, const uint8_t* record) {
  const std::vector<Slot> slots = Slots(file);
  // Called for its check alone; the length depends only on the descriptor.
  for (const Slot& s : slots) ContentSize(record, s);
  return CellLength(file, slots);
}

void LongFields::WriteFieldCell(int16_t file, const CellRef& cell, const uint8_t* content,
                                uint16_t length) {
  std::vector<uint8_t> bytes(CellLayout::kDataStart + length, 0);
  EncodeCellHeader({cell.capacity, CellLayout::kData, OwnerByte(file), length}, bytes.data());
  std::memcpy(bytes.data() + CellLayout::kDataStart, content, length);
  cells_.WriteCell(file, cell.position, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> LongFields::MoveLongFieldsOut(int16_t file, const FILEDESC& desc,
                                                   const uint8_t* record) {
  const std::vector<Slot> slots = Slots(desc);
  std::vector<uint16_t> sizes;
  // Measured before anything is allocated, so an overlong field fails with no cell to free.
  for (const Slot& s : slots) sizes.push_back(ContentSize(record, s));
  // In files of earlier versions an empty field gets a cell too, holding just its prefix.
  const bool empty_gets_none = cells_.Header().version >= kFileVersion30002;

  std::vector<uint32_t> positions(slots.size(), 0);
  std::vector<CellRef> made;
  {
    UndoOnFailure free_made([&] {
      for (const CellRef& c : made) cells_.FreeCell(c.position, c.capacity);
    });
    for (size_t i = slots.size(); i-- > 0;) {
      if (empty_gets_none && IsEmpty(record, slots[i])) continue;
      const CellRef cell = cells_.AllocCell(sizes[i]);
      // Noted before the write, so a cell whose write fails is freed too.
      made.push_back(cell);
      WriteFieldCell(file, cell, record + slots[i].record_offset, sizes[i]);
      positions[i] = cell.position;
    }
  }
  return BuildCellData(desc, slots, record, positions);
}

LongFieldRewrite LongFields::UpdateLongFields(int16_t file, const FILEDESC& desc,
                                              const uint8_t* old_data, uint32_t old_length,
                                              const uint8_t* record) {
  const std::vector<Slot> slots = Slots(desc);
  std::vector<uint16_t> sizes;
  for (const Slot& s : slots) sizes.push_back(ContentSize(record, s));
  const std::vector<uint32_t> old = OldPositions(slots, old_data, old_length);
  const bool empty_gets_none = cells_.Header().version >= kFileVersion30002;

  // Every cell is found before any is written, so that a full file leaves
  // the old fields as they were.
  std::vector<CellChange> changes;
  {
    UndoOnFailure free_found([&] {
      // Frees just the newly found cells; one still at its old position belongs to the old record.
      for (size_t i = 0; i < changes.size(); ++i)
        if (changes[i].cell.position != 0 && changes[i].cell.position != old[i])
          cells_.FreeCell(changes[i].cell.position, changes[i].cell.capacity);
    });
    for (size_t i = 0; i < slots.size(); ++i) {
      const bool none = empty_gets_none && IsEmpty(record, slots[i]);
      // An emptied field asks for size 0; where that gives position 0, the loop below writes no
      // cell and only passes on what is retired.
      changes.push_back(cells_.ReallocCell(old[i], none ? 0 : sizes[i], CellLayout::kData));
    }
  }

  LongFieldRewrite rewrite;
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < slots.size(); ++i) {
    const CellChange& c = changes[i];
    if (c.cell.position != 0) WriteFieldCell(file, c.cell, record + slots[i].record_offset, sizes[i]);
    if (c.retired.position != 0) rewrite.retired.push_back(c.retired);
    // A field kept at position 500 is not fresh; one moved from 500 to 900 adds 900.
    if (c.cell.position != 0 && c.cell.position != old[i]) rewrite.fresh.push_back(c.cell);
    positions.push_back(c.cell.position);
  }
  rewrite.data = BuildCellData(desc, slots, record, positions);
  return rewrite;
}

std::vector<uint8_t> LongFields::ExpandLongFields(const FILEDESC& desc, const uint8_t* data,
                                                  uint32_t length, bool strict) {
  const std::vector<Slot> slots = Slots(desc);
  // Zeroed, so a field without a cell reads as empty: its prefix is 0.
  std::vector<uint8_t> record(desc.record_length, 0);
  uint32_t from = 0;  // in the cell data
  uint32_t to = 0;    // in the record
  for (const Slot& s : slots) {
    // The bytes before the field are as long in both forms.
    if (uint64_t{s.cell_offset} + kPositionSize > length) Raise(kErrBadBlock);
    // In the example at Slots, the second field starts with `from` 14 and `to` 110, and 24 - 14 =
    // 10 bytes fill the record up to 120.
    std::memcpy(record.data() + to, data + from, s.cell_offset - from);
    const uint32_t position = LoadU32LE(data + s.cell_offset);
    from = s.cell_offset + kPositionSize;
    to = s.record_offset + s.size;
    if (position == 0) continue;
    uint8_t* field = record.data() + s.record_offset;
    try {
      const CELLHEADER head = cells_.ReadCellHeader(position);
      if (head.kind != CellLayout::kData) Raise(kErrBadBlock);
      // Checked before the read, which fills the field in place and must not run past S.
      if (head.length > s.size) Raise(kErrLongFieldLength);
      if (head.length > head.capacity) Raise(kErrBadBlock);
      cells_.ReadCell(0, position + CellLayout::kDataStart, field, head.length);
    } catch (const FAILINFO&) {
      // Clears whatever a failed read may have put there, so no partial text remains.
      std::memset(field, 0, s.size);
      if (strict) throw;
    }
  }
  if (from < length) {
    // Takes the smaller tail: shorter data leaves the record's end zeroed, and longer data is cut
    // at the record length.
    const uint32_t rest = std::min(length - from, desc.record_length - to);
    std::memcpy(record.data() + to, data + from, rest);
  }
  return record;
}

void LongFields::FreeLongFields(const FILEDESC& desc, const uint8_t* data, uint32_t length) {
  // The positions are all collected before the first cell is freed, so data too short for its
  // fields fails with nothing freed.
  for (uint32_t position : OldPositions(Slots(desc), data, length))
    if (position != 0) cells_.FreeCellAt(position);
}

}  // namespace ZorvikCore
