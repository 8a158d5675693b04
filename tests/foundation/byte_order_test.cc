/*
 * Checks the in-place byte swaps, the big-endian loads and stores, and the tolerance of DoubleCmp
 * against results written out by hand.
 */
#include "foundation/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "foundation/double_cmp.h"

namespace {

// One buffer serves the whole test: each swap is done twice, which must restore 1 to 8 before the
// next width is tried, so the closing loop also proves that the earlier pairs cancelled out.
TEST(ByteOrder, SwapsAreTheirOwnInverse) {
  unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CvtGetShort(b);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 1);
  CvtGetShort(b);
  CvtGetLong(b);
  EXPECT_EQ((std::array<unsigned char, 4>{b[0], b[1], b[2], b[3]}), (std::array<unsigned char, 4>{4, 3, 2, 1}));
  CvtGetLong(b);
  CvtGetDouble(b);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], 8 - i);
}

TEST(ByteOrder, TimeSwapsEachWord) {
  unsigned char t[6] = {1, 2, 3, 4, 5, 6};
  CvtGetTime(t);
  const unsigned char want[6] = {2, 1, 4, 3, 6, 5};
  EXPECT_EQ(0, std::memcmp(t, want, 6));
}

TEST(ByteOrder, BigEndianFieldsOfByteArrays) {
  unsigned char b[7] = {};
  StoreU32BE(b + 1, 0x12345678);  // unaligned on purpose
  StoreU16BE(b + 5, 0xABCD);
  const unsigned char want[7] = {0, 0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD};
  EXPECT_EQ(0, std::memcmp(b, want, 7));
  EXPECT_EQ(LoadU32BE(b + 1), 0x12345678u);
  EXPECT_EQ(LoadU16BE(b + 5), 0xABCD);
  EXPECT_EQ(LoadI16BE(b + 5), static_cast<int16_t>(0xABCD));
  double d = 1.5;
  unsigned char raw[8];
  std::memcpy(raw, &d, 8);
  // The swap turns native bytes into big-endian ones, so these expectations hold on a
  // little-endian host.
  CvtGetDouble(raw);
  EXPECT_EQ(raw[0], 0x3F);  // big-endian IEEE 754: sign and exponent first
  EXPECT_EQ(raw[1], 0xF8);
}

// Differences of 0.000009 count as equal and 0.00002 does not.
TEST(DoubleCmp, Tolerance) {
  EXPECT_EQ(DoubleCmp(1.0, 1.000009), 0);
  EXPECT_EQ(DoubleCmp(1.0, 1.00002), -1);
  EXPECT_EQ(DoubleCmp(1.00002, 1.0), 1);
  EXPECT_EQ(DoubleCmp(-5.0, -5.0), 0);
}

}  // namespace
