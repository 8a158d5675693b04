/*
 * Writes the resources of one small application description as literal byte sequences, with the
 * differences between format versions spelled out as conditions on the version number. Bytes
 * collects the output, and the resource functions return finished vectors that Description and
 * SqlDescription pair with the resource names. The resources refer to one another by position:
 * strings by their place in kStrings, files and indexes by number, fields by ordinal. A change to
 * one table therefore has to be carried into those that point to it.
 */
#include "query_golden.h"

namespace querygolden {

Bytes& Bytes::u8(uint8_t v) {
  b.push_back(v);
  return *this;
}
Bytes& Bytes::u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
Bytes& Bytes::u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
// High byte first, unlike u16 and u32: 0x01020304 gives 01 02 03 04, where u32 gives 04 03 02 01.
Bytes& Bytes::be32(uint32_t v) {
  return u8(static_cast<uint8_t>(v >> 24)).u8(static_cast<uint8_t>(v >> 16)).u8(static_cast<uint8_t>(v >> 8)).u8(
      static_cast<uint8_t>(v));
}
Bytes& Bytes::text(const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  return u8(0);
}
Bytes& Bytes::zeros(size_t n) {
  b.insert(b.end(), n, 0);
  return *this;
}
Bytes& Bytes::add(const std::vector<uint8_t>& more) {
  b.insert(b.end(), more.begin(), more.end());
  return *this;
}

namespace {

// The position is the string's ordinal, which the layout, message and constraint tables use as a
// plain number. kByteOffsets must follow the lengths: "Shop;SHP" takes 9 bytes with its zero, so
// the next string begins at 9.
const char* const kStrings[] = {"Shop;SHP", "Customers;CUST", "Orders",  "Settings;SET", "Code;CD",
                                "Name",     "Caf\x82;CAF",    "Id",      "Amount;AMT",   "Mode",
                                "ByCode;BC", "ByName",        "Caf\x82 inconnu", "PK_CUST"};
// Where each string begins, for the versions that count bytes.
const int16_t kByteOffsets[] = {0, 9, 24, 31, 44, 52, 57, 66, 69, 80, 85, 95, 102, 115};

int16_t Ref(uint32_t version, int string) {
  return version == 0x30000 ? kByteOffsets[string] : static_cast<int16_t>(string);
}

struct Segment {
  uint16_t offset;
  uint8_t length, type;
};
struct IndexDef {
  uint8_t file;
  uint16_t flags;
  std::vector<Segment> segments;
};
// The position is the index number that file_indexes in Zorv lists, and the first member must name
// the file that lists it.
const IndexDef kIndexes[] = {
    {0, 2, {{0, 4, 2}}},
    {0, 0, {{4, 20, 0}, {0, 4, 2}}},
    {1, 1, {{0, 4, 12}}},
};

}  // namespace

std::vector<uint8_t> Zorv(uint32_t v) {
  Bytes z;
  // Header: version, creator, type, size; files 2, indexes 3, size classes
  // 1, description byte; data start; six stale offsets.
  z.u32(v).u32(0x5A565443).u32(0x44415441).u32(0x10000).u8(2).u8(3).u8(1).u8(0x5A).u32(0);
  for (int i = 0; i < 6; ++i) z.u32(0xEEEEEEEE);
  z.u32(0x10002);                          // +48 the application's version
  if (v >= 0x30001) z.u16(1);              // +52 vracs
  if (v >= 0x30002) z.u16(3).u16(0).u32(0).u32(0);  // +54 indexes, aux fields
  if (v >= 0x40000) z.u32(0);              // +66 base links
  if (v >= 0x60000) z.u32(0).u32(0);       // +70 sites, +74 subscriptions
  // Files: record length, index count, long fields, index numbers.
  const bool narrow_files = v <= 0x30001;
  const std::vector<std::vector<uint8_t>> file_indexes = {{0, 1}, {2}};
  const uint16_t lengths[] = {30, 12};
  for (int f = 0; f < 2; ++f) {
    z.u16(lengths[f]).u8(static_cast<uint8_t>(file_indexes[f].size())).u8(0).zeros(36);
    for (size_t k = 0; k < 16; ++k) {
      // Empty slots are 0, which is also a valid index number, so the count byte has to tell how
      // many slots are in use.
      const uint8_t n = k < file_indexes[f].size() ? file_indexes[f][k] : 0;
      if (narrow_files) z.u8(n);
      else z.u16(n);
    }
  }
  // Indexes: 34 bytes without flags, 36 with, 68 with sixteen segments.
  const size_t slots = v >= 0x30004 ? 16 : 8;
  for (const IndexDef& x : kIndexes) {
    z.u8(x.file).u8(static_cast<uint8_t>(x.segments.size() - 1));
    if (v >= 0x30001) z.u16(x.flags);
    for (size_t s = 0; s < slots; ++s) {
      if (s < x.segments.size()) z.u16(x.segments[s].offset).u8(x.segments[s].length).u8(x.segments[s].type);
      else z.zeros(4);
    }
  }
  z.u16(64).u32(0);  // one size class
  return z.b;
}

std::vector<uint8_t> Ztds(uint32_t v) {
  Bytes base, fields, files, vracs, types, indexes;
  base.u16(0).u8(0x11).u8(0x22).u8(0x33).u8(0x44).u16(Ref(v, 0)).u16(2).u16(1);
  // Offset, length and count must fit the record lengths in Zorv: the third field ends at 24 + 3 *
  // 2 = 30 and the fifth at 4 + 8 = 12. The fields of one type stand together, so that a type can
  // name them by a count and a first field.
  const struct {
    int name;
    uint16_t offset, length, count;
    int16_t type;
  } kFields[] = {{4, 0, 4, 1, 2}, {5, 4, 20, 1, 8}, {6, 24, 2, 3, 1}, {7, 0, 4, 1, 14}, {8, 4, 8, 1, 7}, {9, 0, 2, 1, 18}};
  for (const auto& f : kFields)
    fields.u16(Ref(v, f.name)).u16(f.offset).u16(f.length).u16(f.count).u16(static_cast<uint16_t>(f.type)).u16(0);
  files.u16(0).u16(1);
  vracs.u16(2);
  // The third word is the number of fields and the fourth the first of them: 3 from 0, 2 from 3, 1
  // from 5.
  types.u16(Ref(v, 1)).u16(7).u16(3).u16(0);
  types.u16(Ref(v, 2)).u16(9).u16(2).u16(3);
  types.u16(Ref(v, 3)).u16(3).u16(1).u16(5);
  indexes.u16(Ref(v, 10)).u16(Ref(v, 11)).u16(0xFFFF);  // the third index has no name

  // Head order: base, fields, files, vracs, types, indexes. 0x40000 places
  // the types before the fields.
  const bool wide = v >= 0x30004;
  const bool stamped = v >= 0x50000;
  const size_t head = (stamped ? 4 : 0) + 6 * (wide ? 4 : 2);
  // The head keeps its order whatever the placement. For 0x40000 the base is at 24, the types at
  // 36 and the fields at 60, so the next head entry does not mark where a table ends.
  const std::vector<const Bytes*> placed = v == 0x40000
                                               ? std::vector<const Bytes*>{&base, &types, &fields, &files, &vracs, &indexes}
                                               : std::vector<const Bytes*>{&base, &fields, &files, &vracs, &types, &indexes};
  const std::vector<const Bytes*> order = {&base, &fields, &files, &vracs, &types, &indexes};
  std::vector<uint32_t> offset_of(6);
  size_t at = head;
  for (const Bytes* t : placed) {
    for (int k = 0; k < 6; ++k)
      if (order[k] == t) offset_of[k] = static_cast<uint32_t>(at);
    at += t->size();
  }
  Bytes z;
  if (stamped) z.u32(0x10001);
  for (uint32_t o : offset_of) {
    if (wide) z.u32(o);
    else z.u16(static_cast<uint16_t>(o));
  }
  for (const Bytes* t : placed) z.add(t->b);
  return z.b;
}

std::vector<uint8_t> Zstr(uint32_t v) {
  Bytes z;
  if (v >= 0x50000) z.u32(0x10000);
  for (const char* s : kStrings) z.text(s);
  return z.b;
}

std::vector<uint8_t> Ztid(uint32_t v, uint32_t stamp) {
  Bytes z;
  if (v >= 0x50000) z.u32(stamp);
  // The 2 + 1 + 3 + 6 = 12 entries have three words: kind, ordinal and number. With a stamp other
  // than 0x10001 the count word is 0 although the entries follow; versions below 0x50000 ignore
  // the stamp argument.
  z.u16(v >= 0x50000 && stamp != 0x10001 ? 0 : 12);
  z.u16(2).u16(0).u16(100).u16(2).u16(1).u16(101);
  z.u16(3).u16(0).u16(200);
  z.u16(4).u16(0).u16(300).u16(4).u16(1).u16(301).u16(4).u16(2).u16(302);
  for (uint16_t f = 0; f < 6; ++f) z.u16(6).u16(f).u16(static_cast<uint16_t>(10 + f));
  return z.b;
}

Items Description(uint32_t v) {
  return {{"ZORV", Zorv(v)}, {"ZTDS", Ztds(v)}, {"ZSTR", Zstr(v)}, {"ZTID", Ztid(v)}};
}

std::vector<uint8_t> Zstg(uint32_t stamp) {
  Bytes entries, pool;
  // File 0: insert 0, update 1, no delete; file 1: insert 2, update -1,
  // delete past the last text.
  entries.u16(0).u16(0).u16(1).u16(0).u32(0xFFFFFFFF);
  // The -1 of the update is FFFF 0000 here but FFFF FFFF in file 0, so the low word alone has to
  // mark an empty text.
  entries.u16(2).u16(0).u16(0xFFFF).u16(0).u16(7).u16(0);
  pool.text("INSERT t0").text("UPDATE t0").text("INSERT t1");
  Bytes z;
  if (stamp == 0x10001) {
    z.u32(stamp).u32(0x20001).u32(12 + 24);
  } else {
    z.u32(stamp).u32(8 + 24);  // the stamp is the version of the plain form
  }
  return z.add(entries.b).add(pool.b).b;
}

std::vector<uint8_t> Zotg() {
  Bytes z;
  // The 14-byte header and four entries of 2 + 4 + 9 * 4 = 42 bytes put the texts at 182.
  z.u32(0x10001).u32(0x30001).u32(14 + 4 * 42).u16(4);
  // Every slot but `set_slot` holds -1 (empty).
  const auto entry = [&](uint16_t file, uint32_t value, int set_slot, int16_t ref) {
    z.u16(file).be32(value);
    for (int s = 0; s < 9; ++s) {
      if (s == set_slot) z.u16(static_cast<uint16_t>(ref)).u16(0);
      else z.u32(0xFFFFFFFF);
    }
  };
  entry(0, 0x01020304, -1, 0);
  entry(0, 0x0A0B0C0D, 4, 0);  // update after
  entry(0, 0x11121314, 4, 1);
  entry(1, 0x21222324, 0, 2);  // insert before
  z.text("UA one").text("UA two").text("IB file1");
  return z.b;
}

std::vector<uint8_t> Zsmg() {
  Bytes z;
  z.u32(0x10001).u16(2);
  z.u32(5001).u16(12).u16(0);
  z.u32(5002).u16(13).u16(0);
  return z.b;
}

std::vector<uint8_t> Zsct(uint32_t stamp) {
  const bool second = stamp == 0x10001;
  // The longer entry ends with one more 32-bit value, which moves the texts from 10 + 3 * 16 = 58
  // to 70.
  const uint32_t size = second ? 20 : 16;
  Bytes z;
  z.u32(stamp).u16(3).u32(10 + 3 * size);
  const auto entry = [&](uint16_t file, uint32_t first, uint16_t kind, int16_t name, int16_t text, uint32_t two) {
    z.u16(file).be32(first).u16(kind).u16(static_cast<uint16_t>(name)).u16(0).u16(static_cast<uint16_t>(text)).u16(0);
    if (second) z.u32(two);
  };
  entry(0, 0, 1, 13, 0, 0);
  entry(1, 0x01020304, 2, 12, 1, 0x55667788);
  // Shares text 0 with the first entry; its name of -1 is stored as FFFF 0000.
  entry(1, 0, 1, -1, 0, 0);
  z.text("UNIQUE (Code)").text("FOREIGN KEY (Id)");
  return z.b;
}

std::vector<uint8_t> Zext(uint32_t stamp) { return Bytes().u32(stamp).u32(0x11).u32(0x22).u32(0x33).b; }

Items SqlDescription(uint32_t zstg_stamp) {
  Items items = Description(0x60000);
  items.push_back({"ZSTG", Zstg(zstg_stamp)});
  items.push_back({"ZOTG", Zotg()});
  items.push_back({"ZSMG", Zsmg()});
  items.push_back({"ZOMG", Zsmg()});
  // The two constraint resources take different stamps, so one description covers both entry
  // sizes.
  items.push_back({"ZSCT", Zsct(0x10001)});
  items.push_back({"ZOCT", Zsct(0x10000)});
  items.push_back({"ZEXT", Zext(0x10001)});
  return items;
}

}  // namespace querygolden
