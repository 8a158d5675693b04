#include "tools/builders/database_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "descriptions/create_base.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/header_layout.h"
#include "foundation/state_layout.h"
#include "foundation/table_layouts.h"

namespace testdb {

namespace {

using namespace ZorvikCore;
namespace B = BlockLayout;
namespace H = HeaderLayout;
namespace F = FileDescLayout;
namespace I = IndexDescLayout;
namespace S = StateLayout;
namespace Aux = AuxDefLayout;

uint32_t Size(int16_t bytes) { return static_cast<uint32_t>(bytes); }

size_t AuxTotal(const Description& d) {
  size_t n = 0;
  for (const auto& f : d.aux) n += f.size();
  return HasAuxFields(d.version) ? n + d.aux_spare : 0;
}

}  // namespace

std::vector<uint8_t> BlockBytes(const Block& b) {
  std::vector<uint8_t> out(B::kSize, 0);
  out[B::kIndexByte] = static_cast<uint8_t>(b.index);
  out[B::kKeyLength] = b.key_length;
  out[B::kKind] = b.kind;
  out[B::kFlags] = b.flags;
  Put32(out, B::kParent, b.parent);
  Put32(out, B::kNext, b.next);
  Put32(out, B::kPrevious, b.previous);
  if (b.flags & B::kHasCount) Put32(out, B::kSubtreeCount, b.count);
  if (b.flags & B::kHasNumber) Put16(out, B::kIndexNumber, static_cast<uint16_t>(b.index));
  size_t at = static_cast<size_t>(B::HeaderLength(b.flags));
  const size_t start = at;
  for (const Entry& e : b.entries) {
    Put32(out, at, e.first);
    std::copy(e.second.begin(), e.second.end(), out.begin() + static_cast<long>(at) + B::kEntryPosition);
    at += B::kEntryPosition + b.key_length;
  }
  Put16(out, B::kUsed, b.used >= 0 ? static_cast<uint16_t>(b.used) : static_cast<uint16_t>(at - start));
  return out;
}

Database::Database(const Description& d) : description_(d) {
  const uint32_t v = d.version;
  Layout& l = layout_;
  const uint32_t files = static_cast<uint32_t>(d.files.size());
  const uint32_t indexes = static_cast<uint32_t>(d.indexes.size());
  const uint32_t vracs = HasVracCount(v) ? d.vrac_count : H::kOldVracCount;
  const uint32_t aux = static_cast<uint32_t>(AuxTotal(d));

  // Each table starts where the previous one ends.
  l.header_length = Size(HeaderLength(v));
  l.file_desc_size = Size(FileDescSize(v));
  l.index_desc_size = Size(IndexDescSize(v));
  l.record_count_size = Size(RecordCountSize(v));
  l.file_desc = l.header_length;
  l.index_desc = l.file_desc + files * l.file_desc_size;
  l.size_class = l.index_desc + indexes * l.index_desc_size;
  l.record_count = l.size_class + static_cast<uint32_t>(d.size_classes.size()) * SizeClassLayout::kSize;
  l.vrac = l.record_count + files * l.record_count_size;
  uint32_t end = l.vrac + vracs * VracLayout::kSize;
  if (HasAuxFields(v)) {
    l.aux_def_size = Size(AuxFieldDefSize(v));
    l.aux_index = end;
    l.aux_def = l.aux_index + (aux ? files * AuxIndexLayout::kSize : 0);
    end = l.aux_def + aux * l.aux_def_size;
  }
  if (HasBaseLinks(v)) {
    l.base_link = end;
    end += BaseLinkLayout::kTableSize;
  }
  if (HasSites(v)) {
    l.site = end;
    l.subscription = l.site + SiteLayout::kTableSize;
    end = l.subscription + SubscriptionLayout::kTableSize;
  }
  l.state = end;
  l.state_length = Size(StateLength(v));
  l.data_start = l.state + l.state_length;
  l.index_area = indexes * B::kSize;
  const uint32_t wanted = std::max(d.min_size, l.data_start + l.index_area + ZorvikDesc::kCreateSpare);
  l.file_size = (wanted / B::kSize + 1) * B::kSize;
  l.block_flags = IndexBlockFlags(v);

  bytes_.assign(l.file_size, 0);
  WriteHeader();
  WriteTables();
  WriteState();
  for (uint32_t i = 0; i < indexes; ++i) {
    const uint32_t root = l.RootPosition(static_cast<int>(i), static_cast<int>(indexes));
    PutBlock(root, EmptyRoot(static_cast<int>(i)));
    // A new root that carries its number in a word of its own leaves the
    // index byte zero.
    if (l.block_flags & B::kHasNumber) Put8(l.BlockOffset(root) + B::kIndexByte, 0);
  }
}

void Database::WriteHeader() {
  const Description& d = description_;
  const Layout& l = layout_;
  const uint32_t v = d.version;
  Put32(H::kVersion, v);
  Put32(H::kCreator, d.creator);
  Put32(H::kFileType, d.file_type);
  Put32(H::kFileSize, l.file_size);
  Put8(H::kFileCount, static_cast<uint8_t>(d.files.size()));
  // Later versions count indexes in a word of their own, but a new file
  // keeps the byte that its description carries here, which is the count too.
  Put8(H::kIndexCountByte, static_cast<uint8_t>(d.indexes.size()));
  Put8(H::kSizeClassCount, static_cast<uint8_t>(d.size_classes.size()));
  Put8(H::kDescriptionByte, d.description_byte);
  Put32(H::kDataStart, l.data_start);
  Put32(H::kFileDescOffset, l.file_desc);
  Put32(H::kIndexDescOffset, l.index_desc);
  Put32(H::kSizeClassOffset, l.size_class);
  Put32(H::kRecordCountOffset, l.record_count);
  Put32(H::kVracOffset, l.vrac);
  Put32(H::kStateOffset, l.state);
  if (v >= kFileVersion30000) Put32(H::kDescriptionVersion, d.description_version);
  if (HasVracCount(v)) Put16(H::kVracCount, d.vrac_count);
  if (HasAuxFields(v)) {
    Put16(H::kIndexCount, static_cast<uint16_t>(d.indexes.size()));
    Put16(H::kAuxFieldCount, static_cast<uint16_t>(AuxTotal(d)));
    Put32(H::kAuxDefOffset, l.aux_def);
    Put32(H::kAuxIndexOffset, l.aux_index);
  }
  if (HasBaseLinks(v)) Put32(H::kBaseLinkOffset, l.base_link);
  if (HasSites(v)) {
    Put32(H::kSiteOffset, l.site);
    Put32(H::kSubscriptionOffset, l.subscription);
  }
}

void Database::WriteTables() {
  const Description& d = description_;
  const Layout& l = layout_;
  const uint32_t v = d.version;

  for (size_t f = 0; f < d.files.size(); ++f) {
    const File& file = d.files[f];
    if (file.long_fields.size() > LongFieldLayout::kSlots) throw std::invalid_argument("more than nine long fields");
    const size_t at = l.file_desc + f * l.file_desc_size;
    Put16(at + F::kRecordLength, file.record_length);
    const size_t long_at = at + (l.file_desc_size == F::kSize38 ? F::kLayoutLongFields : F::kLongFields);
    for (size_t k = 0; k < file.long_fields.size(); ++k) {
      Put16(long_at + LongFieldLayout::kSize * k + LongFieldLayout::kMaxLength, file.long_fields[k].max_length);
      Put16(long_at + LongFieldLayout::kSize * k + LongFieldLayout::kOffset, file.long_fields[k].offset);
    }
    if (l.file_desc_size == F::kSize38) continue;
    // The file's indexes, in index order (the engine does not read these).
    size_t n = 0;
    for (size_t i = 0; i < d.indexes.size() && n < F::kIndexSlots; ++i) {
      if (d.indexes[i].file != f) continue;
      if (l.file_desc_size == F::kSize56)
        Put8(at + F::kIndexNumbers + n, static_cast<uint8_t>(i));
      else
        Put16(at + F::kIndexNumbers + 2 * n, static_cast<uint16_t>(i));
      ++n;
    }
    Put8(at + F::kIndexCount, static_cast<uint8_t>(n));
  }

  for (size_t i = 0; i < d.indexes.size(); ++i) {
    const Index& x = d.indexes[i];
    const size_t at = l.index_desc + i * l.index_desc_size;
    const size_t slots = l.index_desc_size == I::kSize68 ? I::kSlots16 : I::kSlots8;
    if (x.segments.empty() || x.segments.size() > slots)
      throw std::invalid_argument("segment count does not fit the layout");
    Put8(at + I::kFile, x.file);
    Put8(at + I::kLastSegment, static_cast<uint8_t>(x.segments.size() - 1));
    size_t seg_at = at + I::kSegments34;
    if (l.index_desc_size != I::kSize34) {
      Put16(at + I::kFlags, x.flags);
      seg_at = at + I::kSegments;
    }
    for (size_t k = 0; k < x.segments.size(); ++k) {
      const size_t segment = seg_at + SegmentLayout::kSize * k;
      Put16(segment + SegmentLayout::kOffset, x.segments[k].offset);
      Put8(segment + SegmentLayout::kLength, x.segments[k].length);
      Put8(segment + SegmentLayout::kType, x.segments[k].type);
    }
  }

  for (size_t c = 0; c < d.size_classes.size(); ++c)
    Put16(l.size_class + SizeClassLayout::kSize * c + SizeClassLayout::kCapacity, d.size_classes[c]);

  if (HasAuxFields(v) && AuxTotal(d) != 0) {
    uint16_t first = 0;
    for (size_t f = 0; f < d.files.size(); ++f) {
      const auto count = static_cast<uint16_t>(f < d.aux.size() ? d.aux[f].size() : 0);
      Put16(l.aux_index + AuxIndexLayout::kSize * f + AuxIndexLayout::kFirst, first);
      Put16(l.aux_index + AuxIndexLayout::kSize * f + AuxIndexLayout::kCount, count);
      for (uint16_t k = 0; k < count; ++k) {
        const AuxField& a = d.aux[f][k];
        const size_t at = l.aux_def + (first + k) * size_t{l.aux_def_size};
        Put16(at + Aux::kLength, a.length);
        Put16(at + Aux::kType, a.type);
        Put16(at + Aux::kNumber, static_cast<uint16_t>(k + 1));
        std::copy_n(a.name.begin(), std::min<size_t>(a.name.size(), Aux::kNameSize - 1),
                    bytes_.begin() + static_cast<long>(at) + Aux::kName);
        if (l.aux_def_size == Aux::kSize) {
          Put16(at + Aux::kFlags, a.flags);
          Put32(at + Aux::kCreator, a.creator);
          Put32(at + Aux::kFormula, a.formula);
        }
      }
      first = static_cast<uint16_t>(first + count);
    }
  }
}

void Database::WriteState() {
  const Layout& l = layout_;
  Put32(l.state + S::kDataEnd, l.data_start);
  Put32(l.state + S::kIndexAreaSize, l.index_area);
  if (HasSites(description_.version))
    std::copy(description_.guid.begin(), description_.guid.end(), bytes_.begin() + l.state + S::kGuid);
}

void Database::PutBytes(size_t at, const std::vector<uint8_t>& data) {
  if (at + data.size() > bytes_.size()) throw std::out_of_range("past the end of the file");
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<long>(at));
}

void Database::PutBlock(uint32_t position, const Block& block) {
  PutBytes(layout_.BlockOffset(position), BlockBytes(block));
}

uint32_t Database::AddIndexBlock() {
  layout_.index_area += B::kSize;
  Put32(layout_.state + S::kIndexAreaSize, layout_.index_area);
  return layout_.index_area;
}

Block Database::EmptyRoot(int index) const {
  Block b;
  b.index = static_cast<int16_t>(index);
  b.kind = B::kLeaf;
  b.flags = layout_.block_flags;
  int key = 0;
  for (const Segment& s : description_.indexes.at(static_cast<size_t>(index)).segments) key += s.length;
  b.key_length = static_cast<uint8_t>(key);
  return b;
}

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

Description FilesDescription(size_t files) {
  Description d;
  for (size_t f = 0; f < files; ++f) {
    d.files.push_back(File{32, {}});
    d.indexes.push_back(Index{static_cast<uint8_t>(f), 0x02, {Segment{0, 4, 24}}});
  }
  d.size_classes = {16, 32, 64, 128, 256};
  d.aux.resize(files);
  d.min_size = 1 << 20;
  return d;
}

void SaveDatabase(const Description& description, const std::string& path) {
  const Database db(description);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testdb
