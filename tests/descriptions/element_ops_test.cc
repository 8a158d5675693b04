// Element conversions by field type, interface kind and stored-platform
// code: what Get makes of a stored element, and that Set gives the stored
// bytes back.
#include <gtest/gtest.h>

#include "descriptions/element_ops.h"
#include "foundation/failinfo.h"
#include "foundation/sdate.h"
#include "golden_resources.h"

namespace {

using golden::Hex;
using ZorvikDesc::ApplyGet;
using ZorvikDesc::ApplySet;
using ZorvikDesc::ConversionSettings;
using ZorvikDesc::Plan;
using ZorvikDesc::PlanFieldElement;

std::vector<uint8_t> Convert(bool get, int16_t type, int16_t kind, int16_t code, std::vector<uint8_t> bytes) {
  Plan plan;
  PlanFieldElement(plan, ConversionSettings{code, kind}, type, 0, static_cast<uint32_t>(bytes.size()), -2001);
  get ? ApplyGet(plan, bytes.data()) : ApplySet(plan, bytes.data());
  return bytes;
}

std::vector<uint8_t> Get(int16_t type, int16_t kind, int16_t code, const std::vector<uint8_t>& bytes) {
  return Convert(true, type, kind, code, bytes);
}

std::vector<uint8_t> Set(int16_t type, int16_t kind, int16_t code, const std::vector<uint8_t>& bytes) {
  return Convert(false, type, kind, code, bytes);
}

struct Case {
  int16_t type, kind, code;
  std::string stored, host;
};

// 0x8E is e acute in the stored set: 0xE9 in ANSI, 0x82 in OEM.
const Case kGetCases[] = {
    {1, 2, 1, "12 34", "34 12"},
    {18, 4, 1, "12 34", "34 12"},
    {1, 2, 3, "12 34", "12 34"},
    {2, 0, 1, "01 02 03 04", "04 03 02 01"},  // numbers ignore the kind
    {19, 1, 1, "01 02 03 04", "04 03 02 01"},
    {7, 2, 1, "01 02 03 04 05 06 07 08", "08 07 06 05 04 03 02 01"},
    {15, 2, 1, "01 02 03 04 05 06", "02 01 04 03 06 05"},
    {5, 1, 1, "01 02 03 04", "01 02 03 04"},
    {3, 2, 1, "A0 21", "21 A0"},  // kind 2 keeps the packed date
    {3, 2, 3, "21 A0", "21 A0"},
    {3, 1, 1, "A0 21", "01 00"},  // 1980-01-01 is day 1
    {3, 4, 3, "21 A0", "01 00"},
    {3, 0, 1, "A0 21", "A0 21"},
    {4, 1, 1, "8E", "E9"},
    {4, 3, 1, "8E", "82"},
    {4, 4, 3, "E9", "82"},
    {4, 2, 3, "E9", "E9"},
    {8, 1, 1, "03 41 42 8E 0*16", "03 41 42 E9 0*16"},
    {8, 2, 1, "03 41 42 8E 0*16", "41 42 E9 00 0*16"},
    {12, 3, 1, "03 41 42 8E 0*16", "03 41 42 82 0*16"},
    {13, 4, 1, "03 41 42 8E 0*16", "41 42 82 00 0*16"},
    {8, 1, 3, "41 42 E9 00 0*16", "03 41 42 E9 0*16"},
    {8, 2, 3, "41 42 E9 00 0*16", "41 42 E9 00 0*16"},
    {8, 3, 3, "41 42 E9 00 0*16", "03 41 42 82 0*16"},
    {8, 4, 3, "41 42 E9 00 0*16", "41 42 82 00 0*16"},
    {8, 5, 1, "03 41 42 8E 0*16", "03 41 42 8E 0*16"},
    {10, 2, 1, "03 41 42 8E 0*16", "41 42 E9 00 0*16"},  // up to 256 bytes, a short string
    {9, 1, 1, "41 8E 00 00", "41 E9 00 00"},
    {9, 3, 1, "41 8E 00 00", "02 41 82 00"},
    {9, 3, 3, "41 E9 00 00", "02 41 82 00"},
    {9, 4, 1, "41 8E 00 00", "41 82 00 00"},
    {21, 1, 1, "41 8E 00 00", "02 41 E9 00"},
    {21, 1, 3, "41 E9 00 00", "02 41 E9 00"},
    {21, 2, 1, "41 8E 00 00", "41 E9 00 00"},
    {10, 1, 1, "00 02 41 8E 00 0*295", "02 00 41 E9 00 0*295"},
    {10, 1, 3, "02 00 41 E9 00 0*295", "02 00 02 41 E9 0*295"},
    {10, 3, 1, "00 02 41 8E 00 0*295", "02 00 41 82 00 0*295"},
    {10, 4, 3, "02 00 41 E9 00 0*295", "02 00 41 82 00 0*295"},
    {16, 1, 1, "00 01 41 8E", "00 01 41 E9"},
    {16, 3, 1, "00 01 41 8E", "00 01 41 82"},
    {16, 4, 3, "00 01 41 E9", "00 01 41 82"},
    {16, 2, 1, "00 00 01 02 03 04 05 06 07 08", "00 00 08 07 06 05 04 03 02 01"},
    {16, 2, 3, "00 00 01 02 03 04 05 06 07 08", "00 00 01 02 03 04 05 06 07 08"},
    {16, 1, 1, "00 07 41 8E", "00 07 41 8E"},  // another variant kind is left alone
    {11, 1, 1, "01 02", "01 02"},
    {22, 1, 1, "01 02", "01 02"},
};

TEST(ElementOps, GetGivesTheHostFormAndSetTheStoredBytesBack) {
  for (const Case& c : kGetCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind << " code " << c.code);
    const std::vector<uint8_t> stored = Hex(c.stored);
    const std::vector<uint8_t> host = Get(c.type, c.kind, c.code, stored);
    EXPECT_EQ(host, Hex(c.host));
    EXPECT_EQ(Set(c.type, c.kind, c.code, host), stored);
  }
}

// Every field type under every kind and both platform codes: stored samples
// of each type round-trip.
TEST(ElementOps, EveryTypeKindAndCodeRoundTrips) {
  struct Sample {
    int16_t type;
    std::string stored, stored_host;  // for codes other than 3, and for 3
  };
  const Sample samples[] = {
      {1, "12 34", "34 12"}, {18, "80 01", "01 80"}, {2, "01 02 03 04", "04 03 02 01"},
      {6, "FF 00 00 01", "01 00 00 FF"}, {14, "01 02 03 04", "04 03 02 01"}, {19, "01 02 03 04", "04 03 02 01"},
      {7, "3F F0 00 00 00 00 00 00", "00 00 00 00 00 00 F0 3F"}, {20, "40 00 00 00 00 00 00 01", "01 0*6 40"},
      {15, "00 0C 00 1E 00 2D", "0C 00 1E 00 2D 00"}, {5, "01 02 03", "01 02 03"},
      {3, "A0 21", "21 A0"}, {3, "9F 9F", "9F 9F"}, {3, "00 21", "21 00"}, {3, "FF 9F", "9F FF"},
      {3, "00 00", "00 00"}, {3, "C8 5D", "5D C8"},
      {4, "8E", "E9"}, {4, "41", "41"},
      {8, "05 48 65 8E 6C 6F 0*6", "48 65 E9 6C 6F 0*7"},
      {12, "0B 41 42 43 44 45 46 47 48 49 4A 4B", "41 42 43 44 45 46 47 48 49 4A 4B 00"},
      {13, "00 0*11", "0*12"},
      {10, "05 48 65 8E 6C 6F 0*6", "48 65 E9 6C 6F 0*7"},
      {10, "00 03 41 8E 42 00 0*294", "03 00 41 E9 42 00 0*294"},
      {9, "48 8E 00 00 00", "48 E9 00 00 00"},
      {21, "48 8E 6C 00 00 00", "48 E9 6C 00 00 00"},
      {16, "00 00 3F F0 0*8", "00 00 0*6 F0 3F 00 00"},
      {16, "00 01 41 8E 42 20", "00 01 41 E9 42 20"},
      {16, "00 05 01 02", "00 05 01 02"},
  };
  for (const Sample& s : samples) {
    for (int16_t code : {1, 3}) {
      for (int16_t kind : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "type " << s.type << " kind " << kind << " code " << code << " "
                                        << s.stored);
        const std::vector<uint8_t> stored = Hex(code == 3 ? s.stored_host : s.stored);
        EXPECT_EQ(Set(s.type, kind, code, Get(s.type, kind, code, stored)), stored);
      }
    }
  }
}

// Type 17 is type 8 text kept scrambled in the stored form: the scrambling is
// its own inverse, and Get of the scrambled form equals type 8's Get of the
// plain text. A base in host form keeps it plain.
TEST(ElementOps, ScrambledTextReadsAsItsPlainText) {
  const std::vector<uint8_t> plain = Hex("05 48 65 8E 6C 6F 00 00 00 00");
  // With no text kind only the scrambling runs.
  const std::vector<uint8_t> scrambled = Set(17, 0, 1, plain);
  EXPECT_NE(scrambled, plain);
  EXPECT_EQ(scrambled.back(), plain.back());  // the last byte of an element stays plain
  EXPECT_EQ(Get(17, 0, 1, scrambled), plain);
  for (int16_t kind : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    const std::vector<uint8_t> host = Get(17, kind, 1, scrambled);
    EXPECT_EQ(host, Get(8, kind, 1, plain));
    EXPECT_EQ(Set(17, kind, 1, host), scrambled);
  }
  const std::vector<uint8_t> host_form = Hex("48 65 E9 6C 6F 0*5");
  for (int16_t kind : {0, 1, 2, 3, 4}) EXPECT_EQ(Get(17, kind, 3, host_form), Get(8, kind, 3, host_form));
}

// The documented exception: a stored 1919-12-31 has the day number reserved
// for 1979-12-31, so it writes back as 1979-12-31.
TEST(ElementOps, Date19191231WritesBackAs19791231) {
  const SDATE d = MakeSDate(1919, 12, 31);
  const std::vector<uint8_t> stored = {static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)};
  const std::vector<uint8_t> host = Get(3, 1, 1, stored);
  EXPECT_EQ(host, Hex("65 AA"));
  EXPECT_EQ(Set(3, 1, 1, host), Hex("9F 9F"));
}

// A string converts within its element whatever its length byte claims.
TEST(ElementOps, StringsStayInsideTheirElement) {
  for (int16_t kind : {1, 2, 3, 4}) {
    std::vector<uint8_t> buffer = Hex("FF 8E 8E 8E 8E  8E 8E");
    const ConversionSettings cfg{1, kind};
    Plan plan;
    PlanFieldElement(plan, cfg, 8, 0, 5, -2001);
    ApplyGet(plan, buffer.data());
    EXPECT_EQ(buffer[5], 0x8E) << kind;
    EXPECT_EQ(buffer[6], 0x8E) << kind;
  }
  // A 257-byte type 10 element read as length-prefixed text on a host-form
  // base: the moved text ends inside the element.
  std::vector<uint8_t> long_text(260, 0x41);
  const ConversionSettings host_form{3, 1};
  Plan plan;
  PlanFieldElement(plan, host_form, 10, 0, 257, -2001);
  ApplyGet(plan, long_text.data());
  EXPECT_EQ(long_text[257], 0x41);
}

TEST(ElementOps, ElementsTooShortForTheirTypeAreRefused) {
  const ConversionSettings cfg{1, 2};
  for (const auto& [type, length] : std::vector<std::pair<int16_t, uint32_t>>{
           {1, 1}, {2, 3}, {7, 7}, {15, 5}, {3, 1}, {4, 0}, {8, 0}, {9, 0}, {16, 1}, {17, 0}}) {
    Plan plan;
    try {
      PlanFieldElement(plan, cfg, type, 0, length, -2001);
      ADD_FAILURE() << "type " << type << " length " << length;
    } catch (const FAILINFO& e) {
      EXPECT_EQ(e.GetErreur(), -2001);
    }
  }
}

}  // namespace
