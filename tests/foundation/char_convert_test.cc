/*
 * Checks the character tables byte by byte and then the string converters built around them. The
 * table tests send single bytes through Apply, and RoundTripFailures uses it to try all 256
 * values. The string tests work in place on char arrays and look at the length byte, the
 * terminator and the bytes past the limit.
 */
#include "foundation/char_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

uint8_t Apply(void (*f)(char*), uint8_t b) {
  char c = static_cast<char>(b);
  f(&c);
  return static_cast<uint8_t>(c);
}

// Collects the bytes that do not come back. Two bytes with the same image cannot both survive:
// 0xD9 and 0xDB both become 0x80, which goes back to 0xDB, so 0xD9 is reported.
std::set<int> RoundTripFailures(void (*there)(char*), void (*back)(char*)) {
  std::set<int> failures;
  for (int b = 0; b < 256; ++b)
    if (Apply(back, Apply(there, static_cast<uint8_t>(b))) != b) failures.insert(b);
  return failures;
}

TEST(MacTables, RoundTripExceptTheDocumentedBytes) {
  EXPECT_EQ(RoundTripFailures(CvtGetChar, CvtSetChar), (std::set<int>{0xBA, 0xD9}));
  EXPECT_EQ(RoundTripFailures(CvtSetChar, CvtGetChar), (std::set<int>{0x82, 0x9C}));
}

TEST(MacTables, SharedImagesAndAsciiPassThrough) {
  EXPECT_EQ(Apply(CvtGetChar, 0xD9), 0x80);
  EXPECT_EQ(Apply(CvtGetChar, 0xDB), 0x80);
  EXPECT_EQ(Apply(CvtSetChar, 0x80), 0xDB);
  EXPECT_EQ(Apply(CvtGetChar, 0xBA), Apply(CvtGetChar, 0xEF));
  for (int b = 0; b < 0x80; ++b)
    for (auto f : {CvtGetChar, CvtSetChar, CvtGetCharOem, CvtSetCharOem}) EXPECT_EQ(Apply(f, b), b);
}

// A few letters whose images every Latin table agrees on, as a check on the
// transcription of the tables.
TEST(MacTables, KnownLetters) {
  struct Case {
    uint8_t mac, ansi, oem;
  };
  const Case cases[] = {
      {0x80, 0xC4, 0x8E},  // A diaeresis
      {0x8A, 0xE4, 0x84},  // a diaeresis
      {0x8E, 0xE9, 0x82},  // e acute
      {0x9F, 0xFC, 0x81},  // u diaeresis
      {0xA7, 0xDF, 0xE1},  // sharp s
      {0x96, 0xF1, 0xA4},  // n tilde
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Apply(CvtGetChar, c.mac), c.ansi);
    EXPECT_EQ(Apply(CvtSetChar, c.ansi), c.mac);
    EXPECT_EQ(Apply(CvtGetCharOem, c.mac), c.oem);
    EXPECT_EQ(Apply(CvtSetCharOem, c.oem), c.mac);
  }
  // A byte without a counterpart becomes 32, so this conversion cannot be undone.
  EXPECT_EQ(Apply(CvtGetCharOem, 0xA0), 32) << "no image reads as a space";
  EXPECT_EQ(Apply(CvtSetCharOem, 0xB0), 32);
}

TEST(StringConverters, LengthPrefixedStopsAtTheMaximum) {
  char s[] = "\x05\x8E\x8E\x8E\x8E\x8E";
  CvtGetPStr(s, 3);
  EXPECT_EQ(s[0], 5) << "the length byte is unchanged";
  // The maximum of 3 wins over the stored length of 5: three characters are converted and the last
  // two stay as they were.
  EXPECT_EQ(std::string(s + 1, 5), "\xE9\xE9\xE9\x8E\x8E");
}

TEST(StringConverters, CStringStopsAtZeroOrMaximum) {
  char s[] = "\x8E\x8E\0\x8E";
  CvtGetCStr(s, 10);
  // The explicit length of 4 carries the comparison past the zero, to show that the byte behind it
  // is untouched.
  EXPECT_EQ(std::string(s, 4), std::string("\xE9\xE9\0\x8E", 4));
  char t[] = "\x8E\x8E\x8E";
  CvtGetCStr(t, 2);
  EXPECT_EQ(std::string(t), "\xE9\xE9\x8E");
}

TEST(StringConverters, PToCMovesLeftAndTerminates) {
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, and a
  // and b are such digits.
  char s[8] = "\x03" "ab\x8E" "zz";
  CvtGetPStrC(s, 10);
  EXPECT_STREQ(s, "ab\xE9");
  char t[8] = "\x05" "abcde";
  CvtPStrC(t, 2);
  EXPECT_STREQ(t, "ab");
}

TEST(StringConverters, CToPMovesRightAndCounts) {
  char s[4] = "AB";
  // The maximum counts characters, not the length byte: with 1, only A of "AB" is kept.
  CvtGetCStrP(s, 1);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 'A');
  char t[8] = "\xE9t\xE9";
  CvtSetCStrP(t, 100);
  EXPECT_EQ(std::string(t, 4), "\x03\x8Et\x8E");
  char u[8] = "xyz";
  CvtCStrP(u, 100);
  EXPECT_EQ(std::string(u, 4), "\x03xyz");
}

TEST(StringConverters, CToPCountFitsItsByte) {
  // 300 does not fit the length byte and would wrap to 44; the count must stop at 255 even though
  // the maximum allows 400.
  std::string s(300, 'a');
  s.push_back('\0');
  CvtCStrP(s.data(), 400);
  EXPECT_EQ(static_cast<uint8_t>(s[0]), 255);
}

TEST(StringConverters, AnsiOemRoundTripThroughPString) {
  char s[16] = "\xE9t\xE9";
  CvtAnsiCStrToOemPStr(s, 15);
  EXPECT_EQ(std::string(s, 4), "\x03\x82t\x82");
  CvtOemPStrToAnsiCStr(s, 15);
  EXPECT_STREQ(s, "\xE9t\xE9");
}

}  // namespace
