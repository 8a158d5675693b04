/*
 * Turns one Description into four byte images and can store them as files. Build calls BuildZorv
 * for the header and the engine tables, then BuildLayouts for the layout tables, the strings and
 * the identifier map. The two share nothing but the Description, and a file or an index is known
 * in both by its position in the Description's list, so both must walk those lists in the same
 * order. Table entries start zeroed, so bytes that no field covers stay 0. WriteResourceFiles and
 * GeneratorMain put the result on disk.
 */
#include "tools/builders/description_builder.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "descriptions/desc_versions.h"
#include "descriptions/ztds_layout.h"
#include "engine/versions.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/header_layout.h"
#include "foundation/table_layouts.h"

namespace descbuild {

// Stores the low byte first: 0x1234 becomes 34 12. The vector is never grown; at() throws when the
// value would run past its end.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The upper half is widened before the shift; as a plain int, a half of 0x8000 or more would be
  // shifted into the sign bit.
  return Get16(b, at) | uint32_t{Get16(b, at + 2)} << 16;
}

namespace {

using namespace ZorvikCore;
using namespace ZorvikDesc;
namespace H = HeaderLayout;
namespace F = FileDescLayout;
namespace I = IndexDescLayout;
namespace Seg = SegmentLayout;
namespace Long = LongFieldLayout;

uint32_t Size(int16_t bytes) { return static_cast<uint32_t>(bytes); }

// Appends the file, index and size class tables straight after the header, with no gaps. A reader
// finds them from the header length, the counts and the entry sizes of the version, because the
// offsets stored in the header do not point at them.
std::vector<uint8_t> BuildZorv(const Description& d) {
  const uint32_t v = d.version;
  // The header is filled at its full size and cut to the version's length further down, so fields
  // can be set here without checking that length.
  std::vector<uint8_t> h(H::kSize, 0);
  Put32(h, H::kVersion, v);
  Put32(h, H::kCreator, d.creator);
  Put32(h, H::kFileType, d.file_type);
  Put32(h, H::kFileSize, d.file_size);
  h[H::kFileCount] = static_cast<uint8_t>(d.files.size());
  h[H::kIndexCountByte] = static_cast<uint8_t>(d.indexes.size());
  h[H::kSizeClassCount] = static_cast<uint8_t>(d.size_classes.size());
  h[H::kDescriptionByte] = d.description_byte;
  // In the order of Description::stale_offsets: by default the file descriptor offset gets
  // 0xA0A0A0A0 and the state offset 0x55555555.
  const int stale_at[] = {H::kFileDescOffset,    H::kIndexDescOffset, H::kSizeClassOffset,
                          H::kRecordCountOffset, H::kVracOffset,      H::kStateOffset};
  for (int i = 0; i < 6; ++i) Put32(h, stale_at[i], d.stale_offsets[i]);
  if (v >= kFileVersion30000) Put32(h, H::kDescriptionVersion, d.description_version);
  if (HasVracCount(v)) Put16(h, H::kVracCount, static_cast<uint16_t>(d.vracs.size()));
  if (HasAuxFields(v)) {
    // The index count is stored a second time in 16 bits; the byte above keeps only its low eight
    // bits.
    Put16(h, H::kIndexCount, static_cast<uint16_t>(d.indexes.size()));
    Put16(h, H::kAuxFieldCount, static_cast<uint16_t>(d.aux.size()));
    // Like the stale offsets, these are fixed values and not positions in this resource, which
    // holds no auxiliary, base link, site or subscription table.
    Put32(h, H::kAuxDefOffset, 0x5858A0A0);
    Put32(h, H::kAuxIndexOffset, 0x6262B0B0);
  }
  if (HasBaseLinks(v)) Put32(h, H::kBaseLinkOffset, 0x6666C0C0);
  if (HasSites(v)) {
    Put32(h, H::kSiteOffset, 0x7070D0D0);
    Put32(h, H::kSubscriptionOffset, 0x7474E0E0);
  }
  std::vector<uint8_t> out(h.begin(), h.begin() + HeaderLength(v));

  const uint32_t fsize = Size(ZorvikDesc::FileDescSize(v));
  for (size_t f = 0; f < d.files.size(); ++f) {
    std::vector<uint8_t> e(fsize, 0);
    Put16(e, F::kRecordLength, d.files[f].record_length);
    // Checked before writing, because Put16 guards only the end of the whole entry and not the end
    // of the long field slots.
    if (d.files[f].long_fields.size() > Long::kSlots) throw std::invalid_argument("more than nine long fields");
    for (size_t k = 0; k < d.files[f].long_fields.size(); ++k) {
      const size_t entry = F::kLongFields + Long::kSize * k;
      Put16(e, entry + Long::kMaxLength, d.files[f].long_fields[k].max_length);
      Put16(e, entry + Long::kOffset, d.files[f].long_fields[k].offset);
    }
    // Collects the numbers of the indexes over this file, in ascending order. In the sample, file
    // 0 lists 0, 1, 2 and file 1 lists 3, 4. An index whose file number matches no file appears in
    // no list but still gets its descriptor below.
    int n = 0;
    for (size_t i = 0; i < d.indexes.size(); ++i) {
      if (d.indexes[i].file != f) continue;
      if (n == F::kIndexSlots) throw std::invalid_argument("more than sixteen indexes in a file");
      // The 56-byte form holds index numbers as single bytes, the other forms as 16-bit values, so
      // the third number lies 2 or 4 bytes into the list.
      if (fsize == F::kSize56) e[F::kIndexNumbers + n] = static_cast<uint8_t>(i);
      else Put16(e, F::kIndexNumbers + 2 * n, static_cast<uint16_t>(i));
      ++n;
    }
    e[F::kIndexCount] = static_cast<uint8_t>(n);
    out.insert(out.end(), e.begin(), e.end());
  }

  const uint32_t isize = Size(ZorvikDesc::IndexDescSize(v));
  // The descriptor size alone tells the forms apart: 68 bytes have room for sixteen segments, the
  // others for eight, and the 34-byte form starts its segments at a place of its own and has no
  // flags.
  const size_t slots = isize == I::kSize68 ? I::kSlots16 : I::kSlots8;
  const size_t first = isize == I::kSize34 ? I::kSegments34 : I::kSegments;
  for (const Index& ix : d.indexes) {
    // An empty list must be refused because the entry stores the number of the last segment, size
    // - 1, which would wrap to 255.
    if (ix.segments.empty() || ix.segments.size() > slots) throw std::invalid_argument("segment count");
    std::vector<uint8_t> e(isize, 0);
    e[I::kFile] = ix.file;
    e[I::kLastSegment] = static_cast<uint8_t>(ix.segments.size() - 1);
    if (isize != I::kSize34) Put16(e, I::kFlags, ix.flags);
    for (size_t s = 0; s < ix.segments.size(); ++s) {
      const size_t segment = first + Seg::kSize * s;
      Put16(e, segment + Seg::kOffset, ix.segments[s].offset);
      e[segment + Seg::kLength] = ix.segments[s].length;
      e[segment + Seg::kType] = ix.segments[s].type;
    }
    out.insert(out.end(), e.begin(), e.end());
  }
  for (uint16_t capacity : d.size_classes) {
    std::vector<uint8_t> e(SizeClassLayout::kSize, 0);
    Put16(e, SizeClassLayout::kCapacity, capacity);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

// The string pool, and the reference of each string as the version counts
// them: byte offsets in 0x20003 and 0x30000, ordinals after.
struct Pool {
  uint32_t version;
  std::vector<uint8_t> bytes;
  int16_t count = 0;
  // Appends the string with a closing zero; equal strings are not shared. The reference is taken
  // before anything is appended. After "Sample base;SAMPLE", 18 characters and the zero, the next
  // string gets 19 as a byte offset or 1 as an ordinal.
  int16_t Add(const std::string& s) {
    const int16_t ref = version <= kLastByteReferenceVersion ? static_cast<int16_t>(bytes.size()) : count;
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    ++count;
    return ref;
  }
};

// Fills ztds, zstr and ztid. The tables grow in separate vectors and are joined at the end, when
// their sizes and so their offsets are known. The order of the pool.Add calls fixes the string
// references.
void BuildLayouts(const Description& d, Resources& r) {
  const uint32_t v = d.version;
  Pool pool{v, {}};
  namespace Head = ZtdsHeadLayout;
  namespace BaseE = ZtdsBaseLayout;
  namespace FieldE = ZtdsFieldLayout;
  namespace TypeE = ZtdsTypeLayout;
  namespace Id = ZtidLayout;
  const bool stamped = HasStampedForm(v);
  const uint32_t stamp_size = stamped ? Head::kStampSize : 0;
  const uint32_t offset_size = Head::OffsetSize(v);
  const uint32_t head = stamp_size + Head::kTableCount * offset_size;

  // Each entry is appended zeroed and filled at its offsets.
  const auto entry = [](std::vector<uint8_t>& table, uint32_t size) {
    // Gives the new entry's position and not a pointer, since a later resize may move the bytes.
    table.resize(table.size() + size);
    return table.size() - size;
  };

  std::vector<uint8_t> base, fields, files, vracs, types, indexes;
  size_t at = entry(base, BaseE::kSize);
  Put32(base, at + BaseE::kType, d.base_type);
  Put16(base, at + BaseE::kName, static_cast<uint16_t>(pool.Add(d.base_name)));
  Put16(base, at + BaseE::kFileCount, static_cast<uint16_t>(d.files.size()));
  Put16(base, at + BaseE::kVracCount, static_cast<uint16_t>(d.vracs.size()));

  std::vector<uint8_t> ids;
  uint16_t id_count = 0;
  // Links an item's position in its table to the application's number for it: the sample's index
  // ById is ordinal 3 with number 303.
  const auto map = [&](uint16_t kind, size_t ordinal, uint16_t number) {
    const size_t e = entry(ids, Id::kSize);
    Put16(ids, e + Id::kKind, kind);
    Put16(ids, e + Id::kOrdinal, static_cast<uint16_t>(ordinal));
    Put16(ids, e + Id::kNumber, number);
    ++id_count;
  };

  // Counts fields across the types, since they share one table. In the sample the types start at
  // fields 0, 9, 11 and 15.
  uint16_t ordinal = 0;
  for (const LayoutType& t : d.types) {
    // The type's values must be written before the field loop, which reuses the position variable
    // for its own entries.
    at = entry(types, TypeE::kSize);
    Put16(types, at + TypeE::kName, static_cast<uint16_t>(pool.Add(t.name)));
    Put16(types, at + TypeE::kValue, t.value);
    Put16(types, at + TypeE::kFieldCount, static_cast<uint16_t>(t.fields.size()));
    Put16(types, at + TypeE::kFirstField, ordinal);
    for (const Field& f : t.fields) {
      at = entry(fields, FieldE::kSize);
      Put16(fields, at + FieldE::kName, static_cast<uint16_t>(pool.Add(f.name)));
      Put16(fields, at + FieldE::kOffset, f.offset);
      Put16(fields, at + FieldE::kLength, f.length);
      Put16(fields, at + FieldE::kCount, f.count);
      Put16(fields, at + FieldE::kType, static_cast<uint16_t>(f.type));
      // A field left out of the map still takes an ordinal. Files, vracs and indexes are mapped
      // even when their number is 0.
      if (f.number != 0) map(Id::kField, ordinal, f.number);
      ++ordinal;
    }
  }
  for (size_t i = 0; i < d.files.size(); ++i) {
    // The table grows while the arguments are evaluated; this works because Put16 takes the vector
    // itself by reference.
    Put16(files, entry(files, kZtdsOrdinalSize), d.files[i].type);
    map(Id::kFile, i, d.files[i].number);
  }
  for (size_t i = 0; i < d.vracs.size(); ++i) {
    Put16(vracs, entry(vracs, kZtdsOrdinalSize), d.vracs[i].type);
    map(Id::kVrac, i, d.vracs[i].number);
  }
  for (size_t i = 0; i < d.indexes.size(); ++i) {
    Put16(indexes, entry(indexes, kZtdsOrdinalSize), static_cast<uint16_t>(pool.Add(d.indexes[i].name)));
    map(Id::kIndex, i, d.indexes[i].number);
  }

  std::vector<uint8_t>& z = r.ztds;
  z.assign(head, 0);
  if (stamped) Put32(z, 0, d.stamp);
  int t = 0;
  // This order fixes which offset slot belongs to which table. Offsets count from the start of the
  // resource, stamp included, so the first equals the head size and the next adds the base entry.
  for (const std::vector<uint8_t>* table : {&base, &fields, &files, &vracs, &types, &indexes}) {
    const size_t offset_at = stamp_size + t * offset_size;
    if (offset_size == Head::kWideOffset) Put32(z, offset_at, static_cast<uint32_t>(z.size()));
    else Put16(z, offset_at, static_cast<uint16_t>(z.size()));
    z.insert(z.end(), table->begin(), table->end());
    ++t;
  }
  r.zstr = pool.bytes;

  // Identifier map: a count then the entries; stamped resources put the
  // stamp before the count, which only the newer stamp fills in.
  if (stamped) {
    Put32(r.ztid, entry(r.ztid, Head::kStampSize), d.stamp);
    Put16(r.ztid, entry(r.ztid, Id::kCountSize), d.stamp == kDescStampIds ? id_count : 0);
  } else {
    Put16(r.ztid, entry(r.ztid, Id::kCountSize), id_count);
  }
  // The entries follow even when the count above was stored as 0.
  r.ztid.insert(r.ztid.end(), ids.begin(), ids.end());
}

}  // namespace

Resources Build(const Description& d) {
  Resources r;
  r.zorv = BuildZorv(d);
  BuildLayouts(d, r);
  return r;
}

// Stops at the first file that fails; files already written stay in the folder. The name returned
// does not include the folder.
std::string WriteResourceFiles(const Resources& r, const std::string& folder, const std::string& stem) {
  for (const auto& [extension, bytes] : {std::pair{".zorv", &r.zorv}, std::pair{".ztds", &r.ztds},
                                         std::pair{".zstr", &r.zstr}, std::pair{".ztid", &r.ztid}}) {
    const std::string name = stem + extension;
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) return name;
  }
  return {};
}

int GeneratorMain(int argc, char** argv, const Description& d, const std::string& stem) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string failed = WriteResourceFiles(Build(d), argv[1], stem);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], failed.c_str());
    return 1;
  }
  return 0;
}

Description SampleDescription(uint32_t version) {
  Description d;
  d.version = version;
  d.file_size = 0x20000;
  d.description_byte = 0x5A;
  d.description_version = version >= 0x30000 ? 0x00010002 : 0;
  d.base_name = "Sample base;SAMPLE";
  d.size_classes = {32, 64, 128, 512};
  // Within a type the fields touch: in Customers, Lines holds two 6-byte elements from 36, so Memo
  // starts at 48, and Secret ends at 72, the record length of file 0. The type -1 of Lines means
  // type 1, Line, counted from 0.
  d.types = {
      {"Customers;CUST", 1,
       {{"Code", 0, 4, 1, 2, 1},
        {"Name", 4, 21, 1, 8, 2},
        {"Born", 25, 2, 1, 3, 3},
        {"Grade", 27, 1, 1, 4, 4},
        {"Balance", 28, 8, 1, 7, 5},
        {"Lines", 36, 6, 2, -1, 6},
        {"Memo", 48, 12, 1, 9, 7},
        {"Flags", 60, 2, 1, 1, 8},
        {"Secret", 62, 10, 1, 17, 9}}},
      {"Line", 2, {{"Qty", 0, 2, 1, 18, 10}, {"Price", 2, 4, 1, 6, 11}}},
      {"Settings;SET", 3,
       {{"Mode", 0, 2, 1, 1, 20},
        {"Label", 2, 16, 1, 21, 21},
        {"Start", 18, 6, 1, 15, 22},
        {"Value", 24, 12, 1, 16, 23}}},
      {"Orders", 4, {{"Id", 0, 4, 1, 14, 30}, {"Customer", 4, 4, 1, 2, 31}, {"Note", 8, 300, 1, 10, 32}}},
  };
  // The last two numbers are the layout type, by position, and the application's number: file 1
  // uses type 3, Orders. Its long field matches Note, 300 bytes at offset 8, which ends the
  // 308-byte record.
  d.files = {{72, {}, 0, 100}, {308, {{300, 8}}, 3, 101}};
  d.vracs = {{2, 200}, {2, 201}};
  // Segments name record bytes and not fields: ByBorn takes only the first 11 of the 21 bytes of
  // Name, which ByName uses whole.
  d.indexes = {
      {"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300},
      {"ByName", 0, 0, {{4, 21, 0}, {0, 4, 2}}, 301},
      {"ByBorn", 0, 0, {{25, 2, 3}, {4, 11, 0}}, 302},
      {"ById", 1, 0x01, {{0, 4, 12}}, 303},
      {"ByCustomer", 1, 0, {{4, 4, 2}, {0, 4, 2}}, 304},
  };
  d.aux = {{4, 2, "Score"}, {16, 9, "Comment"}};
  return d;
}

}  // namespace descbuild
