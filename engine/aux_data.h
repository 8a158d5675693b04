// Auxiliary data of a record: the values of its file's auxiliary fields end
// to end, in a chain of kind-5 cells hanging from the record header. Each
// cell has a 10-byte head (the cell head and the next cell, 0 = last).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cells.h"
#include "engine/record_cell.h"

namespace ZorvikCore {

// What the chain needs of the engine object.
class IAuxDataHost {
 public:
  virtual ~IAuxDataHost() = default;
  // Free bytes between the data area and the index area.
  virtual uint32_t GetBaseFree() = 0;
  // The sum of the lengths of the file's auxiliary fields (0: none).
  virtual uint16_t GetAuxDataLen(int16_t file) = 0;
  // Records a change of the record in the change log; it may set the
  // header's log fields, which are then written with it.
  virtual void LogRecordChange(int16_t file, uint32_t record, RECORDHEADER& header) = 0;
  // The implementation manager's creator code, for a caller that gives 0.
  virtual uint32_t GetCreator() = 0;
  // Today as a packed date.
  virtual uint16_t Today() = 0;
  // The base's replication number (state +20).
  virtual uint32_t GetReplication() = 0;
};

struct AUXCELLHEAD {
  CELLHEADER cell;    // kind 5, owner = the file
  uint32_t next = 0;  // next cell of the chain, 0 = last
};

// A chain cell holds at most this much data when it is allocated.
inline constexpr uint32_t kAuxChunk = 16380;
// Writing auxiliary data needs this much free space.
inline constexpr uint32_t kAuxFreeMargin = 5120;

class AuxData {
 public:
  AuxData(RecordCells& records, IAuxDataHost& host) : records_(records), host_(host) {}

  // The head of the chain cell at `position` and, with `buffer`, its data.
  // A free cell is -2428; another kind or file, or data beyond the cell or
  // beyond `maximum`, is -2017.
  AUXCELLHEAD ReadAuxCell(uint32_t position, int16_t file, uint32_t maximum, uint8_t* buffer);
  void WriteAuxCell(uint32_t position, const AUXCELLHEAD& head, const uint8_t* data);

  // The record's auxiliary data into `buffer` (zeroed first): status 1 when
  // it has none or `length` is 0, 0 otherwise. A chain holding more than
  // `length`, or going on once it is filled, is -2017.
  int16_t ReadAuxData(int16_t file, uint32_t record, uint32_t length, uint8_t* buffer);
  // Stamps the record and writes `data` (GetAuxDataLen bytes) into its chain,
  // growing it as needed and freeing cells it no longer needs; null data
  // removes the chain. Needs 5120 free bytes (-2416). The file is flushed.
  void WriteAuxData(int16_t file, uint32_t record, const uint8_t* data, bool no_log,
                    uint32_t creator);

 private:
  // The cells of a chain, every one checked before anything is changed; a
  // chain that comes back on itself is -2017.
  std::vector<CellRef> CollectChain(int16_t file, uint32_t head);
  void WriteChain(int16_t file, std::vector<CellRef> chain, const uint8_t* data, uint32_t total);
  void FreeChain(const std::vector<CellRef>& cells, size_t from);

  RecordCells& records_;
  IAuxDataHost& host_;
};

}  // namespace ZorvikCore
