// The element conversions of description fields, auxiliary fields and key
// segments, planned before they run: a plan is the list of primitive steps a
// layout calls for, checked against the buffer before any byte changes. Get
// runs the steps in order (stored to host form); Set runs the inverse of
// each in reverse order, so that Set undoes Get exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace ZorvikDesc {

// The two settings of the engine object that steer every conversion.
struct ConversionSettings {
  int16_t platform_code = 1;   // 3: the database is stored in host form
  int16_t interface_kind = 2;  // 1 to 4; any other converts no text or date
  bool HostForm() const;
  bool TextKind() const { return interface_kind >= 1 && interface_kind <= 4; }
};

enum class Op : uint8_t {
  kSwap16,
  kSwap32,
  kSwap64,
  kTime,
  kDate,        // packed date <-> day number, with the swap
  kDateNative,  // the same without it
  kChar,        // one character, ANSI tables
  kCharOem,     // one character, OEM tables
  kCharAnsiOem, // host ANSI <-> host OEM
  kPStr,        // length-prefixed text translated in place
  kPStrOem,
  kPStrToC,     // length-prefixed <-> C string, translating
  kPStrToCOem,
  kCStrToP,     // C <-> length-prefixed, translating
  kCStrToPOem,
  kCStrToPRaw,  // C <-> length-prefixed, no translation
  kCStr,        // C string translated in place
  kCStrOem,
  kAnsiToOemCStr,
  kAnsiCStrToOemPStr,
  kScramble,    // the stored text of type 17; its own inverse
  kVariant,     // type 16: a double or text after a kind byte
  kVariantOem,
  kVariantAnsiOem,
};

struct Step {
  uint32_t at = 0;    // byte offset in the buffer
  uint16_t max = 0;   // characters of a string; bytes of a scrambled or variant element
  Op op = Op::kSwap16;
};

using Plan = std::vector<Step>;

void ApplyGet(const Plan& plan, uint8_t* buffer);
void ApplySet(const Plan& plan, uint8_t* buffer);
// Get or Set; the status of the conversion operations (0).
int16_t ApplyPlan(const Plan& plan, uint8_t* buffer, bool get);

// The planners below raise `refuse` when the bytes available cannot hold
// what the type converts (a 16-bit field of one byte, say).

// One element of a description field of `type`, `length` bytes at `at`.
void PlanFieldElement(Plan& plan, const ConversionSettings& cfg, int16_t type, uint32_t at, uint32_t length,
                      short refuse);

// One auxiliary field.
void PlanAuxField(Plan& plan, const ConversionSettings& cfg, int16_t type, uint32_t at, uint32_t length,
                  short refuse);

// One key segment of `type` and `length` bytes at `at`. A string segment
// converts at most `text_max` characters within `text_room` bytes from `at`
// (in a key: length - 1 and length; in a record: the field's).
void PlanKeySegment(Plan& plan, const ConversionSettings& cfg, uint8_t type, uint32_t at, uint32_t length,
                    uint32_t text_max, uint32_t text_room, short refuse);

// Whether a key type is converted as a string.
bool IsStringKeyType(uint8_t type);

}  // namespace ZorvikDesc
