/*
 * Checks resource identifiers, which are either a 16-bit number or a UTF-16 name: their sort
 * order, their equality, the text and pointer forms they are made from, and the conversion between
 * ANSI bytes and units. Sorting and lookup in resource modules depend on these rules.
 */
#include "platform/resource_id.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <vector>

namespace {

using platform::CompareResIds;
using platform::ResId;

TEST(ResourceId, EnumerationOrderIsNamesSortedThenNumbers) {
  std::vector<ResId> ids = {ResId::Number(10), ResId::FromAnsi("ZTDS"), ResId::Number(2),
                            ResId::FromAnsi("ZORV"), ResId::FromAnsi("ZOR"), ResId::Number(65535)};
  // The comparison is three-way, so it is reduced to "less than" for the sort.
  std::sort(ids.begin(), ids.end(), [](const ResId& a, const ResId& b) { return CompareResIds(a, b) < 0; });
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids[0].AnsiName(), "ZOR") << "a prefix sorts first";
  EXPECT_EQ(ids[1].AnsiName(), "ZORV");
  EXPECT_EQ(ids[2].AnsiName(), "ZTDS");
  // Numbers go by value, so 2 precedes 10, which sorting by digits would reverse.
  EXPECT_EQ(ids[3].GetNumber(), 2);
  EXPECT_EQ(ids[4].GetNumber(), 10);
  EXPECT_EQ(ids[5].GetNumber(), 65535);
}

TEST(ResourceId, NamesMatchWithoutRegardToAsciiCaseOnly) {
  EXPECT_EQ(ResId::FromAnsi("zorv"), ResId::FromAnsi("ZORV"));
  EXPECT_EQ(ResId::FromAnsi("Desc"), ResId::FromAnsi("DESC"));
  // Only a-z fold: an accented letter and its capital stay apart.
  EXPECT_FALSE(ResId::FromAnsi("\xE9") == ResId::FromAnsi("\xC9"));
  EXPECT_FALSE(ResId::FromAnsi("10") == ResId::Number(10)) << "a name of digits is still a name";
  // '_' (0x5F) lies between the capitals and the small letters: names sort
  // as their capitals, as compilers store them ("AB" before "A_").
  EXPECT_LT(CompareResIds(ResId::FromAnsi("ab"), ResId::FromAnsi("A_")), 0);
  EXPECT_GT(CompareResIds(ResId::FromAnsi("A_"), ResId::FromAnsi("ab")), 0);
}

TEST(ResourceId, HostForms) {
  struct Case {
    const char* text;
    bool number;
    uint16_t value;
  };
  // A '#' makes a number when decimal digits up to 65535 follow. 65536 does not fit in 16 bits and
  // "1a" is not all digits, so such texts stay names, with the '#' kept.
  const Case cases[] = {
      {"#10", true, 10}, {"#65535", true, 65535}, {"#0", true, 0},
      {"#65536", false, 0}, {"#", false, 0}, {"#1a", false, 0}, {"ZORV", false, 0},
  };
  for (const Case& c : cases) {
    const ResId id = ResId::FromAnsi(c.text);
    EXPECT_EQ(id.IsNumber(), c.number) << c.text;
    if (c.number) {
      EXPECT_EQ(id.GetNumber(), c.value) << c.text;
    } else {
      EXPECT_EQ(id.AnsiName(), c.text);
    }
  }
  // The integer-resource form carries a number in the pointer itself.
  const ResId rt = ResId::FromIntOrAnsi(reinterpret_cast<const char*>(uintptr_t{10}));
  ASSERT_TRUE(rt.IsNumber());
  EXPECT_EQ(rt.GetNumber(), 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(rt.IntResource()), 10u);
  EXPECT_EQ(ResId::FromIntOrAnsi("ZSTR").AnsiName(), "ZSTR");
  EXPECT_EQ(ResId::FromIntOrAnsi("ZSTR").IntResource(), nullptr);
  // Null counts as a number, not as an empty name.
  EXPECT_TRUE(ResId::FromAnsi(nullptr).IsNumber());
}

// Each ANSI byte's UTF-16 unit must be glibc's CP1252 image, and back.
TEST(ResourceId, AnsiUnitsAgreeWithIconv) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1252");
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int compared = 0;
  for (int c = 1; c < 256; ++c) {
    char in[1] = {static_cast<char>(c)};
    char out[4];
    char* pin = in;
    char* pout = out;
    // Each call advances the pointers and reduces the counts, so they are set up anew for every
    // byte.
    size_t nin = 1, nout = sizeof out;
    if (iconv(cd, &pin, &nin, &pout, &nout) == static_cast<size_t>(-1)) continue;  // a hole of the code page
    ASSERT_EQ(pout - out, 2);
    // The target is UTF-16LE, so the low byte comes first. The casts stop a negative char from
    // spreading its sign into the high bits.
    const char16_t want = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
    EXPECT_EQ(platform::AnsiToUnit(static_cast<uint8_t>(c)), want) << "byte " << c;
    EXPECT_EQ(platform::UnitToAnsi(want), c) << "unit " << static_cast<int>(want);
    ++compared;
  }
  iconv_close(cd);
  // Of 255 bytes tried, CP1252 leaves five undefined, which gives 250. The bound also fails the
  // test if the loop skipped nearly everything.
  EXPECT_GE(compared, 250);
  EXPECT_EQ(platform::UnitToAnsi(u'\u4E2D'), '?');
  // The euro sign is byte 0x80. The literal is split because "\x80B" would be read as one longer
  // hex escape.
  EXPECT_EQ(ResId::Name(u"A\u20ACB").AnsiName(), "A\x80" "B");
}

}  // namespace
