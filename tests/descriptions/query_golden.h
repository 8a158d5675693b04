// Description resources for the query functions, written out by hand byte
// by byte (not by the builder) for versions 0x30000 (byte references,
// 16-bit head), 0x30003 (string ordinals, index names), 0x40000 (32-bit
// head, tables placed out of head order) and 0x60000 (stamped). Every
// version describes the same things:
//   base "Shop;SHP" of type 11 22 33 44;
//   files 100 (Customers;CUST: Code;CD long, Name text 20, Caf<82>;CAF three
//   shorts) and 101 (Orders: Id, Amount;AMT double); vrac 200 (Settings;SET:
//   Mode); indexes 300 ByCode;BC (file 0), 301 ByName (file 0), 302 (file 1,
//   counter); field numbers 10 to 15 for the six fields.
// The SQL text resources are for a version 0x60000 description.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace querygolden {

using Items = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

inline constexpr uint16_t kId = 9;
inline constexpr uint32_t kVersions[] = {0x30000, 0x30003, 0x40000, 0x60000};

// Little-endian bytes, appended.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v);
  Bytes& u16(uint16_t v);
  Bytes& u32(uint32_t v);
  Bytes& be32(uint32_t v);
  Bytes& text(const std::string& s);  // with its zero
  Bytes& zeros(size_t n);
  Bytes& add(const std::vector<uint8_t>& more);
  size_t size() const { return b.size(); }
};

std::vector<uint8_t> Zorv(uint32_t version);
std::vector<uint8_t> Ztds(uint32_t version);
std::vector<uint8_t> Zstr(uint32_t version);
// 0x60000 maps carry `stamp` (0x10000: read as the old form, no count).
std::vector<uint8_t> Ztid(uint32_t version, uint32_t stamp = 0x10001);
Items Description(uint32_t version);

// SQL texts of version 0x60000 with "ZSTG" in the stamped form (0x10001),
// the plain form under the old stamp (0x10000), or a stamp that fits no
// form (0x20000). The strings of "ZSTR" used by messages and constraints:
// 12 "Caf<82> inconnu" and 13 "PK_CUST".
std::vector<uint8_t> Zstg(uint32_t stamp);
// File 0: three entries whose update-after slots are empty, set, set; file
// 1: one entry whose delete-before slot holds -1 and whose insert-before
// text is 2.
std::vector<uint8_t> Zotg();
// Two messages: 5001 (string 12), 5002 (string 13).
std::vector<uint8_t> Zsmg();
// Constraints with 16-byte (0x10000) or 20-byte (0x10001) entries: unique
// of file 0 named 13, foreign of file 1 with values, a unique with a
// negative name.
std::vector<uint8_t> Zsct(uint32_t stamp);
// Flags 0x11, 0x22, 0x33 of field ordinals 0 to 2.
std::vector<uint8_t> Zext(uint32_t stamp);
Items SqlDescription(uint32_t zstg_stamp = 0x10001);

}  // namespace querygolden
