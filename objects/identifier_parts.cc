/*
 * Turns the parts of an external identifier into text and back. FindPart adds up segment lengths
 * to locate a part and returns its type, which PrintPart and ParsePart take together with the
 * part's bytes. Both go through FormOf and WidthOf, so a key type has the same form and minimum
 * size in either direction. Nothing is kept between calls, and values are parsed into locals
 * first, so a refused text leaves the part as it was.
 */
#include "objects/identifier_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/key_types.h"
#include "platform/guid.h"

namespace {

using namespace ZorvikCore;

// How a key segment type prints.
enum class PartForm { kNone, kText, kInt16, kUInt16, kInt32, kDate16, kDate32, kTime, kChars };

// The Desc types share the form of their plain ones. A type not listed becomes kNone, so a new key
// type has no text until it is added here.
PartForm FormOf(uint8_t type) {
  switch (type) {
    case kKeyText:
    case kKeyTextShortFirst:
    case kKeyTextLongFirst:
    case kKeyTextDesc:
    case kKeyTextShortFirstDesc:
    case kKeyTextLongFirstDesc:
      return PartForm::kText;
    case kKeyInt16:
    case kKeyInt16Desc:
      return PartForm::kInt16;
    case kKeyUInt16:
    case kKeyUInt16Desc:
      return PartForm::kUInt16;
    case kKeyInt32:
    case kKeyInt32Desc:
    case kKeyUInt32:
    case kKeyUInt32Desc:
      return PartForm::kInt32;
    case kKeyDate:
    case kKeyDateDesc:
      return PartForm::kDate16;
    case kKeyInt32Wide:
    case kKeyInt32WideDesc:
      return PartForm::kDate32;
    case kKeyDateTime:
    case kKeyDateTimeDesc:
      return PartForm::kTime;
    case kKeyChars:
    case kKeyCharsDesc:
      return PartForm::kChars;
    default:
      return PartForm::kNone;
  }
}

// The bytes a value of the form takes at the start of its part; 0 for the
// forms that take the whole part.
size_t WidthOf(PartForm form) {
  switch (form) {
    case PartForm::kInt16:
    case PartForm::kUInt16:
    case PartForm::kDate16:
      return 2;
    case PartForm::kInt32:
    case PartForm::kDate32:
      return 4;
    case PartForm::kTime:
      return 6;
    // Text and chars report 0, so the size checks in PrintPart and ParsePart let them through at
    // any length, even for an empty part.
    default:
      return 0;
  }
}

// 16-bit dates: day bits 0-4, month bits 5-8, year - 1900 from bit 9;
// 32-bit dates: day bits 0-7, month bits 8-15, year - 1900 from bit 16.
struct DateLayout {
  // month_shift is also the number of day bits, and year_shift - month_shift the number of month
  // bits; PrintDate builds its masks from them. The maxima must match those masks, or ParseDate
  // would let one field run into the next.
  int month_shift;
  int year_shift;
  uint32_t day_max;
  uint32_t month_max;
  uint32_t offset_max;
};
// 5, 4 and 7 bits give the maxima 31, 15 and 127, so years run from 1900 to 2027. 2024-03-15 packs
// as 124 << 9 | 3 << 5 | 15 = 63599.
constexpr DateLayout kDate16{5, 9, 31, 15, 127};
constexpr DateLayout kDate32{8, 16, 255, 255, 65535};
constexpr int kYearBase = 1900;

// Digits only, at least one; false past `max` or for anything else.
bool ParseDigits(const char*& p, uint64_t max, uint64_t& out) {
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit, so the value is within max before the next multiplication and
    // cannot wrap for the limits used here. With max 31, "32" goes 3, then 32, and fails with out
    // untouched.
    if (value > max) return false;
  }
  out = value;
  return true;
}

// The whole text as a decimal number in [min, max]; a minus sign only where
// min is negative.
bool ParseDecimal(const char* text, int64_t min, int64_t max, int64_t& out) {
  const char* p = text;
  bool negative = false;
  if (*p == '-' && min < 0) {
    negative = true;
    ++p;
  }
  uint64_t magnitude = 0;
  // The negative side reaches one further: for int16_t "-32768" passes against 32768, while
  // "32768" fails against 32767.
  const uint64_t limit = negative ? static_cast<uint64_t>(-min) : static_cast<uint64_t>(max);
  if (!ParseDigits(p, limit, magnitude) || *p != '\0') return false;
  out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

void PrintDate(uint32_t value, const DateLayout& layout, char* text) {
  if (value == 0) {
    text[0] = '\0';
    return;
  }
  // 63599 in the 16-bit layout gives 63599 & 31 = 15, then 1987 & 15 = 3, then 124 + 1900 = 2024.
  const uint32_t day = value & ((1u << layout.month_shift) - 1);
  const uint32_t month = (value >> layout.month_shift) & ((1u << (layout.year_shift - layout.month_shift)) - 1);
  const uint32_t year = (value >> layout.year_shift) + kYearBase;
  std::snprintf(text, kPartTextSize, "%04u-%02u-%02u", year, month, day);
}

// "year-month-day" in digits, each field within the layout's bits; the
// empty text is 0.
bool ParseDate(const char* text, const DateLayout& layout, uint32_t& out) {
  if (*text == '\0') {
    out = 0;
    return true;
  }
  const char* p = text;
  uint64_t year = 0, month = 0, day = 0;
  // The limits guard the bits and not the calendar, so 2023-02-31 is taken.
  if (!ParseDigits(p, kYearBase + layout.offset_max, year) || *p++ != '-') return false;
  if (!ParseDigits(p, layout.month_max, month) || *p++ != '-') return false;
  if (!ParseDigits(p, layout.day_max, day) || *p != '\0') return false;
  // Must come before the subtraction below, which would wrap for an unsigned year under 1900.
  if (year < kYearBase) return false;
  out = static_cast<uint32_t>(day | month << layout.month_shift | (year - kYearBase) << layout.year_shift);
  return true;
}

// Exactly six digits: the third value, the second, the first.
bool ParseTime(const char* text, uint16_t values[3]) {
  if (std::strlen(text) != 6) return false;
  for (int i = 0; i < 6; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // "123456" gives values[2] = 12, values[1] = 34 and values[0] = 56, the order PrintPart reads
  // back. Only digits are required, so 99 passes in each pair.
  for (int i = 0; i < 3; ++i)
    values[2 - i] = static_cast<uint16_t>((text[2 * i] - '0') * 10 + (text[2 * i + 1] - '0'));
  return true;
}

// Copies instead of casting the pointer, as a part can start at an odd offset, such as 3 after a
// three-byte segment. The caller must have checked the size against WidthOf.
template <class T>
T Load(std::span<const uint8_t> part) {
  T value;
  std::memcpy(&value, part.data(), sizeof value);
  return value;
}

template <class T>
void Store(std::span<uint8_t> part, T value) {
  std::memcpy(part.data(), &value, sizeof value);
}

}  // namespace

std::optional<PartSpan> FindPart(std::span<const IdentifierSegment> segments, int n) {
  if (n < 0 || static_cast<size_t>(n) >= segments.size()) return std::nullopt;
  size_t offset = 0;
  for (int i = 0; i < n; ++i) offset += segments[i].length;
  const size_t length = segments[n].length;
  // With lengths 4, 20 and 10, part 1 ends at 24 and is found, while part 2 would end at 34, past
  // the 32 bytes.
  if (offset + length > kIdentifierSize) return std::nullopt;
  return PartSpan{offset, length, segments[n].type};
}

void PrintPart(uint8_t type, std::span<const uint8_t> part, char* text) {
  // Set first, so that the early returns below leave a valid empty string.
  text[0] = '\0';
  const PartForm form = FormOf(type);
  // A segment too short for its type's value has no text.
  if (part.size() < WidthOf(form)) return;
  switch (form) {
    case PartForm::kText:
    case PartForm::kChars: {
      // Both stop at a NUL: the text is a C string.
      const size_t n = ::strnlen(reinterpret_cast<const char*>(part.data()), std::min(part.size(), kPartTextSize - 1));
      std::memcpy(text, part.data(), n);
      text[n] = '\0';
      return;
    }
    case PartForm::kInt16:
      std::snprintf(text, kPartTextSize, "%d", Load<int16_t>(part));
      return;
    case PartForm::kUInt16:
      std::snprintf(text, kPartTextSize, "%u", Load<uint16_t>(part));
      return;
    case PartForm::kInt32:
      std::snprintf(text, kPartTextSize, "%d", Load<int32_t>(part));
      return;
    case PartForm::kDate16:
      PrintDate(Load<uint16_t>(part), kDate16, text);
      return;
    case PartForm::kDate32:
      PrintDate(Load<uint32_t>(part), kDate32, text);
      return;
    case PartForm::kTime: {
      uint16_t v[3];
      std::memcpy(v, part.data(), sizeof v);
      std::snprintf(text, kPartTextSize, "%02u%02u%02u", v[2], v[1], v[0]);
      return;
    }
    case PartForm::kNone:
      return;
  }
}

bool ParsePart(uint8_t type, const char* text, std::span<uint8_t> part) {
  const PartForm form = FormOf(type);
  if (part.size() < WidthOf(form)) return false;
  switch (form) {
    case PartForm::kText:
    case PartForm::kChars: {
      // Cut to the part; a shorter text leaves zeros after it.
      const size_t n = ::strnlen(text, part.size());
      // A text as long as the part fills it without a zero, which is why PrintPart bounds its
      // search by the part's size.
      std::memcpy(part.data(), text, n);
      std::memset(part.data() + n, 0, part.size() - n);
      return true;
    }
    case PartForm::kInt16:
    case PartForm::kUInt16:
    case PartForm::kInt32: {
      int64_t value = 0;
      const bool ok = form == PartForm::kInt16    ? ParseDecimal(text, INT16_MIN, INT16_MAX, value)
                      : form == PartForm::kUInt16 ? ParseDecimal(text, 0, UINT16_MAX, value)
                                                  : ParseDecimal(text, INT32_MIN, INT32_MAX, value);
      if (!ok) return false;
      // A signed 16-bit value keeps its bits through uint16_t: -1 is stored as 65535 and loads as
      // -1 again.
      if (form == PartForm::kInt32)
        Store(part, static_cast<int32_t>(value));
      else
        Store(part, static_cast<uint16_t>(value));
      return true;
    }
    case PartForm::kDate16:
    case PartForm::kDate32: {
      uint32_t value = 0;
      if (!ParseDate(text, form == PartForm::kDate16 ? kDate16 : kDate32, value)) return false;
      if (form == PartForm::kDate16)
        Store(part, static_cast<uint16_t>(value));
      else
        Store(part, value);
      return true;
    }
    case PartForm::kTime: {
      uint16_t v[3];
      if (!ParseTime(text, v)) return false;
      std::memcpy(part.data(), v, sizeof v);
      return true;
    }
    case PartForm::kNone:
      return true;
  }
  return true;
}

void PrintGuidPart(const uint8_t guid[kGuidSize], char* text) {
  const std::string s = platform::GuidToString(guid);
  std::memcpy(text, s.c_str(), s.size() + 1);
}

bool ParseGuidPart(const char* text, uint8_t guid[kGuidSize]) {
  // Looks at up to 39 characters, one more than the GUID text has, so a longer text is not cut
  // down to a valid one.
  const auto parsed = platform::GuidFromString(std::string_view(text, ::strnlen(text, kPartTextSize)));
  if (!parsed) return false;
  std::memcpy(guid, parsed->data(), kGuidSize);
  return true;
}
