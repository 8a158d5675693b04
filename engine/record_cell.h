// Record cells: the record header, stored by version in 6, 12, 22 or 28
// bytes and one leaf position per index of the file, and always handled
// widened; the record's data follows it, long fields out of line.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/cells.h"
#include "engine/descriptors.h"
#include "engine/long_fields.h"

namespace ZorvikCore {

// Flag bit of RECORDHEADER::flags: the record has a change-log entry.
inline constexpr uint16_t kRecordHasLogEntry = 0x0001;

// The widened record header, in host order. Fields that the file's version
// does not store read as zero and are dropped on writing.
struct RECORDHEADER {
  CELLHEADER cell;           // kind 1, owner = the file's byte
  uint16_t protection = 0;   // from 0x30002
  uint32_t aux_head = 0;     // first auxiliary-data cell, 0 = none
  uint16_t date = 0;         // packed date of the last change, from 0x40000
  uint32_t replication = 0;
  uint32_t creator = 0;
  uint16_t flags = 0;        // from 0x60000
  uint32_t log_entry = 0;
  // Per index of the file, in the file's index order: the leaf block that
  // holds the record's entry.
  std::vector<uint32_t> leaves;
};

// Bytes of the stored header of a record whose file has `index_count`
// indexes.
uint32_t RecordHeaderSize(uint32_t version, uint16_t index_count);
void DecodeRecordHeader(uint32_t version, const uint8_t* stored, uint16_t index_count,
                        RECORDHEADER& header);
// Missing leaf positions are written as 0.
void EncodeRecordHeader(uint32_t version, const RECORDHEADER& header, uint16_t index_count,
                        uint8_t* stored);

// The descriptor of a file by number: the database's table for numbers >= 0,
// the temporary file's for numbers < 0 (no long fields there). A number it
// does not hold is -2426.
class IFileDescs {
 public:
  virtual ~IFileDescs() = default;
  virtual const FILEDESC& FileDesc(int16_t file) = 0;
};

class RecordCells {
 public:
  RecordCells(CellAllocator& cells, IFileDescs& files);
  RecordCells(const RecordCells&) = delete;
  RecordCells& operator=(const RecordCells&) = delete;

  CellAllocator& Cells() { return cells_; }
  LongFields& Long() { return long_; }
  // Stored header size of a record of `file`.
  uint32_t HeaderSize(int16_t file);

  // Reads the record at `position`. A free cell is -2428, another kind
  // -2017. With `check` the cell must belong to `file` and hold no more than
  // its record; without it the owner byte names the file (of the storage
  // that `file`'s sign selects). With `record`, it receives the record:
  // long fields brought back (strictly when checked), at least the file's
  // record length, zero-padded.
  void ReadRecordCell(uint32_t position, int16_t file, RECORDHEADER& header,
                      std::vector<uint8_t>* record, bool check);
  // The checked record at `position` as ReadRecordCell gives it, cut or
  // zero-padded to `length` bytes; without long fields it costs no
  // allocation.
  void ReadRecordTo(uint32_t position, int16_t file, uint8_t* buffer, size_t length);
  RECORDHEADER ReadRecordHeader(uint32_t position, int16_t file);
  // The cell data as stored, long-field positions in host order.
  std::vector<uint8_t> ReadCellData(uint32_t position, int16_t file, RECORDHEADER& header);

  // Writes the header and, when `data` is given, header.cell.length bytes of
  // cell data (long-field positions in host order) after it. Header and data
  // must fit the cell (-2017).
  void WriteRecordCell(uint32_t position, int16_t file, const RECORDHEADER& header,
                       const uint8_t* data);

  // One leaf position of the record's header, read or written alone; the
  // cell must be a record of `file` and `rank` one of its indexes (-2374).
  uint32_t GetRecordLeaf(uint32_t position, int16_t file, uint16_t rank);
  void SetRecordLeaf(uint32_t position, int16_t file, uint16_t rank, uint32_t leaf);

  // Long fields of a database-file record (see long_fields.h).
  uint32_t CellDataLength(int16_t file, const uint8_t* record);
  std::vector<uint8_t> MoveLongFieldsOut(int16_t file, const uint8_t* record);
  LongFieldRewrite UpdateLongFields(uint32_t position, int16_t file, const uint8_t* record);
  void FreeLongFields(int16_t file, uint32_t position);
  // A file without long fields has none to move, rewrite or free, so its
  // old cell data is not read back for them; on, every file takes the path
  // of files with long fields (the reference of the tests).
  void SetPlainLongFields(bool on) { plain_long_fields_ = on; }
  // An update's long fields and record cell in their safe order: new field
  // cells, the record cell naming them (its data length set here), then the
  // old field cells freed.
  void RewriteRecordCell(uint32_t position, int16_t file, RECORDHEADER& header,
                         const uint8_t* record);

 private:
  // Checks that `length` bytes at `position` lie in the cells of the
  // storage that `file`'s sign selects (-2017).
  void CheckSpan(int16_t file, uint32_t position, uint64_t length);
  // Whether `desc`'s records go to their cells as they stand.
  bool NoLongFields(const FILEDESC& desc) const;
  const FILEDESC& OwnerDesc(int16_t file, uint8_t owner);
  // What one read of a record cell gave: its first `read` bytes, the header
  // (`header_size` bytes) checked to lie inside the cell.
  struct StoredRecord {
    uint32_t version;
    const uint8_t* bytes;
    uint32_t read;
    uint32_t header_size;
    uint16_t length;  // of the cell data
    const FILEDESC& desc;
    bool InRead() const { return header_size + uint32_t{length} <= read; }
  };
  // Reads and checks the cell at `position` (see ReadRecordCell); `whole`
  // reads the data with the header. `tail` gets what was read. With
  // `in_place` the bytes are taken where the storage holds them, and `tail`
  // must not use the storage; false then, nothing called, when they are
  // not there.
  template <class Tail>
  bool VisitRecordCell(uint32_t position, int16_t file, bool check, bool whole, Tail&& tail,
                       bool in_place = false);
  std::vector<uint8_t> RecordData(uint32_t position, int16_t file, const StoredRecord& r, bool check);
  uint32_t LeafOffset(uint32_t position, int16_t file, uint16_t rank);
  // RecordHeaderSize, with the base of the last version asked kept: every
  // read of a record asks.
  uint32_t HeaderSizeOf(uint32_t version, uint16_t index_count);

  CellAllocator& cells_;
  IFileDescs& files_;
  LongFields long_;
  bool plain_long_fields_ = false;
  std::atomic<uint64_t> base_of_version_{0};
};

}  // namespace ZorvikCore
