/*
 * Turns the strings and small pointer values callers pass into identifiers, and defines how
 * identifiers compare. FromIntOrAnsi splits off the numbers and leaves text to FromAnsi, which
 * widens it through AnsiToUnit; AnsiName goes back through UnitToAnsi. Case is folded only during
 * comparison, so a stored name keeps its spelling.
 */
#include "platform/resource_id.h"

#include <cstring>

namespace platform {
namespace {

// Code page 1252 images of 0x80 to 0x9F; the five holes keep their C1 code
// points, as the system's converter does.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Letters outside a to z are left alone, so accented letters that differ in case stay different
// names.
char16_t UpperAscii(char16_t u) { return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 0x20) : u; }

}  // namespace

char16_t AnsiToUnit(uint8_t c) {
  return (c >= 0x80 && c < 0xA0) ? kAnsiHigh[c - 0x80] : static_cast<char16_t>(c);
}

// Units 0x80 to 0x9F must go through the table: 0x81 is one of its holes and maps to itself, while
// 0x80 is not in it and becomes '?'.
uint8_t UnitToAnsi(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<uint8_t>(u);
  for (int i = 0; i < 32; ++i) {
    if (kAnsiHigh[i] == u) return static_cast<uint8_t>(0x80 + i);
  }
  return '?';
}

ResId ResId::Number(uint16_t n) {
  ResId id;
  id.number_ = n;
  return id;
}

ResId ResId::Name(std::u16string units) {
  ResId id;
  id.is_number_ = false;
  id.name_ = std::move(units);
  return id;
}

ResId ResId::FromAnsi(const char* text) {
  if (text == nullptr) return Number(0);  // names nothing
  if (text[0] == '#' && text[1] != '\0') {
    uint32_t n = 0;
    const char* p = text + 1;
    while (*p >= '0' && *p <= '9' && n <= 0xFFFF) n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    // Text that is not wholly a number up to 65535 stays a name: "#12a" stops at the 'a', and
    // "#70000" ends the loop with n too large. Stopping there also keeps n from overflowing.
    if (*p == '\0' && n <= 0xFFFF) return Number(static_cast<uint16_t>(n));
  }
  std::u16string units;
  units.reserve(std::strlen(text));
  for (const char* p = text; *p; ++p) units.push_back(AnsiToUnit(static_cast<uint8_t>(*p)));
  return Name(std::move(units));
}

ResId ResId::FromIntOrAnsi(const char* p) {
  const auto value = reinterpret_cast<uintptr_t>(p);
  // A null pointer falls in this range too and gives number 0.
  if (value < 0x10000) return Number(static_cast<uint16_t>(value));
  return FromAnsi(p);
}

std::string ResId::AnsiName() const {
  std::string out;
  out.reserve(name_.size());
  for (char16_t u : name_) out.push_back(static_cast<char>(UnitToAnsi(u)));
  return out;
}

// Number 0 also comes out as null, so IsNumber is what tells it from a name.
const char* ResId::IntResource() const {
  return is_number_ ? reinterpret_cast<const char*>(static_cast<uintptr_t>(number_)) : nullptr;
}

int CompareResIds(const ResId& a, const ResId& b) {
  if (a.IsNumber() != b.IsNumber()) return a.IsNumber() ? 1 : -1;
  if (a.IsNumber()) return static_cast<int>(a.GetNumber()) - static_cast<int>(b.GetNumber());
  const std::u16string& x = a.GetName();
  const std::u16string& y = b.GetName();
  const size_t n = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t cx = UpperAscii(x[i]);
    const char16_t cy = UpperAscii(y[i]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  // With equal units up to the shorter length, the shorter name sorts first: "ICON" before
  // "icons".
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace platform
