/*
 * Turns the layout of fields and keys into lists of byte-level steps and runs those lists over a
 * buffer in either direction. A planner looks up the form of a type, checks the length and picks
 * steps by two settings: whether the base is already in host form, and the interface kind, which
 * selects ANSI or OEM and C strings or length-prefixed text. ApplyGet and ApplySet hand each step
 * to RunStep, which calls the conversion or its inverse. Planning never reads the buffer, so
 * whatever depends on the bytes themselves is decided when the step runs.
 */
#include "descriptions/element_ops.h"

#include <cstring>

#include "engine/field_types.h"
#include "engine/key_compare.h"
#include "engine/key_types.h"
#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/failinfo.h"
#include "foundation/sdate.h"
#include "platform/charset.h"

namespace ZorvikDesc {
namespace {

// Type 17 text is kept scrambled in the stored form by XOR with one byte, so
// one routine serves both directions; a base stored in host form keeps it
// plain.
constexpr uint8_t kScrambleStored = 0xA5;

// Longest text of a type 10 element held behind a one-byte length.
constexpr uint32_t kShortTextLimit = 256;
// A type 16 element: byte 1 gives the kind of its value at +2.
constexpr uint32_t kVariantKind = 1;
constexpr uint32_t kVariantValue = 2;
constexpr uint8_t kVariantDouble = 0;
constexpr uint8_t kVariantText = 1;

char* Chars(uint8_t* p) { return reinterpret_cast<char*>(p); }

// Steps that move a string one place (length byte <-> terminating zero)
// touch max + 1 bytes; the others max.
bool Shifts(Op op) {
  switch (op) {
    case Op::kPStr:
    case Op::kPStrOem:
    case Op::kPStrToC:
    case Op::kPStrToCOem:
    case Op::kCStrToP:
    case Op::kCStrToPOem:
    case Op::kCStrToPRaw:
    case Op::kAnsiCStrToOemPStr: return true;
    default: return false;
  }
}

// A step holds its count in 16 bits, so a length of 70000 is held at 65535 instead of wrapping to
// 4464.
uint16_t Clamp16(uint32_t v) { return static_cast<uint16_t>(v < 0xFFFF ? v : 0xFFFF); }

void AddString(Plan& plan, Op op, uint32_t at, uint32_t max, uint32_t room) {
  if (room == 0) return;
  // The step must stay within `room` bytes. With max 255 and room 20, a shifting step gets 19
  // characters, since it also touches the byte of the length or zero; a step in place gets 20.
  const uint32_t fit = Shifts(op) ? room - 1 : room;
  plan.push_back({at, Clamp16(max < fit ? max : fit), op});
}

void Need(uint32_t size, uint32_t length, short refuse) {
  if (size > length) Raise(refuse);
}

void AddFixed(Plan& plan, const ConversionSettings& cfg, Op op, uint32_t size, uint32_t at, uint32_t length,
              short refuse) {
  // The size is checked in host form too, where no step follows, so a layout that is too short is
  // refused whatever the platform code.
  Need(size, length, refuse);
  if (!cfg.HostForm()) plan.push_back({at, 0, op});
}

// Kind 2 keeps packed dates (swapped only); the others turn them into day
// numbers.
void AddDate(Plan& plan, const ConversionSettings& cfg, uint32_t at, uint32_t length, short refuse) {
  Need(2, length, refuse);
  if (cfg.interface_kind == 2) {
    if (!cfg.HostForm()) plan.push_back({at, 0, Op::kSwap16});
  } else if (cfg.TextKind()) {
    // A kind outside 1 to 4 gets no step at all, so its dates are not even swapped.
    plan.push_back({at, 0, cfg.HostForm() ? Op::kDateNative : Op::kDate});
  }
}

void AddChar(Plan& plan, const ConversionSettings& cfg, uint32_t at, uint32_t length, short refuse) {
  Need(1, length, refuse);
  if (!cfg.TextKind()) return;
  const bool oem = cfg.interface_kind >= 3;
  // Host form with kind 1 or 2 needs no step, because the character is already in the host's ANSI
  // set.
  if (!cfg.HostForm()) plan.push_back({at, 0, oem ? Op::kCharOem : Op::kChar});
  else if (oem) plan.push_back({at, 0, Op::kCharAnsiOem});
}

// Length-prefixed text in the stored form: the string field types, and the
// string key types.
void AddPString(Plan& plan, const ConversionSettings& cfg, uint32_t at, uint32_t max, uint32_t room) {
  const bool host = cfg.HostForm();
  // Kinds 1 and 3 end with length-prefixed text, kinds 2 and 4 with a C string. In host form the
  // text starts as a C string, so kind 2 has nothing to do there and kind 4 only translates.
  switch (cfg.interface_kind) {
    case 1: AddString(plan, host ? Op::kCStrToPRaw : Op::kPStr, at, max, room); break;
    case 2: if (!host) AddString(plan, Op::kPStrToC, at, max, room); break;
    case 3: AddString(plan, host ? Op::kAnsiCStrToOemPStr : Op::kPStrOem, at, max, room); break;
    case 4: AddString(plan, host ? Op::kAnsiToOemCStr : Op::kPStrToCOem, at, max, room); break;
    default: break;
  }
}

// C strings and paths: C strings in both forms, except where the kind asks
// for length-prefixed text.
void AddCString(Plan& plan, const ConversionSettings& cfg, ZorvikCore::FieldForm form, uint32_t at, uint32_t max,
                uint32_t room) {
  const bool host = cfg.HostForm();
  switch (cfg.interface_kind) {
    case 1:
      // Under kind 1 a path becomes length-prefixed while an ordinary C string keeps its form; the
      // other kinds treat the two alike.
      if (form == ZorvikCore::FieldForm::kPath) AddString(plan, host ? Op::kCStrToPRaw : Op::kCStrToP, at, max, room);
      else if (!host) AddString(plan, Op::kCStr, at, max, room);
      break;
    case 2: if (!host) AddString(plan, Op::kCStr, at, max, room); break;
    case 3: AddString(plan, host ? Op::kAnsiCStrToOemPStr : Op::kCStrToPOem, at, max, room); break;
    case 4: AddString(plan, host ? Op::kAnsiToOemCStr : Op::kCStrOem, at, max, room); break;
    default: break;
  }
}

// Text above 256 bytes: a 16-bit length, then a C string.
void AddLongText(Plan& plan, const ConversionSettings& cfg, uint32_t at, uint32_t length) {
  if (!cfg.TextKind()) return;
  const bool host = cfg.HostForm();
  // The caller comes here only above 256 bytes, so the subtraction cannot wrap. An element of 300
  // bytes at 10 has its length swapped at 10 and its text planned at 12 with room for 298 bytes.
  const uint32_t text = at + 2, max = length - 2, room = length - 2;
  if (!host) plan.push_back({at, 0, Op::kSwap16});
  switch (cfg.interface_kind) {
    case 1: AddString(plan, host ? Op::kCStrToPRaw : Op::kCStr, text, max, room); break;
    case 2: if (!host) AddString(plan, Op::kCStr, text, max, room); break;
    default: AddString(plan, host ? Op::kAnsiToOemCStr : Op::kCStrOem, text, max, room); break;
  }
}

void AddVariant(Plan& plan, const ConversionSettings& cfg, uint32_t at, uint32_t length, short refuse) {
  Need(kVariantValue, length, refuse);
  if (!cfg.TextKind()) return;
  const bool oem = cfg.interface_kind >= 3;
  // The plan knows the layout but not the kind byte, so the step carries the whole element length
  // and VariantStep picks the conversion when it sees the data.
  if (!cfg.HostForm()) plan.push_back({at, Clamp16(length), oem ? Op::kVariantOem : Op::kVariant});
  else if (oem) plan.push_back({at, Clamp16(length), Op::kVariantAnsiOem});
}

void Scramble(uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) p[i] ^= kScrambleStored;
}

// Host ANSI <-> OEM on a C string of at most `max` characters; the system's
// own conversions run to the zero, which a record field need not hold.
void AnsiToOemBounded(uint8_t* p, uint32_t max) { platform::AnsiToOemBuffer(Chars(p), strnlen(Chars(p), max)); }
void OemToAnsiBounded(uint8_t* p, uint32_t max) { platform::OemToAnsiBuffer(Chars(p), strnlen(Chars(p), max)); }

// The characters that CvtCStrP moves behind the length byte.
uint32_t PStrLimit(uint32_t max) { return max < 255 ? max : 255; }

void VariantStep(uint8_t* e, uint32_t length, Op op, bool get) {
  const uint8_t kind = e[kVariantKind];
  // The double needs 8 bytes after the two-byte head, so an element shorter than 10 is left alone.
  // The swap is its own inverse and serves Set as well; the host-form step skips it because the
  // value is already in host order.
  if (kind == kVariantDouble && op != Op::kVariantAnsiOem && length >= kVariantValue + 8) {
    CvtGetDouble(e + kVariantValue);
  } else if (kind == kVariantText) {
    // Every byte up to the end of the element is converted, with no stop at a zero. The kind byte
    // itself stays as it is, so Set takes the same branch as Get did.
    for (uint32_t i = kVariantValue; i < length; ++i) {
      char* c = Chars(e + i);
      switch (op) {
        case Op::kVariant: get ? CvtGetChar(c) : CvtSetChar(c); break;
        case Op::kVariantOem: get ? CvtGetCharOem(c) : CvtSetCharOem(c); break;
        default: get ? CvtAnsiToOemChar(c) : CvtOemToAnsiChar(c); break;
      }
    }
  }
}

void RunStep(const Step& s, uint8_t* buffer, bool get) {
  uint8_t* p = buffer + s.at;
  char* c = Chars(p);
  switch (s.op) {
    // The fixed-width steps call the Get routine in both directions, which is right only while
    // each is its own inverse, as a byte swap is.
    case Op::kSwap16: CvtGetShort(p); break;
    case Op::kSwap32: CvtGetLong(p); break;
    case Op::kSwap64: CvtGetDouble(p); break;
    case Op::kTime: CvtGetTime(p); break;
    case Op::kDate: get ? CvtGetDate(p) : CvtSetDate(p); break;
    case Op::kDateNative: get ? CvtGetDateNative(p) : CvtSetDateNative(p); break;
    case Op::kChar: get ? CvtGetChar(c) : CvtSetChar(c); break;
    case Op::kCharOem: get ? CvtGetCharOem(c) : CvtSetCharOem(c); break;
    case Op::kCharAnsiOem: get ? CvtAnsiToOemChar(c) : CvtOemToAnsiChar(c); break;
    case Op::kPStr: get ? CvtGetPStr(c, s.max) : CvtSetPStr(c, s.max); break;
    case Op::kPStrOem: get ? CvtGetPStrOem(c, s.max) : CvtSetPStrOem(c, s.max); break;
    // Where the form changes, the inverse is named by the form it starts from: CvtGetPStrC is
    // undone by CvtSetCStrP, and CvtGetCStrP by CvtSetPStrC.
    case Op::kPStrToC: get ? CvtGetPStrC(c, s.max) : CvtSetCStrP(c, s.max); break;
    case Op::kPStrToCOem: get ? CvtGetPStrCOem(c, s.max) : CvtSetCStrPOem(c, s.max); break;
    case Op::kCStrToP: get ? CvtGetCStrP(c, s.max) : CvtSetPStrC(c, s.max); break;
    case Op::kCStrToPOem: get ? CvtGetCStrPOem(c, s.max) : CvtSetPStrCOem(c, s.max); break;
    case Op::kCStrToPRaw: get ? CvtCStrP(c, s.max) : CvtPStrC(c, s.max); break;
    case Op::kCStr: get ? CvtGetCStr(c, s.max) : CvtSetCStr(c, s.max); break;
    case Op::kCStrOem: get ? CvtGetCStrOem(c, s.max) : CvtSetCStrOem(c, s.max); break;
    case Op::kAnsiToOemCStr: get ? AnsiToOemBounded(p, s.max) : OemToAnsiBounded(p, s.max); break;
    case Op::kAnsiCStrToOemPStr:
      // Translation looks for the terminating zero, so it must run while the text is a C string:
      // before the move on Get, after the move back on Set. With max 300 only 255 characters are
      // translated, as no more than that go behind the length byte.
      if (get) {
        AnsiToOemBounded(p, PStrLimit(s.max));
        CvtCStrP(c, s.max);
      } else {
        CvtPStrC(c, s.max);
        OemToAnsiBounded(p, PStrLimit(s.max));
      }
      break;
    case Op::kScramble: Scramble(p, s.max); break;
    case Op::kVariant:
    case Op::kVariantOem:
    case Op::kVariantAnsiOem: VariantStep(p, s.max, s.op, get); break;
  }
}

}  // namespace

bool ConversionSettings::HostForm() const { return platform_code == ZorvikCore::kPlatformHost; }

void ApplyGet(const Plan& plan, uint8_t* buffer) {
  for (const Step& s : plan) RunStep(s, buffer, true);
}

void ApplySet(const Plan& plan, uint8_t* buffer) {
  // Steps may overlap on the same bytes, so the last one applied by Get has to be the first one
  // undone.
  for (auto s = plan.rbegin(); s != plan.rend(); ++s) RunStep(*s, buffer, false);
}

int16_t ApplyPlan(const Plan& plan, uint8_t* buffer, bool get) {
  get ? ApplyGet(plan, buffer) : ApplySet(plan, buffer);
  return 0;
}

void PlanFieldElement(Plan& plan, const ConversionSettings& cfg, int16_t type, uint32_t at, uint32_t length,
                      short refuse) {
  using ZorvikCore::FieldForm;
  const ZorvikCore::FieldTypeInfo& info = ZorvikCore::FieldTypeOf(type);
  switch (info.form) {
    case FieldForm::kInt16: AddFixed(plan, cfg, Op::kSwap16, info.bytes, at, length, refuse); break;
    case FieldForm::kInt32: AddFixed(plan, cfg, Op::kSwap32, info.bytes, at, length, refuse); break;
    case FieldForm::kDouble: AddFixed(plan, cfg, Op::kSwap64, info.bytes, at, length, refuse); break;
    case FieldForm::kTime: AddFixed(plan, cfg, Op::kTime, info.bytes, at, length, refuse); break;
    case FieldForm::kDate: AddDate(plan, cfg, at, length, refuse); break;
    case FieldForm::kChar: AddChar(plan, cfg, at, length, refuse); break;
    case FieldForm::kScrambled:
      Need(1, length, refuse);
      // The scrambled bytes include the length byte, so this step must come before the string step
      // that reads it. Set runs backwards and therefore restores the length-prefixed form first
      // and scrambles last. Unlike the string step, it does not depend on the interface kind.
      if (!cfg.HostForm()) plan.push_back({at, Clamp16(length - 1), Op::kScramble});
      if (cfg.TextKind()) AddPString(plan, cfg, at, length - 1, length);
      break;
    case FieldForm::kText:
      // A text of exactly 256 bytes still takes the short form: one length byte and up to 255
      // characters, the most that byte can count. At 257 the 16-bit length applies.
      if (length > kShortTextLimit) {
        AddLongText(plan, cfg, at, length);
        break;
      }
      [[fallthrough]];
    case FieldForm::kPString:
      Need(1, length, refuse);
      if (cfg.TextKind()) AddPString(plan, cfg, at, length - 1, length);
      break;
    case FieldForm::kCString:
    case FieldForm::kPath:
      // Refusing an empty element here also keeps length - 1 below from wrapping around to a huge
      // count.
      Need(1, length, refuse);
      if (cfg.TextKind()) AddCString(plan, cfg, info.form, at, length - 1, length);
      break;
    case FieldForm::kVariant: AddVariant(plan, cfg, at, length, refuse); break;
    case FieldForm::kBytes:
    case FieldForm::kAuxCString:
    case FieldForm::kNone: break;  // a field of a description converts none of these
  }
}

void PlanAuxField(Plan& plan, const ConversionSettings& cfg, int16_t type, uint32_t at, uint32_t length,
                  short refuse) {
  using ZorvikCore::FieldForm;
  // Only the forms that auxiliary fields treat differently are named here; numbers, times, dates,
  // characters, and length-prefixed or scrambled strings fall to the default and follow the rules
  // of description fields.
  switch (ZorvikCore::FieldTypeOf(type).form) {
    case FieldForm::kCString:
    case FieldForm::kAuxCString: {
      Need(1, length, refuse);
      const bool host = cfg.HostForm();
      switch (cfg.interface_kind) {
        // Kinds 1 and 2 both keep the C string, so in host form there is nothing to convert.
        case 1: case 2: if (!host) AddString(plan, Op::kCStr, at, length - 1, length); break;
        case 3: AddString(plan, host ? Op::kAnsiCStrToOemPStr : Op::kCStrOem, at, length - 1, length); break;
        case 4: AddString(plan, host ? Op::kAnsiToOemCStr : Op::kCStrOem, at, length - 1, length); break;
        default: break;
      }
      break;
    }
    // Auxiliary fields keep these as they are.
    case FieldForm::kBytes:
    case FieldForm::kText:
    case FieldForm::kNone:
    case FieldForm::kVariant:
    case FieldForm::kPath: break;
    default: PlanFieldElement(plan, cfg, type, at, length, refuse); break;
  }
}

bool IsStringKeyType(uint8_t type) { return ZorvikCore::KeyTypeOf(type).conversion == ZorvikCore::KeyConversion::kString; }

void PlanKeySegment(Plan& plan, const ConversionSettings& cfg, uint8_t type, uint32_t at, uint32_t length,
                    uint32_t text_max, uint32_t text_room, short refuse) {
  using ZorvikCore::KeyConversion;
  const ZorvikCore::KeyTypeInfo& info = ZorvikCore::KeyTypeOf(type);
  switch (info.conversion) {
    case KeyConversion::kSwap16: AddFixed(plan, cfg, Op::kSwap16, info.width, at, length, refuse); break;
    case KeyConversion::kSwap32: AddFixed(plan, cfg, Op::kSwap32, info.width, at, length, refuse); break;
    case KeyConversion::kSwap64: AddFixed(plan, cfg, Op::kSwap64, info.width, at, length, refuse); break;
    case KeyConversion::kTime: AddFixed(plan, cfg, Op::kTime, info.width, at, length, refuse); break;
    case KeyConversion::kDate: AddDate(plan, cfg, at, length, refuse); break;
    case KeyConversion::kChars:
      // Each character gets its own step: a segment of 3 bytes at 8 plans steps at 8, 9 and 10,
      // and an empty segment plans none.
      for (uint32_t i = 0; i < length; ++i) AddChar(plan, cfg, at + i, 1, refuse);
      break;
    // The segment's own length is not used, because moving the length byte shifts the whole text.
    // A 5-byte segment on a 20-byte field in a record arrives with text_max 19 and text_room 20,
    // and all 19 characters are converted. No room means no step, not a refusal.
    case KeyConversion::kString: AddPString(plan, cfg, at, text_max, text_room); break;
    case KeyConversion::kNone: break;  // compared as bytes, or not at all
  }
}

}  // namespace ZorvikDesc
