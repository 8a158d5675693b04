/*
 * Builds the bytes of a database file in memory from a description, laid out as its version
 * requires. The constructor first works out where each table lies, then fills a zeroed buffer with
 * the header, the tables, the state and one empty root block per index. The layout must be
 * complete before any of these is written, because they all take their positions from it.
 * Afterwards PutBytes, PutBlock and AddIndexBlock change the finished bytes, and SampleDescription
 * gives a small description to start from.
 */
#include "tests/engine/test_builder.h"

#include <algorithm>
#include <stdexcept>

namespace testdb {

namespace {

// Each length ends right after the last field that WriteHeader writes for that version: the field
// at +48 makes 52, the one at +52 makes 54, those up to +62 make 66, and so on to 78.
uint32_t HeaderLengthOf(uint32_t v) {
  if (v == 0x20003) return 48;
  if (v == 0x30000) return 52;
  if (v == 0x30001) return 54;
  if (v <= 0x30004) return 66;
  if (v <= 0x50000) return 70;
  return 78;
}

uint32_t StateLengthOf(uint32_t v) { return v <= 0x30004 ? 20 : v <= 0x50000 ? 24 : 52; }
// WriteTables tells the descriptor layouts apart by these sizes. 38 is 2 bytes and nine long
// fields of 4; 56 and 72 are 40 bytes and then 16 index numbers of one or two bytes each.
uint32_t FileDescSizeOf(uint32_t v) { return v <= 0x30001 ? 56 : v <= 0x60000 ? 72 : 38; }
// 34 is 2 bytes and eight segments of 4, 36 adds two bytes of flags, and 68 has room for sixteen
// segments.
uint32_t IndexDescSizeOf(uint32_t v) { return v <= 0x30000 ? 34 : v <= 0x30003 ? 36 : 68; }
uint32_t AuxDefSizeOf(uint32_t v) { return v <= 0x50000 ? 38 : 48; }
// Bit 0 puts a count at +18 of a block and bit 1 the full index number at +22; BlockBytes reads
// both.
uint8_t BlockFlagsOf(uint32_t v) { return v <= 0x30000 ? 0 : v == 0x30001 ? 1 : 3; }

// Spare entries are counted and given room but never filled, so they stay zero. Versions before
// 0x30002 have no such table, so the total is 0 whatever the description holds.
size_t AuxTotal(const Description& d) {
  size_t n = 0;
  for (const auto& f : d.aux) n += f.size();
  return d.version >= 0x30002 ? n + d.aux_spare : 0;
}

}  // namespace

// Entries start at 18, 22 or 24, depending on the flags. Each key must have key_length bytes and
// all entries must fit in the 512, as neither is checked here: with both flags and keys of 4
// bytes, (512 - 24) / 8 allows 61.
std::vector<uint8_t> BlockBytes(const Block& b) {
  std::vector<uint8_t> out(512, 0);
  out[0] = static_cast<uint8_t>(b.index);
  out[1] = b.key_length;
  out[2] = b.kind;
  out[3] = b.flags;
  Put32(out, 6, b.parent);
  Put32(out, 10, b.next);
  Put32(out, 14, b.previous);
  size_t at = 18;
  if (b.flags & 1) {
    Put32(out, 18, b.count);
    at = 22;
  }
  if (b.flags & 2) {
    Put16(out, 22, static_cast<uint16_t>(b.index));
    at = 24;
  }
  const size_t start = at;
  for (const Entry& e : b.entries) {
    Put32(out, at, e.first);
    std::copy(e.second.begin(), e.second.end(), out.begin() + static_cast<long>(at) + 4);
    at += 4 + b.key_length;
  }
  // A negative used means the real size, for example 24 for three entries with 4-byte keys. Any
  // other value is written as given, so a test can make a block whose size field disagrees with
  // its entries.
  Put16(out, 4, b.used >= 0 ? static_cast<uint16_t>(b.used) : static_cast<uint16_t>(at - start));
  return out;
}

Database::Database(const Description& d) : description_(d) {
  const uint32_t v = d.version;
  Layout& l = layout_;
  const uint32_t files = static_cast<uint32_t>(d.files.size());
  const uint32_t indexes = static_cast<uint32_t>(d.indexes.size());
  // Before 0x30001 the header has no field for this count, so the table has a fixed seven entries
  // and the description's value is ignored.
  const uint32_t vracs = v >= 0x30001 ? d.vrac_count : 7;
  const uint32_t aux = static_cast<uint32_t>(AuxTotal(d));

  // Each table starts where the previous one ends.
  l.header_length = HeaderLengthOf(v);
  l.file_desc_size = FileDescSizeOf(v);
  l.index_desc_size = IndexDescSizeOf(v);
  l.record_count_size = v == 0x20003 ? 2 : 4;
  l.file_desc = l.header_length;
  l.index_desc = l.file_desc + files * l.file_desc_size;
  l.size_class = l.index_desc + indexes * l.index_desc_size;
  l.record_count = l.size_class + static_cast<uint32_t>(d.size_classes.size()) * 6;
  l.vrac = l.record_count + files * l.record_count_size;
  uint32_t end = l.vrac + vracs * 6;
  if (v >= 0x30002) {
    l.aux_def_size = AuxDefSizeOf(v);
    l.aux_index = end;
    // Without auxiliary fields both tables are empty and start at the same position, which still
    // goes into the header.
    l.aux_def = l.aux_index + (aux ? files * 4 : 0);
    end = l.aux_def + aux * l.aux_def_size;
  }
  if (v >= 0x40000) {
    l.base_link = end;
    end += 32 * 264;
  }
  if (v >= 0x60000) {
    l.site = end;
    l.subscription = l.site + 32 * 272;
    end = l.subscription + 255 * 8;
  }
  l.state = end;
  l.state_length = StateLengthOf(v);
  l.data_start = l.state + l.state_length;
  l.index_area = indexes * 512;
  const uint32_t wanted = std::max(d.min_size, l.data_start + l.index_area + 10000);
  // Rounds up to whole blocks and adds one even when the size already fits: 10240 becomes 10752,
  // and so does 10241.
  l.file_size = (wanted / 512 + 1) * 512;
  l.block_flags = BlockFlagsOf(v);

  bytes_.assign(l.file_size, 0);
  WriteHeader();
  WriteTables();
  WriteState();
  for (uint32_t i = 0; i < indexes; ++i) {
    const uint32_t root = l.RootPosition(static_cast<int>(i), static_cast<int>(indexes));
    PutBlock(root, EmptyRoot(static_cast<int>(i)));
    // A new root that carries its number at +22 leaves byte 0 zero.
    if (l.block_flags & 2) Put8(l.BlockOffset(root), 0);
  }
}

// The version tests keep newer fields out of older headers. In a 0x30000 file the header ends at
// 52, so a write at +52 would land in the first file descriptor.
void Database::WriteHeader() {
  const Description& d = description_;
  const Layout& l = layout_;
  const uint32_t v = d.version;
  Put32(0, v);
  Put32(4, d.creator);
  Put32(8, d.file_type);
  Put32(12, l.file_size);
  Put8(16, static_cast<uint8_t>(d.files.size()));
  // Later versions count indexes at +54, but a new file keeps the byte that
  // its description carries here, which is the count too.
  Put8(17, static_cast<uint8_t>(d.indexes.size()));
  Put8(18, static_cast<uint8_t>(d.size_classes.size()));
  Put8(19, d.description_byte);
  Put32(20, l.data_start);
  Put32(24, l.file_desc);
  Put32(28, l.index_desc);
  Put32(32, l.size_class);
  Put32(36, l.record_count);
  Put32(40, l.vrac);
  Put32(44, l.state);
  if (v >= 0x30000) Put32(48, d.description_version);
  if (v >= 0x30001) Put16(52, d.vrac_count);
  if (v >= 0x30002) {
    Put16(54, static_cast<uint16_t>(d.indexes.size()));
    Put16(56, static_cast<uint16_t>(AuxTotal(d)));
    Put32(58, l.aux_def);
    Put32(62, l.aux_index);
  }
  if (v >= 0x40000) Put32(66, l.base_link);
  if (v >= 0x60000) {
    Put32(70, l.site);
    Put32(74, l.subscription);
  }
}

void Database::WriteTables() {
  const Description& d = description_;
  const Layout& l = layout_;
  const uint32_t v = d.version;

  for (size_t f = 0; f < d.files.size(); ++f) {
    const File& file = d.files[f];
    // Nine is what the 38-byte descriptor holds; a tenth field would run into the next file's
    // descriptor.
    if (file.long_fields.size() > 9) throw std::invalid_argument("more than nine long fields");
    const size_t at = l.file_desc + f * l.file_desc_size;
    Put16(at, file.record_length);
    // In the longer descriptors +2 holds the number of indexes, which moves the long fields on to
    // +4.
    const size_t long_at = l.file_desc_size == 38 ? at + 2 : at + 4;
    for (size_t k = 0; k < file.long_fields.size(); ++k) {
      Put16(long_at + 4 * k, file.long_fields[k].max_length);
      Put16(long_at + 4 * k + 2, file.long_fields[k].offset);
    }
    if (l.file_desc_size == 38) continue;
    // The file's indexes, in index order (the engine does not read these).
    size_t n = 0;
    for (size_t i = 0; i < d.indexes.size() && n < 16; ++i) {
      if (d.indexes[i].file != f) continue;
      if (l.file_desc_size == 56)
        Put8(at + 40 + n, static_cast<uint8_t>(i));
      else
        Put16(at + 40 + 2 * n, static_cast<uint16_t>(i));
      ++n;
    }
    Put8(at + 2, static_cast<uint8_t>(n));
  }

  for (size_t i = 0; i < d.indexes.size(); ++i) {
    const Index& x = d.indexes[i];
    const size_t at = l.index_desc + i * l.index_desc_size;
    const size_t slots = l.index_desc_size == 68 ? 16 : 8;
    if (x.segments.empty() || x.segments.size() > slots)
      throw std::invalid_argument("segment count does not fit the layout");
    Put8(at, x.file);
    // Stored as one less than the count, so a single segment gives 0; the check above has ruled
    // out an empty list, which would wrap to 255.
    Put8(at + 1, static_cast<uint8_t>(x.segments.size() - 1));
    size_t seg_at = at + 2;
    if (l.index_desc_size != 34) {
      Put16(at + 2, x.flags);
      seg_at = at + 4;
    }
    for (size_t k = 0; k < x.segments.size(); ++k) {
      Put16(seg_at + 4 * k, x.segments[k].offset);
      Put8(seg_at + 4 * k + 2, x.segments[k].length);
      Put8(seg_at + 4 * k + 3, x.segments[k].type);
    }
  }

  for (size_t c = 0; c < d.size_classes.size(); ++c) Put16(l.size_class + 6 * c, d.size_classes[c]);

  if (v >= 0x30002 && AuxTotal(d) != 0) {
    uint16_t first = 0;
    for (size_t f = 0; f < d.files.size(); ++f) {
      // The description may list fewer files here than it defines; the others get a count of 0.
      const auto count = static_cast<uint16_t>(f < d.aux.size() ? d.aux[f].size() : 0);
      // first is the running start in the shared definition table. With SampleDescription, file 0
      // gets start 0 and count 0, and file 1 gets start 0 and count 2.
      Put16(l.aux_index + 4 * f, first);
      Put16(l.aux_index + 4 * f + 2, count);
      for (uint16_t k = 0; k < count; ++k) {
        const AuxField& a = d.aux[f][k];
        const size_t at = l.aux_def + (first + k) * size_t{l.aux_def_size};
        Put16(at, a.length);
        Put16(at + 2, a.type);
        Put16(at + 4, static_cast<uint16_t>(k + 1));
        // At most 31 characters are copied, so at least one zero byte remains before +38.
        std::copy_n(a.name.begin(), std::min<size_t>(a.name.size(), 31), bytes_.begin() + static_cast<long>(at) + 6);
        if (l.aux_def_size == 48) {
          Put16(at + 38, a.flags);
          Put32(at + 40, a.creator);
          Put32(at + 44, a.formula);
        }
      }
      first = static_cast<uint16_t>(first + count);
    }
  }
}

void Database::WriteState() {
  const Layout& l = layout_;
  Put32(l.state + 0, l.data_start);
  Put32(l.state + 8, l.index_area);
  if (description_.version >= 0x60000)
    std::copy(description_.guid.begin(), description_.guid.end(), bytes_.begin() + l.state + 24);
}

// Throws before copying anything, so a block or patch that does not fit leaves the bytes
// unchanged.
void Database::PutBytes(size_t at, const std::vector<uint8_t>& data) {
  if (at + data.size() > bytes_.size()) throw std::out_of_range("past the end of the file");
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<long>(at));
}

void Database::PutBlock(uint32_t position, const Block& block) {
  PutBytes(layout_.BlockOffset(position), BlockBytes(block));
}

// The new size of the index area is also the new block's position: with three indexes it goes from
// 1536 to 2048. The file does not grow and the block stays unwritten until PutBlock; the
// constructor's 10000 spare bytes give the room.
uint32_t Database::AddIndexBlock() {
  layout_.index_area += 512;
  Put32(layout_.state + 8, layout_.index_area);
  return layout_.index_area;
}

// The key length is the sum of the segment lengths, 10 + 2 = 12 for index 1 of SampleDescription,
// and has to fit in one byte. An index that does not exist throws, through at().
Block Database::EmptyRoot(int index) const {
  Block b;
  b.index = static_cast<int16_t>(index);
  b.kind = 1;
  b.flags = layout_.block_flags;
  int key = 0;
  for (const Segment& s : description_.indexes.at(static_cast<size_t>(index)).segments) key += s.length;
  b.key_length = static_cast<uint8_t>(key);
  return b;
}

// Usable for old and new versions alike: what a version has no place for, such as the auxiliary
// fields before 0x30002 or the guid before 0x60000, is left out when the file is built.
Description SampleDescription(uint32_t version) {
  Description d;
  d.version = version;
  d.description_byte = 0x11;
  d.description_version = 0x00010002;
  // File 1 has a long field of declared length 20 at offset 30 (22 bytes).
  d.files = {File{40, {}}, File{100, {LongField{20, 30}}}};
  d.indexes = {
      Index{0, 0x02, {Segment{0, 4, 2}}},
      Index{0, 0x00, {Segment{4, 10, 16}, Segment{14, 2, 1}}},
      Index{1, 0x11, {Segment{0, 8, 3}}},
  };
  d.size_classes = {16, 64, 256, 1024};
  d.vrac_count = 5;
  d.aux = {{}, {AuxField{8, 3, "Total", 1, 0x41424344, 0}, AuxField{4, 2, "Count", 0, 0, 0}}};
  for (int i = 0; i < 16; ++i) d.guid[i] = static_cast<uint8_t>(0xA0 + i);
  return d;
}

}  // namespace testdb
