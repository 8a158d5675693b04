/*
 * Turns a description held in memory into four byte resources, zorv, ztds, zstr and ztid, in the
 * form its version uses, and can write them out as files. Build runs BuildZorv for the header,
 * descriptors and size classes, then BuildLayouts for the other three, which are filled in one
 * pass because the layout's entries feed the string pool and the identifier map. The version
 * decides the field widths, the header length and how strings are referred to. Numbers go in low
 * byte first.
 */
#include "desc_builder.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace descbuild {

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
  // The high half is widened before the shift, since a uint16_t would be promoted to int and a
  // value from 0x8000 up would not fit in it afterwards.
  return Get16(b, at) | uint32_t{Get16(b, at + 2)} << 16;
}

uint32_t HeaderLength(uint32_t v) {
  // The order of the tests matters: 0x30002 to 0x30004 share 66 bytes, 0x40000 and 0x50000 share
  // 70, and 0x60000 gets 78. Each length must end where the last field that BuildZorv fills for
  // that version ends.
  if (v == 0x20003) return 48;
  if (v == 0x30000) return 52;
  if (v == 0x30001) return 54;
  if (v <= 0x30004) return 66;
  if (v <= 0x50000) return 70;
  return 78;
}
// Forty bytes come before the sixteen index numbers, which take a byte apiece in the short form
// and a word in the long one: 40 + 16 = 56 and 40 + 32 = 72.
uint32_t FileDescSize(uint32_t v) { return v <= 0x30001 ? 56 : 72; }
// 34 is a 2 byte head and eight segments of 4 bytes, 36 adds a flags word, and 68 has the same 4
// byte head with sixteen segments.
uint32_t IndexDescSize(uint32_t v) { return v <= 0x30000 ? 34 : (v <= 0x30003 ? 36 : 68); }

namespace {

void Append16(std::vector<uint8_t>& b, uint16_t v) {
  b.resize(b.size() + 2);
  Put16(b, b.size() - 2, v);
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

std::vector<uint8_t> BuildZorv(const Description& d) {
  const uint32_t v = d.version;
  // The header is filled at its longest size and cut to the version's length afterwards, so the
  // fixed offsets below stay within it.
  std::vector<uint8_t> h(78, 0);
  Put32(h, 0, v);
  Put32(h, 4, d.creator);
  Put32(h, 8, d.file_type);
  Put32(h, 12, d.file_size);
  h[16] = static_cast<uint8_t>(d.files.size());
  h[17] = static_cast<uint8_t>(d.indexes.size());
  h[18] = static_cast<uint8_t>(d.size_classes.size());
  h[19] = d.description_byte;
  for (int i = 0; i < 6; ++i) Put32(h, 24 + 4 * i, d.stale_offsets[i]);
  if (v >= 0x30000) Put32(h, 48, d.description_version);
  if (v >= 0x30001) Put16(h, 52, static_cast<uint16_t>(d.vracs.size()));
  if (v >= 0x30002) {
    Put16(h, 54, static_cast<uint16_t>(d.indexes.size()));
    Put16(h, 56, static_cast<uint16_t>(d.aux.size()));
    Put32(h, 58, 0x5858A0A0);
    Put32(h, 62, 0x6262B0B0);
  }
  if (v >= 0x40000) Put32(h, 66, 0x6666C0C0);
  if (v >= 0x60000) {
    Put32(h, 70, 0x7070D0D0);
    Put32(h, 74, 0x7474E0E0);
  }
  std::vector<uint8_t> out(h.begin(), h.begin() + HeaderLength(v));

  const uint32_t fsize = FileDescSize(v);
  for (size_t f = 0; f < d.files.size(); ++f) {
    std::vector<uint8_t> e(fsize, 0);
    Put16(e, 0, d.files[f].record_length);
    // Nine pairs of 4 bytes fill bytes 4 to 39; a tenth would land on the index numbers at 40.
    if (d.files[f].long_fields.size() > 9) throw std::invalid_argument("more than nine long fields");
    for (size_t k = 0; k < d.files[f].long_fields.size(); ++k) {
      Put16(e, 4 + 4 * k, d.files[f].long_fields[k].max_length);
      Put16(e, 6 + 4 * k, d.files[f].long_fields[k].offset);
    }
    int n = 0;
    for (size_t i = 0; i < d.indexes.size(); ++i) {
      // A file's list is gathered from the indexes in ascending order. In the sample, file 1 gets
      // 3 and 4, at bytes 40 and 41 of a 56 byte descriptor or as words at 40 and 42 of a 72 byte
      // one.
      if (d.indexes[i].file != f) continue;
      if (n == 16) throw std::invalid_argument("more than sixteen indexes in a file");
      if (fsize == 56) e[40 + n] = static_cast<uint8_t>(i);
      else Put16(e, 40 + 2 * n, static_cast<uint16_t>(i));
      ++n;
    }
    e[2] = static_cast<uint8_t>(n);
    out.insert(out.end(), e.begin(), e.end());
  }

  const uint32_t isize = IndexDescSize(v);
  const size_t slots = isize == 68 ? 16 : 8;
  const size_t first = isize == 34 ? 2 : 4;
  for (const Index& ix : d.indexes) {
    // An index without segments has no last segment number to store, as the byte below holds the
    // count less one: two segments are stored as 1.
    if (ix.segments.empty() || ix.segments.size() > slots) throw std::invalid_argument("segment count");
    std::vector<uint8_t> e(isize, 0);
    e[0] = ix.file;
    e[1] = static_cast<uint8_t>(ix.segments.size() - 1);
    if (isize != 34) Put16(e, 2, ix.flags);
    for (size_t s = 0; s < ix.segments.size(); ++s) {
      Put16(e, first + 4 * s, ix.segments[s].offset);
      e[first + 4 * s + 2] = ix.segments[s].length;
      e[first + 4 * s + 3] = ix.segments[s].type;
    }
    out.insert(out.end(), e.begin(), e.end());
  }
  for (uint16_t capacity : d.size_classes) {
    Append16(out, capacity);
    Append32(out, 0);
  }
  return out;
}

// The string pool, and the reference of each string as the version counts
// them: byte offsets in 0x20003 and 0x30000, ordinals after.
struct Pool {
  uint32_t version;
  std::vector<uint8_t> bytes;
  int16_t count = 0;
  int16_t Add(const std::string& s) {
    // The reference is taken before the string goes in. After "Sample base;SAMPLE", which takes 19
    // bytes with its zero, the next string gets 19 as an offset or 1 as an ordinal. Equal strings
    // are stored again.
    const int16_t ref = version <= 0x30000 ? static_cast<int16_t>(bytes.size()) : count;
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    ++count;
    return ref;
  }
};

void BuildLayouts(const Description& d, Resources& r) {
  const uint32_t v = d.version;
  Pool pool{v, {}};
  const bool stamped = v >= 0x50000, wide = v >= 0x30004;
  const uint32_t head = (stamped ? 4 : 0) + 6 * (wide ? 4 : 2);

  std::vector<uint8_t> base, fields, files, vracs, types, indexes;
  Append16(base, 0);
  Append32(base, d.base_type);
  Append16(base, static_cast<uint16_t>(pool.Add(d.base_name)));
  Append16(base, static_cast<uint16_t>(d.files.size()));
  Append16(base, static_cast<uint16_t>(d.vracs.size()));

  std::vector<uint8_t> ids;
  uint16_t id_count = 0;
  const auto map = [&](uint16_t kind, size_t ordinal, uint16_t number) {
    Append16(ids, kind);
    Append16(ids, static_cast<uint16_t>(ordinal));
    Append16(ids, number);
    ++id_count;
  };

  uint16_t ordinal = 0;
  for (const LayoutType& t : d.types) {
    Append16(types, static_cast<uint16_t>(pool.Add(t.name)));
    Append16(types, t.value);
    Append16(types, static_cast<uint16_t>(t.fields.size()));
    // Field ordinals run on across types, so a type's first ordinal must be noted before its own
    // fields are counted: the sample types start at 0, 9, 11 and 15.
    Append16(types, ordinal);
    for (const Field& f : t.fields) {
      Append16(fields, static_cast<uint16_t>(pool.Add(f.name)));
      Append16(fields, f.offset);
      Append16(fields, f.length);
      Append16(fields, f.count);
      Append16(fields, static_cast<uint16_t>(f.type));
      Append16(fields, 0);
      // A field numbered 0 gets no map entry, which leaves its ordinal as the way to reach it.
      if (f.number != 0) map(6, ordinal, f.number);
      ++ordinal;
    }
  }
  for (size_t i = 0; i < d.files.size(); ++i) {
    Append16(files, d.files[i].type);
    map(2, i, d.files[i].number);
  }
  for (size_t i = 0; i < d.vracs.size(); ++i) {
    Append16(vracs, d.vracs[i].type);
    map(3, i, d.vracs[i].number);
  }
  for (size_t i = 0; i < d.indexes.size(); ++i) {
    Append16(indexes, static_cast<uint16_t>(pool.Add(d.indexes[i].name)));
    map(4, i, d.indexes[i].number);
  }

  std::vector<uint8_t>& z = r.ztds;
  // Room for the head is reserved first, so that z.size() is the offset at which the next table
  // begins. In a stamped version the head is 28 bytes, which puts base at 28 and, base being 12
  // bytes long, fields at 40.
  z.assign(head, 0);
  if (stamped) Put32(z, 0, d.stamp);
  int t = 0;
  for (const std::vector<uint8_t>* table : {&base, &fields, &files, &vracs, &types, &indexes}) {
    const size_t at = (stamped ? 4 : 0) + t * (wide ? 4 : 2);
    if (wide) Put32(z, at, static_cast<uint32_t>(z.size()));
    else Put16(z, at, static_cast<uint16_t>(z.size()));
    z.insert(z.end(), table->begin(), table->end());
    ++t;
  }
  r.zstr = pool.bytes;

  // Identifier map: a count then the entries; stamped 0x10001 resources put
  // the stamp before the count.
  if (stamped) {
    Append32(r.ztid, d.stamp);
    // Under another stamp the count is zero although the entries still follow, so a reader that
    // goes by the count sees an empty map.
    Append16(r.ztid, d.stamp == 0x10001 ? id_count : 0);
  } else {
    Append16(r.ztid, id_count);
  }
  r.ztid.insert(r.ztid.end(), ids.begin(), ids.end());
}

}  // namespace

Resources Build(const Description& d) {
  Resources r;
  r.zorv = BuildZorv(d);
  // The identifier map is appended to r.ztid and does not replace it, so r has to be fresh here.
  BuildLayouts(d, r);
  return r;
}

std::string WriteResourceFiles(const Resources& r, const std::string& folder, const std::string& stem) {
  // Stops at the first stream that reports failure and gives back that file's name without its
  // folder; files written before it stay. The folder must exist, as ofstream makes none.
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
  // Offsets and lengths have to agree with the record lengths below: Lines is 6 bytes twice from
  // 36, so Memo starts at 48, and Secret ends at 62 + 10 = 72, the length of file 0. Field numbers
  // differ across types because they share one map.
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
  d.files = {{72, {}, 0, 100}, {308, {{300, 8}}, 3, 101}};
  d.vracs = {{2, 200}, {2, 201}};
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
