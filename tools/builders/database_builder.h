// Writes small database files of any version byte by byte, from a
// description given as data, following the layout's creation rule. It takes
// the offsets and the sizes by version from the layout headers, but writes
// every table itself with big-endian helpers of its own and uses none of the
// engine's readers, writers or converters, so tests compare the engine
// against an independent writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/versions.h"
#include "foundation/block_layout.h"

namespace testdb {

struct Segment {
  uint16_t offset = 0;
  uint8_t length = 0;
  uint8_t type = 0;
};

struct Index {
  uint8_t file = 0;
  uint16_t flags = 0;  // stored only from 0x30001
  std::vector<Segment> segments;
};

struct LongField {
  uint16_t max_length = 0;
  uint16_t offset = 0;
};

struct File {
  uint16_t record_length = 0;
  std::vector<LongField> long_fields;  // at most nine
};

struct AuxField {
  uint16_t length = 0;
  uint16_t type = 0;
  std::string name;
  uint16_t flags = 0;     // stored from 0x60000
  uint32_t creator = 0;   // stored from 0x60000
  uint32_t formula = 0;   // stored from 0x60000
};

struct Description {
  uint32_t version = 0x60000;
  uint32_t creator = 0x5A565443;    // four characters
  uint32_t file_type = 0x44415441;  // four characters
  uint8_t description_byte = 0;
  uint32_t description_version = 0;  // stored from 0x30000
  std::vector<File> files;
  std::vector<Index> indexes;
  std::vector<uint16_t> size_classes;  // capacities, ascending
  uint16_t vrac_count = 7;             // stored from 0x30001; earlier versions have 7
  std::vector<std::vector<AuxField>> aux;  // per file, from 0x30002
  uint16_t aux_spare = 0;                  // room for definitions beyond those given
  uint32_t min_size = 0;  // asked-for size; the creation rule rounds it up
  std::array<uint8_t, 16> guid{};  // from 0x60000
};

// Where the builder put everything (byte offsets from the start).
struct Layout {
  uint32_t header_length = 0;
  uint32_t file_desc = 0, file_desc_size = 0;
  uint32_t index_desc = 0, index_desc_size = 0;
  uint32_t size_class = 0;
  uint32_t record_count = 0, record_count_size = 0;
  uint32_t vrac = 0;
  uint32_t aux_index = 0, aux_def = 0, aux_def_size = 0;
  uint32_t base_link = 0, site = 0, subscription = 0;
  uint32_t state = 0, state_length = 0;
  uint32_t data_start = 0;
  uint32_t index_area = 0;
  uint32_t file_size = 0;
  uint8_t block_flags = 0;
  // Byte offset of the block at position p (counted back from the end).
  uint32_t BlockOffset(uint32_t position) const { return file_size - position; }
  uint32_t RootPosition(int index, int index_count) const {
    return static_cast<uint32_t>(index_count - index) * ZorvikCore::BlockLayout::kSize;
  }
};

// Big-endian helpers of our own.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<uint8_t>(v);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<uint16_t>(v));
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{Get16(b, at)} << 16 | Get16(b, at + 2);
}

// One index-block entry: the position word and the key bytes.
using Entry = std::pair<uint32_t, std::vector<uint8_t>>;

struct Block {
  int16_t index = 0;
  uint8_t key_length = 0;
  uint8_t kind = 1;  // 0 internal, 1 leaf, 2 free
  uint8_t flags = 3;
  uint32_t parent = 0, next = 0, previous = 0, count = 0;
  std::vector<Entry> entries;
  int16_t used = -1;  // -1: the size of the entries
};

// The stored bytes of a block.
std::vector<uint8_t> BlockBytes(const Block& block);

class Database {
 public:
  explicit Database(const Description& description);

  const Description& description() const { return description_; }
  const Layout& layout() const { return layout_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  void Put8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void Put16(size_t at, uint16_t v) { testdb::Put16(bytes_, at, v); }
  void Put32(size_t at, uint32_t v) { testdb::Put32(bytes_, at, v); }
  uint16_t Get16(size_t at) const { return testdb::Get16(bytes_, at); }
  uint32_t Get32(size_t at) const { return testdb::Get32(bytes_, at); }
  void PutBytes(size_t at, const std::vector<uint8_t>& data);
  // A block at position p of the index area (counted back from the end).
  void PutBlock(uint32_t position, const Block& block);
  // Grows the index area by one block, as allocation would, and gives its
  // position.
  uint32_t AddIndexBlock();

  // The empty root of index i as the creation rule writes it.
  Block EmptyRoot(int index) const;

 private:
  void WriteHeader();
  void WriteTables();
  void WriteState();

  Description description_;
  Layout layout_;
  std::vector<uint8_t> bytes_;
};

// `files` files of 32-byte records, each with an index of its own over its
// first 4 bytes, in a database of 1 MiB: what the tests of the server's
// lock tables open.
Description FilesDescription(size_t files);
// Writes the description's database at `path`.
void SaveDatabase(const Description& description, const std::string& path);

// A small description with every kind of table: two files (the second with
// a long field), three indexes, four size classes, five vracs and two
// auxiliary fields on the second file.
Description SampleDescription(uint32_t version);

inline constexpr auto& kAllVersions = ZorvikCore::kFileVersions;

}  // namespace testdb
