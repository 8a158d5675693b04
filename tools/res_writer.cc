/*
 * Builds the bytes of a resource file in memory and turns command-line text into resource
 * identifiers. Items are sorted, checked for duplicates and size, then appended one by one to a
 * single growing buffer. Each record ends on a 4-byte boundary, so the next one starts aligned.
 * All numbers are stored little-endian.
 */
#include "tools/res_writer.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/byte_order.h"

namespace restool {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  StoreU16LE(b, v);
  out.insert(out.end(), b, b + 2);
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreU32LE(b, v);
  out.insert(out.end(), b, b + 4);
}

// A leading 0xFFFF unit marks a number, so 10 becomes FF FF 0A 00; a name is its 16-bit units and
// a closing zero.
void PutId(std::vector<uint8_t>& out, const platform::ResId& id) {
  if (id.IsNumber()) {
    PutU16(out, 0xFFFF);
    PutU16(out, id.GetNumber());
    return;
  }
  for (char16_t u : id.GetName()) PutU16(out, static_cast<uint16_t>(u));
  PutU16(out, 0);
}

void Pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void PutRecord(std::vector<uint8_t>& out, const platform::ResId& type, const platform::ResId& name,
               uint16_t memory_flags, uint16_t language, const std::vector<uint8_t>& data) {
  // Built apart from out because its length, which varies with the two identifiers, is written
  // ahead of it.
  std::vector<uint8_t> header;
  PutId(header, type);
  PutId(header, name);
  Pad4(header);
  PutU32(header, 0);  // data version
  PutU16(header, memory_flags);
  PutU16(header, language);
  PutU32(header, 0);  // version
  PutU32(header, 0);  // characteristics
  PutU32(out, static_cast<uint32_t>(data.size()));
  // The 8 counts the two size fields themselves: with two numeric identifiers the header holds 24
  // bytes, so 32 is stored.
  PutU32(out, static_cast<uint32_t>(header.size() + 8));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  Pad4(out);
}

}  // namespace

std::vector<uint8_t> BuildResFile(std::vector<ResItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const ResItem& a, const ResItem& b) {
    if (int c = platform::CompareResIds(a.type, b.type)) return c < 0;
    if (int c = platform::CompareResIds(a.name, b.name)) return c < 0;
    return a.language < b.language;
  });
  std::vector<uint8_t> out;
  PutRecord(out, platform::ResId::Number(0), platform::ResId::Number(0), 0, 0, {});
  for (size_t i = 0; i < items.size(); ++i) {
    const ResItem& it = items[i];
    // Sorting has put equal keys side by side, so comparing with the predecessor finds every
    // duplicate.
    if (i > 0 && it.type == items[i - 1].type && it.name == items[i - 1].name &&
        it.language == items[i - 1].language) {
      throw std::invalid_argument("duplicate resource " + it.type.AnsiName() + " " + it.name.AnsiName());
    }
    // The largest size that still fits 32 bits after padding is 0xFFFFFFFC.
    if (it.data.size() > UINT32_MAX - 3) throw std::invalid_argument("resource too large");
    PutRecord(out, it.type, it.name, kDefaultMemoryFlags, it.language, it.data);
  }
  return out;
}

std::optional<platform::ResId> ParseResIdArg(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Five digits give at most 99999, so n cannot overflow.
    if (text.size() > 5) return std::nullopt;
    uint32_t n = 0;
    for (char c : text) n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n == 0 || n > 0xFFFF) return std::nullopt;
    return platform::ResId::Number(static_cast<uint16_t>(n));
  }
  std::u16string units;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Spaces and control characters are refused too; "12a" passes and becomes the name "12A".
    if (b < 0x21 || b > 0x7E) return std::nullopt;
    units.push_back(static_cast<char16_t>(b >= 'a' && b <= 'z' ? b - 0x20 : b));
  }
  return platform::ResId::Name(std::move(units));
}

}  // namespace restool
