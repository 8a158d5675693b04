/*
 * Checks the conversions between the ANSI and OEM code pages, and from ANSI to UTF-8, against
 * glibc's iconv, one byte at a time. The parameterized test walks all 256 bytes in both directions
 * and skips those for which IconvByte finds no image. The UTF-8 test skips none, since there a
 * byte without an image must become a question mark.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace {

// The image of one byte by glibc's iconv, or nothing when it has none.
std::optional<uint8_t> IconvByte(const char* from, const char* to, uint8_t b) {
  // iconv_open takes the target first, the reverse of this function's parameters.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(b)};
  char out[8];
  char* pin = in;
  char* pout = out;
  size_t nin = 1, nout = sizeof out;
  const size_t r = iconv(cd, &pin, &nin, &pout, &nout);
  iconv_close(cd);
  // A positive result counts irreversible conversions, so only an exact image of one byte passes.
  if (r == static_cast<size_t>(-1) || r != 0 || pout - out != 1) return std::nullopt;
  return static_cast<uint8_t>(out[0]);
}

struct Direction {
  const char* from;
  const char* to;
  uint8_t (*convert)(uint8_t);
};

class CharsetAgainstIconv : public ::testing::TestWithParam<Direction> {};

TEST_P(CharsetAgainstIconv, EveryByteWithAnImageAgrees) {
  const Direction d = GetParam();
  // IconvByte returns nothing for an unknown charset too, so without this probe a missing one
  // would look like 256 bytes without an image.
  iconv_t probe = iconv_open(d.to, d.from);
  ASSERT_NE(probe, reinterpret_cast<iconv_t>(-1)) << "glibc lacks " << d.from;
  iconv_close(probe);
  int compared = 0;
  for (int b = 0; b < 256; ++b) {
    const auto want = IconvByte(d.from, d.to, static_cast<uint8_t>(b));
    if (!want) continue;
    ++compared;
    EXPECT_EQ(d.convert(static_cast<uint8_t>(b)), *want) << d.from << " byte " << b;
  }
  // Guards against a loop that skips nearly everything: the 128 ASCII bytes and at least 41 others
  // must have been compared.
  EXPECT_GT(compared, 128 + 40);
}

// The names go by position, so the order of the two directions must match the lambda.
INSTANTIATE_TEST_SUITE_P(Tables, CharsetAgainstIconv,
                         ::testing::Values(Direction{"CP1252", "IBM437", platform::AnsiToOem},
                                           Direction{"IBM437", "CP1252", platform::OemToAnsi}),
                         [](const auto& info) { return info.index == 0 ? "AnsiToOem" : "OemToAnsi"; });

TEST(Charset, AnsiToUtf8AgreesWithIconvOnEveryByte) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int missing = 0;
  for (int b = 1; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* pin = in;
    char* pout = out;
    size_t nin = 1, nout = sizeof out;
    // One descriptor serves all bytes, so its state is reset before each.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool has = iconv(cd, &pin, &nin, &pout, &nout) == 0;
    const std::string ours = platform::AnsiToUtf8(in, 1);
    if (has) {
      EXPECT_EQ(ours, std::string(out, pout)) << "byte " << b;
    } else {
      ++missing;
      EXPECT_EQ(ours, "?") << "byte " << b;
    }
  }
  iconv_close(cd);
  // CP1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unassigned.
  EXPECT_EQ(missing, 5);
  EXPECT_EQ(platform::AnsiToUtf8("Invit\xE9 d\x92un", 11), "Invit\u00e9 d\u2019un");
}

TEST(Charset, AsciiUnchangedAndStringsStopAtZero) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(platform::AnsiToOem(static_cast<uint8_t>(b)), b);
    EXPECT_EQ(platform::OemToAnsi(static_cast<uint8_t>(b)), b);
  }
  // The terminator is at index 3, and the byte at index 4 would turn into 0x82 if the conversion
  // ran on.
  char s[] = "\xE9t\xE9\0\xE9";
  platform::AnsiToOemString(s);
  EXPECT_EQ(static_cast<uint8_t>(s[0]), 0x82);
  EXPECT_EQ(static_cast<uint8_t>(s[2]), 0x82);
  EXPECT_EQ(static_cast<uint8_t>(s[4]), 0xE9);  // past the terminator: untouched
}

}  // namespace
