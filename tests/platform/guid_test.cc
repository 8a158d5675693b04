/*
 * Checks that generated identifiers carry their version and variant bits and do not repeat, and
 * that the braced text form converts both ways and rejects near misses.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace platform;

TEST(Guid, VersionAndVariantBitsAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    uint8_t g[16];
    ASSERT_EQ(GenerateGuid(g), 0u);
    // The third word is stored low byte first in bytes 6 and 7, so its top nibble sits in byte 7.
    EXPECT_EQ(g[7] >> 4, 4) << "version nibble of the third word";
    EXPECT_EQ(g[8] >> 6, 2) << "variant";
    EXPECT_TRUE(seen.insert(GuidToString(g)).second);
  }
}

TEST(Guid, TextFormFollowsTheWindowsLayout) {
  // The first three fields are little-endian, so 78 56 34 12 prints as 12345678; the last eight
  // bytes print in order.
  const uint8_t g[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                         0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(GuidToString(g), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  const auto back = GuidFromString("{12345678-9abc-DEF0-0123-456789ABCDEF}");
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::equal(back->begin(), back->end(), g));
}

TEST(Guid, ParsingIsStrict) {
  for (const char* bad : {"", "12345678-9ABC-DEF0-0123-456789ABCDEF", "{12345678-9ABC-DEF0-0123-456789ABCDE}",
                          "{12345678-9ABC-DEF0-0123-456789ABCDEFF}", "{12345678_9ABC-DEF0-0123-456789ABCDEF}",
                          "{1234567G-9ABC-DEF0-0123-456789ABCDEF}", "{12345678-9ABC-DEF0-0123-456789ABCDEF}x"}) {
    EXPECT_FALSE(GuidFromString(bad)) << bad;
  }
}

}  // namespace
