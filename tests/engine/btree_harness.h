// Test stand-ins for what the indexes need of the engine (descriptors by
// index number, record bytes and header leaf positions, free space) and a
// fixture that opens a test database as far as the index tree.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "tests/engine/page_harness.h"
#include "tools/builders/database_builder.h"

namespace testdb {

// Descriptors from the tables of the file, plus temporary indexes.
class TableIndexState : public ZorvikCore::IIndexState {
 public:
  explicit TableIndexState(const ZorvikCore::DossierTables& tables) : tables_(tables) {}

  const ZorvikCore::INDEXDESC& GetIndexDesc(int16_t index) override {
    if (index >= 0 && static_cast<size_t>(index) < tables_.indexes.size())
      return tables_.indexes[static_cast<size_t>(index)];
    auto it = temps.find(index);
    if (it == temps.end()) Raise(ZorvikCore::kErrBadIndexNumber);
    return it->second.desc;
  }
  ZorvikCore::KeyContext GetKeyContext() override { return {tables_.header.version, platform_code}; }
  int16_t GetIndexInd(int16_t index) override {
    if (index < 0) {
      GetIndexDesc(index);
      return temps.at(index).rank;
    }
    const int16_t file = GetIndexDesc(index).file;
    int16_t rank = 0;
    for (int16_t i = 0; i < index; ++i)
      if (tables_.indexes[static_cast<size_t>(i)].file == file) ++rank;
    return rank;
  }
  uint16_t GetIndexNb(int16_t file) override {
    uint16_t n = 0;
    for (const auto& d : tables_.indexes) n += d.file == file;
    return n;
  }
  int16_t GetFileIndexNumber(int16_t file, int16_t rank) override {
    for (size_t i = 0; i < tables_.indexes.size(); ++i)
      if (tables_.indexes[i].file == file && rank-- == 0) return static_cast<int16_t>(i);
    Raise(ZorvikCore::kErrBadIndexNumber);
    return 0;
  }

  struct Temp {
    ZorvikCore::INDEXDESC desc;
    int16_t rank = -1;  // -1: keeps its own count, untracked
  };
  std::map<int16_t, Temp> temps;
  int16_t platform_code = 1;

 private:
  const ZorvikCore::DossierTables& tables_;
};

// Records as the tree sees them: bytes and one leaf position per rank.
class RecordStore : public ZorvikCore::IRecordAccess {
 public:
  struct Record {
    int16_t file = 0;
    std::vector<uint8_t> data;
    std::vector<uint32_t> leaves;
    bool live = true;
  };

  void ReadRecord(int16_t file, uint32_t position, std::vector<uint8_t>& data) override {
    data = Find(file, position).data;
  }
  uint32_t GetLeafPosition(int16_t file, uint32_t position, int16_t rank) override {
    Record& r = Find(file, position);
    return static_cast<size_t>(rank) < r.leaves.size() ? r.leaves[static_cast<size_t>(rank)] : 0;
  }
  void SetLeafPosition(int16_t file, uint32_t position, int16_t rank, uint32_t leaf) override {
    if (untouchable.count(position)) touched_untouchable = true;
    Record& r = Find(file, position);
    if (r.leaves.size() <= static_cast<size_t>(rank)) r.leaves.resize(static_cast<size_t>(rank) + 1);
    r.leaves[static_cast<size_t>(rank)] = leaf;
  }
  uint32_t GetBaseFree() override {
    if (free_override >= 0) return static_cast<uint32_t>(free_override);
    const auto& c = page->Cached();
    return header->file_size - c.index_area_size - c.data_end;
  }

  Record& Find(int16_t file, uint32_t position) {
    auto it = records.find(position);
    if (it == records.end() || !it->second.live || it->second.file != file)
      Raise(ZorvikCore::kErrCellFreed);
    return it->second;
  }

  std::map<uint32_t, Record> records;
  std::set<uint32_t> untouchable;  // headers no split may write
  bool touched_untouchable = false;
  int64_t free_override = -1;
  ZorvikCore::PageLayer* page = nullptr;
  const DOSSIERHEADER* header = nullptr;
};

// One file of `record_length` bytes with the given indexes.
inline Description OneFile(uint32_t version, std::vector<Index> indexes, uint32_t min_size,
                           uint16_t record_length = 140) {
  Description d = SampleDescription(version);
  d.files = {File{record_length, {}}};
  for (Index& i : indexes) i.file = 0;
  d.indexes = std::move(indexes);
  d.aux = {};
  d.min_size = min_size;
  return d;
}

struct TreeHarness {
  explicit TreeHarness(const Description& d, ZorvikCore::IBlockCache* cache = nullptr)
      : db(d), page(db.bytes(), cache), state(page.tables), tree(*page.page, page.tables.header, state, records) {
    records.page = page.page.get();
    records.header = &page.tables.header;
  }

  const DOSSIERHEADER& header() const { return page.tables.header; }
  ZorvikCore::KeyContext ctx() { return state.GetKeyContext(); }
  uint32_t FirstRecordPosition() const { return header().data_start; }

  // Adds a temporary index with its root at 512 of its own storage.
  void AddTempIndex(int16_t number, const ZorvikCore::INDEXDESC& desc, int16_t rank) {
    state.temps[number] = {desc, rank};
    FaultPlanStorage& s = page.temps.storages[number];
    s.bytes.assign(1024, 0);
    uint8_t* root = s.bytes.data() + 512;
    root[ZorvikCore::BlockLayout::kIndexByte] = static_cast<uint8_t>(number);
    root[ZorvikCore::BlockLayout::kKeyLength] = static_cast<uint8_t>(ZorvikCore::IndexKeyLength(desc));
    root[ZorvikCore::BlockLayout::kKind] = ZorvikCore::BlockLayout::kLeaf;
    root[ZorvikCore::BlockLayout::kFlags] = ZorvikCore::BlockLayout::kAllFlags;
    StoreU16LE(root + ZorvikCore::BlockLayout::kIndexNumber, static_cast<uint16_t>(number));
  }

  // A record of file 0 at `position` holding `data`.
  void PutRecord(uint32_t position, std::vector<uint8_t> data) {
    RecordStore::Record& r = records.records[position];
    r.file = 0;
    r.data = std::move(data);
    r.live = true;
  }

  std::array<uint8_t, ZorvikCore::kKeyBufferSize> KeyOf(int16_t index, uint32_t position) {
    std::array<uint8_t, ZorvikCore::kKeyBufferSize> key{};
    const auto& data = records.records.at(position).data;
    ZorvikCore::ExtractKey(data.data(), data.size(), state.GetIndexDesc(index), ctx(), key.data());
    return key;
  }

  // Inserts the record's key and keeps the leaf in its header, as a caller
  // does.
  void Insert(int16_t index, uint32_t position) {
    const auto key = KeyOf(index, position);
    const uint32_t leaf = tree.InsertIndexKey(index, position, key.data());
    const int16_t rank = state.GetIndexInd(index);
    if (rank >= 0) records.SetLeafPosition(0, position, rank, leaf);
  }

  uint32_t LeafOf(int16_t index, uint32_t position) {
    return records.GetLeafPosition(0, position, state.GetIndexInd(index));
  }

  uint32_t Highest(int16_t index) {
    return index < 0 ? page.temps.storages.at(index).Size() : page.page->Cached().index_area_size.load();
  }
  uint32_t Walk(int16_t index) { return tree.WalkIndexTree(index, tree.RootPosition(index), Highest(index)); }

  Database db;
  PageHarness page;
  TableIndexState state;
  RecordStore records;
  ZorvikCore::IndexTree tree;
};

// A record whose first four bytes hold `value` big-endian, the rest a filler
// that follows from the value, so that equal values give equal keys.
inline std::vector<uint8_t> NumberRecord(uint32_t value, size_t length = 140) {
  std::vector<uint8_t> r(length);
  StoreU32BE(r.data(), value);
  for (size_t i = 4; i < length; ++i) r[i] = static_cast<uint8_t>(value * 31 + i);
  return r;
}

}  // namespace testdb
