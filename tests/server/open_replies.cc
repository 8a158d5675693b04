/*
 * Turns a built test database into the bytes expected after an open's head, and encodes the
 * request that asks for them. Both depend on the client's protocol version: SizesOf picks the
 * record widths of the answer, UsesOldOpenRequest the path width of the request.
 * ExpectedOpenTables appends header, file records, index records, auxiliary tables, GUID and two
 * trailing blocks, so the order of its steps is the layout itself.
 */
#include "open_replies.h"

#include <string>

#include "wire_codec.h"

namespace zvtest {
namespace {

struct Sizes {
  size_t header, file, index, aux;
  bool guid;
};

// The bounds rise, so a test sees just what the earlier ones let through: 0x10003 fails the first
// and gets 54, 56, 36 and 38. A version that matches none, such as 0x30000, takes the last line.
Sizes SizesOf(uint32_t v) {
  if (v <= 0x10002) return {52, 56, 34, 38, false};
  if (v <= 0x10004) return {54, 56, 36, 38, false};
  if (v <= 0x10008) return {66, 72, 36, 38, false};
  if (v == 0x10009) return {66, 72, 68, 38, false};
  if (v == 0x10010 || v == 0x10020) return {70, 72, 68, 38, false};
  if (v == 0x20000 || v == 0x20001) return {78, 72, 68, 48, true};
  return {78, 38, 68, 48, true};
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

bool UsesOldOpenRequest(uint32_t v) { return (v >= 0x10000 && v <= 0x10009) || v == 0x10010; }

std::vector<uint8_t> OpenRequest(uint32_t v, const std::string& path, uint16_t mode,
                                 bool old_mode_little) {
  const bool old = UsesOldOpenRequest(v);
  std::vector<WireField> f = {Text(path, old ? 256 : 260)};
  if (old && old_mode_little)
    f.push_back(Raw(std::string{static_cast<char>(mode & 0xFF), static_cast<char>(mode >> 8)}));
  else
    f.push_back(U16(mode));
  return EncodeRequest(3, f);
}

std::vector<uint8_t> ExpectedOpenTables(const testdb::Database& db, uint32_t v) {
  const testdb::Description& d = db.description();
  const testdb::Layout& l = db.layout();
  const std::vector<uint8_t>& bytes = db.bytes();
  const Sizes s = SizesOf(v);
  std::vector<uint8_t> out;

  // The header as the engine completes a short one.
  std::vector<uint8_t> header(78, 0);
  // A header longer than 78 bytes would overrun the target here; a shorter one leaves zeros behind
  // it.
  std::copy(bytes.begin(), bytes.begin() + l.header_length, header.begin());
  if (l.header_length <= 52) testdb::Put16(header, 52, 7);
  if (l.header_length <= 54) testdb::Put16(header, 54, static_cast<uint16_t>(d.indexes.size()));
  out.insert(out.end(), header.begin(), header.begin() + static_cast<long>(s.header));

  for (size_t f = 0; f < d.files.size(); ++f) {
    const testdb::File& file = d.files[f];
    std::vector<uint16_t> numbers;
    for (size_t i = 0; i < d.indexes.size(); ++i)
      if (d.indexes[i].file == f) numbers.push_back(static_cast<uint16_t>(i));
    Put16(out, file.record_length);
    // The parts add up to the record size: 2 for the length, 2 for count and filler, 9 * 4 for the
    // long fields, then 16 index numbers. Words give 72, bytes give 56, and the 38-byte form drops
    // both count and numbers.
    if (s.file != 38) {
      out.push_back(static_cast<uint8_t>(numbers.size()));
      out.push_back(0);
    }
    for (size_t k = 0; k < 9; ++k) {
      const testdb::LongField lf = k < file.long_fields.size() ? file.long_fields[k] : testdb::LongField{};
      Put16(out, lf.max_length);
      Put16(out, lf.offset);
    }
    if (s.file == 38) continue;
    for (size_t k = 0; k < 16; ++k) {
      const uint16_t n = k < numbers.size() ? numbers[k] : 0;
      if (s.file == 72) Put16(out, n);
      else out.push_back(static_cast<uint8_t>(n));
    }
  }

  for (const testdb::Index& index : d.indexes) {
    std::vector<uint8_t> e;
    e.push_back(index.file);
    // Sent less one, so an index needs at least one segment; an empty list would go out as 255.
    e.push_back(static_cast<uint8_t>(index.segments.size() - 1));
    if (s.index != 34) Put16(e, d.version >= 0x30001 ? index.flags : 0);
    for (size_t k = 0; k < 16; ++k) {
      const testdb::Segment seg = k < index.segments.size() ? index.segments[k] : testdb::Segment{};
      Put16(e, seg.offset);
      e.push_back(seg.length);
      e.push_back(seg.type);
    }
    // Sixteen segments make 2 + 2 + 64 = 68 bytes. A cut to 36, or to 34 without the flags word,
    // keeps the first eight.
    e.resize(s.index);
    out.insert(out.end(), e.begin(), e.end());
  }

  size_t defs = 0;
  for (const auto& fields : d.aux) defs += fields.size();
  if (d.version >= 0x30002 && defs > 0) {
    out.insert(out.end(), bytes.begin() + l.aux_index, bytes.begin() + l.aux_index + 4 * d.files.size());
    for (size_t i = 0; i < defs; ++i) {
      std::vector<uint8_t> def(48, 0);
      const auto at = bytes.begin() + l.aux_def + static_cast<long>(i * l.aux_def_size);
      std::copy(at, at + l.aux_def_size, def.begin());
      out.insert(out.end(), def.begin(), def.begin() + static_cast<long>(s.aux));
    }
  }
  if (s.guid) {
    // Databases below 0x60000 still send 16 zero bytes, which keeps the later blocks in place.
    for (size_t i = 0; i < 16; ++i) out.push_back(d.version >= 0x60000 ? d.guid[i] : 0);
  }
  if (l.site != 0) {
    out.insert(out.end(), bytes.begin() + l.site, bytes.begin() + l.site + 8704);
    out.insert(out.end(), bytes.begin() + l.subscription, bytes.begin() + l.subscription + 2040);
  }
  return out;
}

}  // namespace zvtest
