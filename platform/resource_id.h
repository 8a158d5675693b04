// Identifiers of resources: a type or a name is either a 16-bit number or a
// string of UTF-16 units, as modules store them. One comparison defines both
// lookup (names match without regard to ASCII case) and the enumeration order
// of every module kind: named identifiers first, sorted, then numbers
// ascending.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class ResId {
 public:
  ResId() = default;
  static ResId Number(uint16_t n);
  static ResId Name(std::u16string units);
  // A host (ANSI, code page 1252) name; "#123" stands for the number 123, as
  // the system's find functions read it.
  static ResId FromAnsi(const char* text);
  // The system's integer-resource form: a pointer whose value is below
  // 0x10000 carries a number; anything else is an ANSI name.
  static ResId FromIntOrAnsi(const char* p);

  bool IsNumber() const { return is_number_; }
  uint16_t GetNumber() const { return number_; }
  const std::u16string& GetName() const { return name_; }
  // The name in ANSI; a unit without an image there becomes '?'.
  std::string AnsiName() const;
  // The integer-resource form of a number (a pointer-sized value below
  // 0x10000); null for a name.
  const char* IntResource() const;

 private:
  bool is_number_ = true;
  uint16_t number_ = 0;
  std::u16string name_;
};

// <0, 0, >0 in the enumeration order; 0 also means "the same identifier".
int CompareResIds(const ResId& a, const ResId& b);
inline bool operator==(const ResId& a, const ResId& b) { return CompareResIds(a, b) == 0; }

// ANSI (code page 1252) and UTF-16 units, one for one.
char16_t AnsiToUnit(uint8_t c);
// '?' when the unit has no ANSI image.
uint8_t UnitToAnsi(char16_t u);

}  // namespace platform
