// Long string fields. In the record buffer such a field takes its stored
// size S: a length prefix (one byte below S = 256, else a big-endian u16)
// and the text. In the record cell it takes 4 bytes: the position of a
// kind-3 cell holding the prefix and the text (0 = empty), and the rest of
// the record moves up or down to match. The cell data handled here holds
// those positions in host order; the record-cell transfers convert them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cells.h"
#include "engine/descriptors.h"

namespace ZorvikCore {

// The record cell's data length for `record`: the record length with each
// long field's S replaced by 4. A prefix that claims more than S is -2415.
uint32_t CellDataLength(const FILEDESC& file, const uint8_t* record);

// A record's long fields rewritten for an update: the record cell's new
// data, the old cells that the caller frees once the record cell that no
// longer names them is written, and the new cells, which the caller frees
// instead when that write fails.
struct LongFieldRewrite {
  std::vector<uint8_t> data;
  std::vector<CellRef> retired;
  std::vector<CellRef> fresh;
};

class LongFields {
 public:
  explicit LongFields(CellAllocator& cells) : cells_(cells) {}

  // A new record: each long field gets a cell of its own (none for an empty
  // text from 0x30002 on). Gives the record cell's data; on failure the
  // cells made so far are freed again.
  std::vector<uint8_t> MoveLongFieldsOut(int16_t file, const FILEDESC& desc, const uint8_t* record);
  // An existing record whose cell data is `old_data`: each field's old cell
  // is kept when the new text fits it, else replaced. Nothing that the old
  // record names is freed or changed when an allocation fails.
  LongFieldRewrite UpdateLongFields(int16_t file, const FILEDESC& desc, const uint8_t* old_data,
                                    uint32_t old_length, const uint8_t* record);
  // The record (record-length bytes) from the cell data. With `strict`, a
  // field whose cell cannot be read, is not kind 3 (-2017) or is longer than
  // S (-2415) fails; without it such a field is left zeroed.
  std::vector<uint8_t> ExpandLongFields(const FILEDESC& desc, const uint8_t* data, uint32_t length,
                                        bool strict);
  // Frees every long-field cell that the cell data names.
  void FreeLongFields(const FILEDESC& desc, const uint8_t* data, uint32_t length);

 private:
  void WriteFieldCell(int16_t file, const CellRef& cell, const uint8_t* content, uint16_t length);

  CellAllocator& cells_;
};

}  // namespace ZorvikCore
