// Key segment types (the type byte of a key segment): their codes, and one
// table of what a value of each type is, how two of them order and how an
// application's copy of it converts. Comparison, key building, counters and
// the conversions by description all read this table.
#pragma once

#include <cstdint>

namespace ZorvikCore {

// Types 10 to 19 are types 0 to 9 in descending order; 20 and 21, 22 and
// 23, 24 and 25, 26 and 27 are ascending and descending pairs; 29 to 36 fold
// ASCII case.
enum KeyType : uint8_t {
  kKeyText = 0,                // length-prefixed text, strcmp order
  kKeyInt16 = 1,
  kKeyInt32 = 2,
  kKeyDate = 3,                // packed date, as unsigned 16 bits
  kKeyFloat = 4,
  kKeyDouble = 5,
  kKeyTextShortFirst = 6,      // the shorter text first, then the bytes
  kKeyTextLongFirst = 7,       // on a common prefix the longer first
  kKeyInt32Wide = 8,           // a second signed 32-bit type
  kKeyDateTime = 9,            // three 16-bit words, the last one first
  kKeyTextDesc = 10,
  kKeyInt16Desc = 11,
  kKeyInt32Desc = 12,
  kKeyDateDesc = 13,
  kKeyFloatDesc = 14,
  kKeyDoubleDesc = 15,
  kKeyTextShortFirstDesc = 16,
  kKeyTextLongFirstDesc = 17,
  kKeyInt32WideDesc = 18,
  kKeyDateTimeDesc = 19,
  kKeyBytes = 20,              // the segment's bytes, unsigned
  kKeyBytesDesc = 21,
  kKeyUInt16 = 22,
  kKeyUInt16Desc = 23,
  kKeyUInt32 = 24,
  kKeyUInt32Desc = 25,
  kKeyChars = 26,              // bytes that convert one character each
  kKeyCharsDesc = 27,
  kKeyIgnored = 28,            // always equal, as is every type above 36
  kKeyTextNoCase = 29,
  kKeyTextShortFirstNoCase = 30,
  kKeyTextLongFirstNoCase = 31,
  kKeyTextNoCaseDesc = 32,
  kKeyTextShortFirstNoCaseDesc = 33,
  kKeyTextLongFirstNoCaseDesc = 34,
  kKeyBytesNoCase = 35,
  kKeyBytesNoCaseDesc = 36,
};
inline constexpr int kKeyTypeCount = 37;

// What a segment's value is, and so how it orders.
enum class KeyValue : uint8_t {
  kCString,     // strcmp order
  kShortFirst,  // lengths first
  kLongFirst,   // longer first on a common prefix
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kFloat,
  kDouble,
  kDate3,
  kBytes,  // unsigned over the segment length
  kEqual,
};

// How the conversions by description turn a segment of an application's key
// into the stored form and back.
enum class KeyConversion : uint8_t {
  kNone,
  kSwap16,
  kSwap32,
  kSwap64,
  kTime,
  kDate,    // by the interface kind
  kChars,   // each byte as one character
  kString,  // length-prefixed text, as the string field types
};

struct KeyTypeInfo {
  KeyValue value;
  bool descending;
  bool no_case;
  // Bytes a comparison reads and a conversion to host form rewrites from the
  // start of the segment, whatever its declared length; 0 for the segment
  // length.
  uint8_t width;
  bool is_signed;
  KeyConversion conversion;
};

namespace key_type_table {
using V = KeyValue;
using C = KeyConversion;
inline constexpr KeyTypeInfo kInfo[kKeyTypeCount] = {
    {V::kCString, false, false, 0, false, C::kString},     // 0
    {V::kInt16, false, false, 2, true, C::kSwap16},        // 1
    {V::kInt32, false, false, 4, true, C::kSwap32},        // 2
    {V::kUInt16, false, false, 2, false, C::kDate},        // 3
    {V::kFloat, false, false, 4, true, C::kSwap32},        // 4
    {V::kDouble, false, false, 8, true, C::kSwap64},       // 5
    {V::kShortFirst, false, false, 0, false, C::kString},  // 6
    {V::kLongFirst, false, false, 0, false, C::kString},   // 7
    {V::kInt32, false, false, 4, true, C::kSwap32},        // 8
    {V::kDate3, false, false, 6, true, C::kTime},          // 9
    {V::kCString, true, false, 0, false, C::kString},      // 10
    {V::kInt16, true, false, 2, true, C::kSwap16},         // 11
    {V::kInt32, true, false, 4, true, C::kSwap32},         // 12
    {V::kUInt16, true, false, 2, false, C::kDate},         // 13
    {V::kFloat, true, false, 4, true, C::kSwap32},         // 14
    {V::kDouble, true, false, 8, true, C::kSwap64},        // 15
    {V::kShortFirst, true, false, 0, false, C::kString},   // 16
    {V::kLongFirst, true, false, 0, false, C::kString},    // 17
    {V::kInt32, true, false, 4, true, C::kSwap32},         // 18
    {V::kDate3, true, false, 6, true, C::kTime},           // 19
    {V::kBytes, false, false, 0, false, C::kNone},         // 20
    {V::kBytes, true, false, 0, false, C::kNone},          // 21
    {V::kUInt16, false, false, 2, false, C::kSwap16},      // 22
    {V::kUInt16, true, false, 2, false, C::kSwap16},       // 23
    {V::kUInt32, false, false, 4, false, C::kSwap32},      // 24
    {V::kUInt32, true, false, 4, false, C::kSwap32},       // 25
    {V::kBytes, false, false, 0, false, C::kChars},        // 26
    {V::kBytes, true, false, 0, false, C::kChars},         // 27
    {V::kEqual, false, false, 0, false, C::kNone},         // 28
    // The case-folding types compare as the engine compares them, but the
    // conversions by description leave them as bytes.
    {V::kCString, false, true, 0, false, C::kNone},     // 29
    {V::kShortFirst, false, true, 0, false, C::kNone},  // 30
    {V::kLongFirst, false, true, 0, false, C::kNone},   // 31
    {V::kCString, true, true, 0, false, C::kNone},      // 32
    {V::kShortFirst, true, true, 0, false, C::kNone},   // 33
    {V::kLongFirst, true, true, 0, false, C::kNone},    // 34
    {V::kBytes, false, true, 0, false, C::kNone},       // 35
    {V::kBytes, true, true, 0, false, C::kNone},        // 36
};
}  // namespace key_type_table

constexpr const KeyTypeInfo& KeyTypeOf(uint8_t type) {
  return key_type_table::kInfo[type < kKeyTypeCount ? type : uint8_t{kKeyIgnored}];
}

constexpr bool IsStringValue(KeyValue v) {
  return v == KeyValue::kCString || v == KeyValue::kShortFirst || v == KeyValue::kLongFirst;
}

}  // namespace ZorvikCore
