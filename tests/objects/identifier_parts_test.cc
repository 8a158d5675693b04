/*
 * Checks the conversion between the bytes of an identifier's part and their text, in both
 * directions. Tables of type, bytes and text drive the parameterised tests: one table must convert
 * both ways without loss, the other must be refused with the part left unchanged. Separate tests
 * cover parts that are longer or shorter than their value, types without a text form, the placing
 * of parts within an identifier, and the braced GUID form. Buffers are filled with a pattern
 * beforehand, so that bytes not written, or written by mistake, show up.
 */
#include "objects/identifier_parts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/key_types.h"

namespace {

using namespace ZorvikCore;

// Takes ints so that character literals and masked values can be listed without narrowing errors;
// each is cut to its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Low byte first, so 0x8000 becomes 0x00, 0x80.
std::vector<uint8_t> U16(uint16_t v) { return Bytes({v & 0xFF, v >> 8}); }
std::vector<uint8_t> U32(uint32_t v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
// Three 16-bit values in a row, six bytes in all, in stored order and not in the order they are
// printed.
std::vector<uint8_t> Time(uint16_t first, uint16_t second, uint16_t third) {
  auto out = U16(first);
  for (uint16_t v : {second, third}) {
    auto w = U16(v);
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

std::string Print(uint8_t type, const std::vector<uint8_t>& part) {
  char text[kPartTextSize];
  // Without this fill, a PrintPart that forgot the terminating zero could still seem to work.
  std::memset(text, 'x', sizeof text);
  PrintPart(type, part, text);
  return text;
}

// A part's bytes and their text, both ways.
struct Form {
  uint8_t type;
  std::vector<uint8_t> bytes;
  const char* text;
};

class PartForms : public ::testing::TestWithParam<Form> {};

TEST_P(PartForms, PrintAndParseAgree) {
  const Form& f = GetParam();
  EXPECT_EQ(Print(f.type, f.bytes), f.text);
  // The target starts as 0xEE, so zeros after a short text have to be written by ParsePart and
  // cannot be left over.
  std::vector<uint8_t> parsed(f.bytes.size(), 0xEE);
  ASSERT_TRUE(ParsePart(f.type, f.text, parsed));
  EXPECT_EQ(parsed, f.bytes);
}

// A short date packs the day in 5 bits, the month in 4 and the year in 7: 17 + (5 << 5) + (100 <<
// 9) = 51377 is 2000-05-17. The wide form has 8, 8 and 16 bits, so its last year is 1900 + 65535 =
// 67435. Fields are limited by their bits and not by the calendar, hence month 15 and day 255. An
// unsigned 32-bit part with all bits set prints as -1.
INSTANTIATE_TEST_SUITE_P(
    ByType, PartForms,
    ::testing::Values(
        Form{kKeyText, Bytes({'a', 'b', 0, 0}), "ab"}, Form{kKeyTextDesc, Bytes({'w', 'x', 'y', 'z'}), "wxyz"},
        Form{kKeyTextShortFirst, Bytes({0, 0}), ""}, Form{kKeyTextLongFirstDesc, Bytes({'q', 0}), "q"},
        Form{kKeyInt16, U16(0xFFFF), "-1"}, Form{kKeyInt16Desc, U16(0x8000), "-32768"},
        Form{kKeyInt16, U16(32767), "32767"}, Form{kKeyUInt16, U16(65535), "65535"},
        Form{kKeyUInt16Desc, U16(0), "0"}, Form{kKeyInt32, U32(0x80000000u), "-2147483648"},
        Form{kKeyInt32Desc, U32(2147483647), "2147483647"}, Form{kKeyUInt32, U32(0xFFFFFFFFu), "-1"},
        Form{kKeyUInt32Desc, U32(7), "7"},
        // Dates: zero is the empty text; the year is stored less 1900.
        Form{kKeyDate, U16(0), ""}, Form{kKeyDate, U16(17 | 5 << 5 | 100 << 9), "2000-05-17"},
        Form{kKeyDateDesc, U16(31 | 15 << 5 | 127 << 9), "2027-15-31"}, Form{kKeyDate, U16(1), "1900-00-01"},
        Form{kKeyInt32Wide, U32(0), ""}, Form{kKeyInt32Wide, U32(17 | 5 << 8 | 100 << 16), "2000-05-17"},
        Form{kKeyInt32WideDesc, U32(255 | 255 << 8 | 65535u << 16), "67435-255-255"},
        // A time prints its third value first.
        Form{kKeyDateTime, Time(5, 4, 3), "030405"}, Form{kKeyDateTimeDesc, Time(0, 0, 0), "000000"},
        Form{kKeyChars, Bytes({'A', 'B', 'C'}), "ABC"}, Form{kKeyCharsDesc, Bytes({'A', 0, 0}), "A"}));

// Texts a part of each type refuses: the part keeps its bytes.
struct Refused {
  uint8_t type;
  const char* text;
};

class BadTexts : public ::testing::TestWithParam<Refused> {};

TEST_P(BadTexts, LeaveThePartAsItWas) {
  const Refused& r = GetParam();
  // Six bytes are enough for the widest type in the table, the time, so a refusal is due to the
  // text and not to a lack of room.
  std::vector<uint8_t> part(6, 0x5A);
  EXPECT_FALSE(ParsePart(r.type, r.text, part)) << "\"" << r.text << "\"";
  EXPECT_EQ(part, std::vector<uint8_t>(6, 0x5A));
}

// Many texts lie one step past a limit: 32768 for a signed 16-bit value, 2028 for a 7-bit year
// (128 after 1900), 67436 for a 16-bit year. Others have a stray character, a missing piece or a
// sign where none is taken.
INSTANTIATE_TEST_SUITE_P(
    ByType, BadTexts,
    ::testing::Values(
        Refused{kKeyInt16, ""}, Refused{kKeyInt16, "12x"}, Refused{kKeyInt16, " 12"}, Refused{kKeyInt16, "+1"},
        Refused{kKeyInt16, "32768"}, Refused{kKeyInt16, "-32769"}, Refused{kKeyInt16, "-"},
        Refused{kKeyUInt16, "-1"}, Refused{kKeyUInt16, "65536"}, Refused{kKeyUInt16Desc, "99999999999999999999"},
        Refused{kKeyInt32, "2147483648"}, Refused{kKeyInt32, "-2147483649"}, Refused{kKeyUInt32, "1e3"},
        // The old reading packed whatever it found: a day of 40 spilled
        // into the month, a year of 1850 into every bit.
        Refused{kKeyDate, "2000-05-40"}, Refused{kKeyDate, "2000-20-01"}, Refused{kKeyDate, "1850-01-01"},
        Refused{kKeyDate, "2028-01-01"}, Refused{kKeyDate, "2000-05"}, Refused{kKeyDate, "2000/05/17"},
        Refused{kKeyDate, "2000-05-17x"}, Refused{kKeyDate, "-2000-05-17"}, Refused{kKeyDateDesc, "abc"},
        Refused{kKeyInt32Wide, "2000-05-256"}, Refused{kKeyInt32Wide, "2000-256-01"},
        Refused{kKeyInt32Wide, "67436-01-01"}, Refused{kKeyInt32Wide, "1899-12-31"}, Refused{kKeyInt32Wide, "x"},
        Refused{kKeyDateTime, "12345"}, Refused{kKeyDateTime, "1234567"}, Refused{kKeyDateTime, "12a456"},
        Refused{kKeyDateTimeDesc, ""}, Refused{kKeyDateTime, "-12345"}));

TEST(PartTexts, TextsAreCutToThePartAndFilledWithZeros) {
  std::vector<uint8_t> part(4, 0x5A);
  ASSERT_TRUE(ParsePart(kKeyText, "abcdef", part));
  // The cut text fills the part completely and has no terminating zero. The second parse reuses
  // this part, so b, c and d must be overwritten with zeros.
  EXPECT_EQ(part, Bytes({'a', 'b', 'c', 'd'}));
  ASSERT_TRUE(ParsePart(kKeyChars, "x", part));
  EXPECT_EQ(part, Bytes({'x', 0, 0, 0}));
}

// Parsing such a type counts as success although nothing is stored, so a true result does not mean
// that the part has changed.
TEST(PartTexts, ATypeWithoutTextFormPrintsNothingAndTakesNothing) {
  for (int type : {kKeyFloat, kKeyDouble, kKeyBytes, kKeyIgnored, kKeyTextNoCase, KeyType{200}}) {
    EXPECT_EQ(Print(uint8_t(type), Bytes({1, 2, 3, 4, 5, 6, 7, 8})), "") << int(type);
    std::vector<uint8_t> part(8, 0x5A);
    EXPECT_TRUE(ParsePart(uint8_t(type), "123", part));
    EXPECT_EQ(part, std::vector<uint8_t>(8, 0x5A));
  }
}

// Four bytes are needed and two given, or two needed and one given: printing yields an empty text,
// and parsing fails without touching the byte.
TEST(PartTexts, APartTooShortForItsTypeHasNoText) {
  EXPECT_EQ(Print(kKeyInt32, Bytes({1, 2})), "");
  std::vector<uint8_t> part(1, 9);
  EXPECT_FALSE(ParsePart(kKeyInt16, "1", part));
  EXPECT_EQ(part[0], 9);
}

TEST(PartTexts, AWiderPartKeepsTheBytesAfterItsValue) {
  std::vector<uint8_t> part(4, 0x5A);
  ASSERT_TRUE(ParsePart(kKeyInt16, "-2", part));
  // -2 is 0xFFFE, stored low byte first. Unlike a text, a number does not clear the rest of the
  // part.
  EXPECT_EQ(part, Bytes({0xFE, 0xFF, 0x5A, 0x5A}));
  EXPECT_EQ(Print(kKeyInt16, part), "-2");
}

TEST(PartLayout, PartsFollowEachOtherWithinTheIdentifier) {
  // Offsets are the sums of the lengths before: 0, 4, 6 and 26. The last segment would end at 26 +
  // 8 = 34, past the limit of 32, so it is not found although it is in the list.
  const IdentifierSegment segments[] = {{4, kKeyInt32}, {2, kKeyDate}, {20, kKeyText}, {8, kKeyText}};
  auto p = FindPart(segments, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->offset, 0u);
  p = FindPart(segments, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->offset, 6u);
  EXPECT_EQ(p->length, 20u);
  EXPECT_EQ(p->type, kKeyText);
  EXPECT_FALSE(FindPart(segments, 3)) << "ends past the 32 bytes of an identifier";
  EXPECT_FALSE(FindPart(segments, 4));
  EXPECT_FALSE(FindPart(segments, -1));
}

TEST(GuidParts, TheRegistryFormBothWays) {
  // The first three groups are stored low byte first, so 78 56 34 12 prints as 12345678, while the
  // last eight bytes print in stored order.
  const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
  char text[kPartTextSize];
  PrintGuidPart(guid, text);
  EXPECT_STREQ(text, "{12345678-9ABC-DEF0-0102-030405060708}");
  uint8_t back[16] = {};
  ASSERT_TRUE(ParseGuidPart(text, back));
  EXPECT_EQ(std::memcmp(back, guid, 16), 0);
  // In turn: empty, without braces, one digit short, one digit too many, a plus in place of a
  // hyphen, and a letter that is no hex digit.
  for (const char* bad : {"", "12345678-9ABC-DEF0-0102-030405060708", "{12345678-9ABC-DEF0-0102-03040506070}",
                          "{12345678-9ABC-DEF0-0102-0304050607089}", "{12345678+9ABC-DEF0-0102-030405060708}",
                          "{1234567G-9ABC-DEF0-0102-030405060708}"}) {
    uint8_t kept[16];
    std::memset(kept, 0x5A, 16);
    EXPECT_FALSE(ParseGuidPart(bad, kept)) << bad;
    EXPECT_EQ(kept[0], 0x5A);
  }
}

}  // namespace
