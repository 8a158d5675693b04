// Description field types (the fields of a compiled description, auxiliary
// fields and the fields of temporary files): one table of how a value of
// each type is stored, how large it may be and how it converts. A type of 0
// or below in a description names a composite field instead.
#pragma once

#include <cstdint>

namespace ZorvikCore {

// What an element of the type holds, and so how it converts.
enum class FieldForm : uint8_t {
  kNone,       // not a field type: nothing to convert
  kInt16,
  kInt32,
  kDouble,
  kTime,       // three 16-bit words
  kDate,       // a packed date
  kChar,       // one character per element
  kBytes,      // never converted
  kPString,    // length-prefixed text
  kScrambled,  // length-prefixed text kept scrambled in the stored form
  kText,       // length-prefixed up to 256 bytes, above a 16-bit length then a C string
  kCString,
  kPath,       // a C string that kind 1 wants length-prefixed
  kVariant,    // a double or text after a kind byte
  kAuxCString, // a C string, as an auxiliary field only
};

// How the storage size follows from the declared length L.
enum class FieldSize : uint8_t {
  kInvalid,
  kFixed,       // `bytes`, whatever L
  kOne,         // L, and L must be 1
  kAtLeastOne,  // L, L >= 1
  kUpTo256,     // L, 1 <= L <= 256
  kPlusTwo,     // L + 2, L >= 1
};

struct FieldTypeInfo {
  FieldForm form;
  FieldSize size;
  uint16_t bytes;  // the size of a fixed-size type; the width a number converts
  bool aux;        // valid for auxiliary fields
};

inline constexpr int kLastFieldType = 22;

namespace field_type_table {
using F = FieldForm;
using S = FieldSize;
inline constexpr FieldTypeInfo kInfo[kLastFieldType + 1] = {
    {F::kNone, S::kInvalid, 0, false},         // 0: composite in a description
    {F::kInt16, S::kFixed, 2, true},           // 1
    {F::kInt32, S::kFixed, 4, true},           // 2
    {F::kDate, S::kFixed, 2, true},            // 3
    {F::kChar, S::kOne, 1, true},              // 4
    {F::kBytes, S::kAtLeastOne, 0, true},      // 5
    {F::kInt32, S::kFixed, 4, true},           // 6
    {F::kDouble, S::kFixed, 8, true},          // 7
    {F::kPString, S::kUpTo256, 0, true},       // 8
    {F::kCString, S::kAtLeastOne, 0, true},    // 9
    {F::kText, S::kAtLeastOne, 0, false},      // 10
    {F::kNone, S::kInvalid, 0, false},         // 11
    {F::kPString, S::kUpTo256, 0, true},       // 12
    {F::kPString, S::kUpTo256, 0, true},       // 13
    {F::kInt32, S::kFixed, 4, true},           // 14
    {F::kTime, S::kFixed, 6, true},            // 15
    {F::kVariant, S::kPlusTwo, 0, false},      // 16
    {F::kScrambled, S::kUpTo256, 0, true},     // 17
    {F::kInt16, S::kFixed, 2, true},           // 18
    {F::kInt32, S::kFixed, 4, true},           // 19
    {F::kDouble, S::kFixed, 8, true},          // 20
    {F::kPath, S::kFixed, 260, false},         // 21
    {F::kAuxCString, S::kUpTo256, 0, true},    // 22
};
inline constexpr FieldTypeInfo kNotAType = {F::kNone, S::kInvalid, 0, false};
}  // namespace field_type_table

constexpr const FieldTypeInfo& FieldTypeOf(int32_t type) {
  return type >= 0 && type <= kLastFieldType ? field_type_table::kInfo[type] : field_type_table::kNotAType;
}

}  // namespace ZorvikCore
