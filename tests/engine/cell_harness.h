// A database file opened as far as the cell layers: the page harness, the
// cell allocator over its size classes, record cells over its file table,
// and stand-ins for what the engine object supplies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/aux_data.h"
#include "engine/cells.h"
#include "engine/record_cell.h"
#include "foundation/cell_layouts.h"
#include "foundation/state_layout.h"
#include "foundation/table_layouts.h"
#include "tests/engine/page_harness.h"
#include "tools/builders/database_builder.h"

namespace testdb {

class FileDescs : public ZorvikCore::IFileDescs {
 public:
  const ZorvikCore::FILEDESC& FileDesc(int16_t file) override {
    if (file >= 0 && static_cast<size_t>(file) < files.size()) return files[file];
    auto it = temps.find(file);
    if (it == temps.end()) Raise(ZorvikCore::kErrBadFileNumber);
    return it->second;
  }
  std::vector<ZorvikCore::FILEDESC> files;
  std::map<int16_t, ZorvikCore::FILEDESC> temps;
};

// Records what the auxiliary-data chain asks of the engine.
class AuxHost : public ZorvikCore::IAuxDataHost {
 public:
  uint32_t GetBaseFree() override { return free_space; }
  uint16_t GetAuxDataLen(int16_t file) override { return lengths[file]; }
  void LogRecordChange(int16_t file, uint32_t record, ZorvikCore::RECORDHEADER& header) override {
    logged.push_back({file, record});
    header.flags |= ZorvikCore::kRecordHasLogEntry;
    header.log_entry = 0x4C4F4721;
  }
  uint32_t GetCreator() override { return 0x4D475221; }
  uint16_t Today() override { return 0x5A21; }
  uint32_t GetReplication() override { return 77; }

  uint32_t free_space = 1u << 30;
  std::map<int16_t, uint16_t> lengths;
  std::vector<std::pair<int16_t, uint32_t>> logged;
};

// Classes up to one that holds a whole auxiliary-data chunk.
inline Description CellDescription(uint32_t version) {
  Description d = SampleDescription(version);
  d.size_classes = {16, 64, 256, 1024, 4096, 16384};
  d.min_size = 400000;
  return d;
}

struct CellHarness {
  explicit CellHarness(const Description& description)
      : db(description), page(db.bytes()) {
    files.files = page.tables.files;
    cells = std::make_unique<ZorvikCore::CellAllocator>(page.tables.header, *page.page, page.hooks,
                                                        page.tables.size_classes);
    records = std::make_unique<ZorvikCore::RecordCells>(*cells, files);
    aux = std::make_unique<ZorvikCore::AuxData>(*records, host);
  }

  std::vector<uint8_t>& bytes() { return page.storage.bytes; }
  const Layout& layout() const { return db.layout(); }
  uint32_t DataEnd() { return Get32(bytes(), layout().state + ZorvikCore::StateLayout::kDataEnd); }
  // Makes the gap between the data area and the index area `gap` bytes.
  void SetGap(uint32_t gap) {
    page.page->SetDataEnd(layout().file_size - page.page->Cached().index_area_size.load() - gap);
  }
  // A record of file 0 (40 bytes, two indexes) in a new cell.
  uint32_t NewRecord() {
    const ZorvikCore::CellRef c = cells->AllocCell(records->HeaderSize(0) + 40);
    ZorvikCore::RECORDHEADER header;
    header.cell = {c.capacity, ZorvikCore::CellLayout::kRecord, 0, 40};
    header.creator = 1;
    header.leaves = {0x400, 0x600};
    const std::vector<uint8_t> data(40, 0x11);
    records->WriteRecordCell(c.position, 0, header, data.data());
    return c.position;
  }
  // The chain head of class i as the file holds it.
  uint32_t StoredHead(size_t i) {
    namespace S = ZorvikCore::SizeClassLayout;
    return Get32(bytes(), layout().size_class + S::kSize * i + S::kFreeHead);
  }

  Database db;
  PageHarness page;
  FileDescs files;
  AuxHost host;
  std::unique_ptr<ZorvikCore::CellAllocator> cells;
  std::unique_ptr<ZorvikCore::RecordCells> records;
  std::unique_ptr<ZorvikCore::AuxData> aux;
};

}  // namespace testdb
