/*
 * Checks how index keys are cut out of records and how they are ordered. Small helpers build keys
 * in stored form, with big-endian numbers and length-prefixed strings, and a table of such pairs
 * states the expected order; the same table, negated, serves the descending types. Random
 * descriptors are then judged against a slow, simple reference comparison that converts copies of
 * the keys. The remaining tests cover key extraction, the storage sizes of field types and the
 * plain byte comparison underneath.
 */
#include "engine/key_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/index_block.h"
#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/guarded.h"

namespace {

using namespace ZorvikCore;
using Bytes = std::vector<uint8_t>;

// Stored forms written by hand, independent of the converters.
Bytes PStr(const std::string& text, size_t seg_len) {
  // The first byte holds the text length and the rest stays zero: "AB" in 8 bytes is 2, 'A', 'B'
  // and five zeros. The copy is not bounded, so the text may have at most seg_len - 1 characters.
  Bytes b(seg_len, 0);
  b[0] = static_cast<uint8_t>(text.size());
  std::memcpy(b.data() + 1, text.data(), text.size());
  return b;
}
Bytes Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// Copies the bit pattern instead of converting the value, so 1.0f becomes 3F 80 00 00.
Bytes BeFloat(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return Be32(v);
}
// The high half goes first, so 1.0 becomes 3F F0 followed by six zeros.
Bytes BeDouble(double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  Bytes b = Be32(static_cast<uint32_t>(v >> 32));
  Bytes lo = Be32(static_cast<uint32_t>(v));
  b.insert(b.end(), lo.begin(), lo.end());
  return b;
}
// The last word weighs most in the order and the first word least: (31, 12, 1999) sorts before (1,
// 1, 2000).
Bytes Date3(int16_t w0, int16_t w1, int16_t w2) {
  Bytes b;
  for (int16_t w : {w0, w1, w2}) {
    Bytes x = Be16(static_cast<uint16_t>(w));
    b.insert(b.end(), x.begin(), x.end());
  }
  return b;
}

// Takes the type before the length, the other way round from OneSegmentAt. last_segment is an
// index, so 0 means one segment.
INDEXDESC OneSegment(uint8_t type, uint8_t length) {
  INDEXDESC d;
  d.last_segment = 0;
  d.segments[0] = {0, length, type};
  return d;
}

INDEXDESC OneSegmentAt(uint16_t offset, uint8_t length, uint8_t type) {
  INDEXDESC d;
  d.last_segment = 0;
  d.segments[0] = {offset, length, type};
  return d;
}

// The segment length comes from a alone, so both values must have the same size. Platform code 1
// is not the host's, which makes the comparison treat the keys as stored and convert them.
int CompareStored(uint8_t type, const Bytes& a, const Bytes& b, uint32_t version = 0x60000) {
  uint8_t ka[kKeyBufferSize] = {}, kb[kKeyBufferSize] = {};
  std::memcpy(ka, a.data(), a.size());
  std::memcpy(kb, b.data(), b.size());
  return CompareKeys(OneSegment(type, static_cast<uint8_t>(a.size())), {version, 1}, ka, kb);
}

// Reduces a result to -1, 0 or 1, so that a test can check the order without fixing the magnitude.
int Sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

// sign is the expected result of comparing a with b, and both must have the same length.
struct OrderCase {
  uint8_t type;
  Bytes a, b;
  int sign;
};

// Ascending types with pairs in stored form and the expected order.
std::vector<OrderCase> AscendingCases() {
  // The same bytes order differently by type: FFFF is -1 for type 1 and sorts before 1, but 65535
  // for type 3 and sorts after it. Type 6 puts the shorter string first, so "Z" precedes "AA",
  // while type 7 puts a longer string before its own prefix, so "ABC" precedes "AB". Types 28, 37
  // and 255 find 1 and 2 equal.
  return {
      {0, PStr("AB", 8), PStr("AC", 8), -1},
      {0, PStr("AB", 8), PStr("A", 8), 1},
      {0, PStr("b", 8), PStr("B", 8), 1},
      {0, PStr("\x8E", 8), PStr("z", 8), 1},  // unsigned bytes
      {0, PStr("same", 8), PStr("same", 8), 0},
      {1, Be16(0xFFFF), Be16(1), -1},
      {2, Be32(0xFFFFFFFF), Be32(1), -1},
      {8, Be32(0x80000000), Be32(0x7FFFFFFF), -1},
      {3, Be16(0xFFFF), Be16(1), 1},
      {22, Be16(0x8000), Be16(0x7FFF), 1},
      {4, BeFloat(-1.5f), BeFloat(2.0f), -1},
      {4, BeFloat(1.0f), BeFloat(1.000001f), -1},  // floats always exact
      {5, BeDouble(1.0), BeDouble(2.0), -1},
      {5, BeDouble(1.0), BeDouble(1.000001), 0},  // tolerant from 0x30004 on
      {6, PStr("Z", 8), PStr("AA", 8), -1},
      {6, PStr("AB", 8), PStr("AC", 8), -1},
      {7, PStr("ABC", 8), PStr("AB", 8), -1},
      {7, PStr("AB", 8), PStr("ABD", 8), 1},
      {7, PStr("B", 8), PStr("AB", 8), 1},
      {7, PStr("AB", 8), PStr("AC", 8), -1},
      {9, Date3(31, 12, 1999), Date3(1, 1, 2000), -1},
      {9, Date3(2, 1, 2000), Date3(1, 2, 2000), -1},  // word 1 before word 0
      {9, Date3(-1, 5, 5), Date3(1, 5, 5), -1},       // signed words
      {20, Bytes{0xFF, 0}, Bytes{0x01, 0xFF}, 1},
      {26, Bytes{'a', 'b'}, Bytes{'A', 'B'}, 1},
      {24, Be32(0xFFFFFFFF), Be32(1), 1},
      {28, Be32(1), Be32(2), 0},
      {29, PStr("abc", 8), PStr("ABC", 8), 0},
      {29, PStr("abd", 8), PStr("ABC", 8), 1},
      {29, PStr("\xE9", 8), PStr("\xC9", 8), 1},  // no folding above 127
      {30, PStr("ab", 8), PStr("AB", 8), 0},
      {30, PStr("Z", 8), PStr("aa", 8), -1},
      {31, PStr("abc", 8), PStr("AB", 8), -1},
      {31, PStr("ab", 8), PStr("ABD", 8), 1},
      {35, Bytes{'a', 'b', 'c'}, Bytes{'A', 'B', 'C'}, 0},
      {35, Bytes{0xE9}, Bytes{0xC9}, 1},
      {37, Be32(1), Be32(2), 0},
      {255, Be32(1), Be32(2), 0},
  };
}

TEST(KeyTypes, AscendingOrders) {
  for (const auto& c : AscendingCases())
    EXPECT_EQ(Sign(CompareStored(c.type, c.a, c.b)), c.sign) << "type " << int(c.type);
}

// Each descending type gives the negated order of its ascending twin.
TEST(KeyTypes, DescendingTwins) {
  // A multimap, because types 2 and 3 each have two descending twins. Types without a twin, such
  // as 8 and 22, give an empty range below and are skipped.
  const std::multimap<uint8_t, uint8_t> twins = {
      {0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 16}, {7, 17}, {9, 19}, {2, 18},
      {20, 21}, {3, 23}, {24, 25}, {26, 27}, {29, 32}, {30, 33}, {31, 34}, {35, 36}};
  int checked = 0;
  for (const auto& c : AscendingCases()) {
    auto [from, to] = twins.equal_range(c.type);
    for (auto it = from; it != to; ++it) {
      EXPECT_EQ(Sign(CompareStored(it->second, c.a, c.b)), -c.sign) << "type " << int(it->second);
      ++checked;
    }
  }
  // Guards against the test passing because the two tables no longer meet; with the present ones
  // 35 comparisons are made.
  EXPECT_GT(checked, 30);
}

// The type table's comparison and conversion columns describe one value: a
// number converts exactly the bytes it compares, and only string values
// convert as strings.
TEST(KeyTypes, ConversionAgreesWithTheComparedValue) {
  // Conversions that are not listed here have no fixed width to check.
  const std::map<KeyConversion, int> widths = {
      {KeyConversion::kSwap16, 2}, {KeyConversion::kSwap32, 4}, {KeyConversion::kSwap64, 8},
      {KeyConversion::kTime, 6}, {KeyConversion::kDate, 2}};
  for (int type = 0; type < kKeyTypeCount; ++type) {
    const KeyTypeInfo& info = KeyTypeOf(static_cast<uint8_t>(type));
    if (auto w = widths.find(info.conversion); w != widths.end()) {
      EXPECT_EQ(info.width, w->second) << "type " << type;
    }
    if (info.conversion == KeyConversion::kString) {
      EXPECT_TRUE(IsStringValue(info.value)) << "type " << type;
    }
    // Strings and byte runs take their length from the segment, so the table must give them no
    // width of their own.
    if (IsStringValue(info.value) || info.value == KeyValue::kBytes) {
      EXPECT_EQ(info.width, 0) << "type " << type;
    }
  }
  // Every type past the table is the ignored type.
  EXPECT_EQ(&KeyTypeOf(kKeyTypeCount), &KeyTypeOf(kKeyIgnored));
  // Comparing addresses shows that the very same table entry is returned, not just an equal one.
  EXPECT_EQ(&KeyTypeOf(255), &KeyTypeOf(kKeyIgnored));
}

// The values differ by one millionth. Version 0x30003 is the last tried that tells them apart, and
// 0x30004 the first that takes them as equal.
TEST(KeyTypes, DoublesExactInOldFiles) {
  for (uint32_t v : {0x20003u, 0x30000u, 0x30003u})
    EXPECT_EQ(CompareStored(5, BeDouble(1.0), BeDouble(1.000001), v), -1) << std::hex << v;
  for (uint32_t v : {0x30004u, 0x50000u, 0x70000u})
    EXPECT_EQ(CompareStored(5, BeDouble(1.0), BeDouble(1.000001), v), 0) << std::hex << v;
}

TEST(KeyTypes, HostFormKeysAreNotConverted) {
  INDEXDESC d;
  d.last_segment = 1;
  // Both keys hold the same 6 bytes here, so this segment ties whether it is read as a terminated
  // string or with 'a' as a length byte. The number at key offset 6 decides.
  d.segments[0] = {0, 6, 0};
  d.segments[1] = {6, 2, 1};
  uint8_t a[kKeyBufferSize] = {'a', 'b', 0, 0, 0, 0, 0x01, 0x00};  // "ab", 1 in host order
  uint8_t b[kKeyBufferSize] = {'a', 'b', 0, 0, 0, 0, 0x00, 0x02};  // "ab", 512
  EXPECT_EQ(CompareKeys(d, {0x60000, kPlatformHost}, a, b), -1);
  EXPECT_EQ(CompareKeys(d, {0x60000, 1}, a, b), 1) << "as stored they read 256 and 2";
}

TEST(KeyTypes, LaterSegmentsDecideAtTheirRunningOffset) {
  INDEXDESC d;
  d.last_segment = 2;
  // The offsets 40, 0 and 10 are places in the record. In the key the segments follow one another,
  // at 0, 4 and 9, and the comparison has to use those.
  d.segments[0] = {40, 4, 2};
  d.segments[1] = {0, 5, 6};
  d.segments[2] = {10, 2, 23};
  Bytes a = Be32(7), b = Be32(7);
  for (const Bytes& part : {PStr("KEY", 5), Be16(1)}) a.insert(a.end(), part.begin(), part.end());
  for (const Bytes& part : {PStr("KEY", 5), Be16(2)}) b.insert(b.end(), part.begin(), part.end());
  uint8_t ka[kKeyBufferSize] = {}, kb[kKeyBufferSize] = {};
  std::memcpy(ka, a.data(), a.size());
  std::memcpy(kb, b.data(), b.size());
  EXPECT_EQ(CompareKeys(d, {0x60000, 1}, ka, kb), 1) << "descending unsigned 16-bit: 1 after 2";
  EXPECT_EQ(CompareKeys(d, {0x60000, 1}, ka, ka), 0);
}

TEST(KeyTypes, DamagedStoredStringsStayInTheirSegment) {
  // A length byte far beyond the segment, and a last segment running to the
  // end of the key buffer.
  INDEXDESC d;
  d.last_segment = 0;
  d.segments[0] = {0, 128, 0};
  uint8_t a[kKeyBufferSize], b[kKeyBufferSize];
  std::memset(a, 'x', sizeof a);
  std::memset(b, 'x', sizeof b);
  // The length byte claims 255 characters in a segment of 128 bytes. All other bytes are equal and
  // nonzero, so neither a length nor a terminator stops a read before the end of the segment.
  a[0] = b[0] = 0xFF;
  EXPECT_EQ(CompareKeys(d, {0x60000, 1}, a, b), 0);
  EXPECT_EQ(CompareKeys(d, {0x60000, kPlatformHost}, a, b), 0) << "unterminated host strings";
  d.segments[0] = {0, 126, 5};  // a double at offset 120 of a 128-byte key
  d.last_segment = 1;
  // Starts at key offset 126 with 2 bytes, whereas a double takes 8 and would reach to 134, past a
  // 128-byte key.
  d.segments[1] = {0, 2, 5};
  EXPECT_EQ(CompareKeys(d, {0x60000, 1}, a, b), 0);
}

// The comparison as the key order defines it: both keys copied whole, each
// segment converted to host form in the copy just before it is compared.
int ReferenceCompare(const INDEXDESC& d, const KeyContext& ctx, const uint8_t* a, const uint8_t* b) {
  // The 8 spare bytes are needed because a number is converted at its full width even when its
  // segment is shorter: a double in an empty segment at the very end of the key still fits.
  uint8_t ka[kKeyBufferSize + 8] = {}, kb[kKeyBufferSize + 8] = {};
  std::memcpy(ka, a, kKeyBufferSize);
  std::memcpy(kb, b, kKeyBufferSize);
  const auto to_host = [](uint8_t type, uint8_t* p, uint8_t length) {
    switch (type) {
      case 0: case 6: case 7: case 10: case 16: case 17: case 29: case 30: case 31: case 32: case 33: case 34:
        // An empty segment has no room for a length byte, and length - 1 would wrap to 65535 in
        // the cast.
        if (length > 0) CvtPStrC(reinterpret_cast<char*>(p), static_cast<uint16_t>(length - 1));
        break;
      case 1: case 3: case 11: case 13: case 22: case 23: CvtGetShort(p); break;
      case 2: case 4: case 8: case 12: case 14: case 18: case 24: case 25: CvtGetLong(p); break;
      case 5: case 15: CvtGetDouble(p); break;
      case 9: case 19: CvtGetTime(p); break;
      default: break;
    }
  };
  size_t offset = 0;
  for (int s = 0; s <= std::min<int>(d.last_segment, kMaxSegments - 1); ++s) {
    const DEFSSINDEX& seg = d.segments[s];
    // A segment that would leave the key ends the comparison without an error; keys equal up to
    // there count as equal.
    if (offset + seg.length > kKeyBufferSize) break;
    if (ctx.platform_code != kPlatformHost) {
      // Converting just before the comparison matters when a segment is shorter than its type. A
      // 4-byte number in a 2-byte segment at offset 0 swaps bytes 0 to 3, and the next segment, at
      // offset 2, then sees the swapped bytes. Converting from the last segment to the first would
      // give other results.
      to_host(seg.type, ka + offset, seg.length);
      to_host(seg.type, kb + offset, seg.length);
    }
    const int r = CompareField(seg.type, seg.length, ka + offset, kb + offset, ctx);
    if (r != 0) return r;
    offset += seg.length;
  }
  return 0;
}

// Random descriptors of every type, with segments shorter than their type
// and keys that differ in a few bytes only, so that later segments decide.
// Every other descriptor is mostly of byte segments, which the key order
// compares as one run of bytes.
TEST(KeyTypes, EveryDescriptorOrdersAsTheReference) {
  // The fixed seed makes each run draw the same descriptors and keys, so a reported round can be
  // repeated.
  std::mt19937 rng(17);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  // Types 20 and 26 fill six of the nine places, so runs of neighbouring byte segments are common,
  // and the other types sometimes interrupt them.
  const uint8_t byte_types[] = {20, 26, 20, 26, 20, 26, 21, 35, 2};
  for (int round = 0; round < 20000; ++round) {
    INDEXDESC d;
    d.last_segment = static_cast<int16_t>(pick(4));
    for (int s = 0; s <= d.last_segment; ++s) {
      const auto type = static_cast<uint8_t>(round % 2 ? byte_types[pick(9)] : pick(40));
      // Even rounds draw from types 0 to 39. Every 50th round, itself even, allows lengths up to
      // 129, so that segments can run past the key; otherwise four segments take at most 44 bytes.
      d.segments[s] = {0, static_cast<uint8_t>(round % 50 == 0 ? pick(130) : pick(12)), type};
    }
    uint8_t a[kKeyBufferSize], b[kKeyBufferSize];
    // About three bytes in four are 0, 1 or 2, so many strings get a length byte that fits their
    // segment.
    for (uint8_t& x : a) x = static_cast<uint8_t>(pick(4) == 0 ? pick(256) : pick(3));
    std::memcpy(b, a, sizeof a);
    // Changes at most two of the first 24 bytes, and sometimes none, so equal keys are tried as
    // well.
    for (int n = pick(3); n > 0; --n) b[pick(24)] = static_cast<uint8_t>(pick(256));
    for (int16_t platform : {int16_t{1}, kPlatformHost}) {
      const KeyContext ctx{0x60000, platform};
      ASSERT_EQ(Sign(CompareKeys(d, ctx, a, b)), Sign(ReferenceCompare(d, ctx, a, b))) << "round " << round;
      // The swapped pair shows that the order is consistent in both directions.
      ASSERT_EQ(Sign(CompareKeys(d, ctx, b, a)), Sign(ReferenceCompare(d, ctx, b, a))) << "round " << round;
      // KeyOrder is held to exactly -1, 0 or 1, whereas CompareKeys is checked for its sign only.
      ASSERT_EQ(KeyOrder(d, ctx).Compare(a, b), Sign(ReferenceCompare(d, ctx, a, b))) << "round " << round;
    }
  }
}

class ExtractKeyTest : public ::testing::Test {
 protected:
  // The filler is neither zero nor text, so record bytes copied by mistake show up in the key.
  Bytes record_ = Bytes(64, 0xEE);
};

// An 8-byte segment has room for the length byte and 7 characters, so the length in the key must
// drop from 10 to 7 along with the text.
TEST_F(ExtractKeyTest, LongTextIsCutToTheSegment) {
  const std::string ten = "ABCDEFGHIJ";
  record_[4] = 10;
  std::memcpy(record_.data() + 5, ten.data(), 10);
  uint8_t key[kKeyBufferSize];
  EXPECT_EQ(ExtractKey(record_.data(), record_.size(), OneSegmentAt(4, 8, 0), {0x60000, 1}, key), 8);
  EXPECT_EQ(key[0], 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key + 1), 7), "ABCDEFG");
  // The key buffer starts uninitialized, so these zeros prove that extraction clears it to its end
  // and not just within the segment.
  for (int i = 8; i < kKeyBufferSize; ++i) ASSERT_EQ(key[i], 0);
}

// Without the zeroing, two records with the same short text could get different key bytes from
// whatever follows the text in the record.
TEST_F(ExtractKeyTest, BytesAfterAShortTextAreZeroed) {
  record_[0] = 2;
  record_[1] = 'h';
  record_[2] = 'i';  // bytes 3.. stay 0xEE in the record
  uint8_t key[kKeyBufferSize];
  ExtractKey(record_.data(), record_.size(), OneSegmentAt(0, 8, 6), {0x60000, 1}, key);
  const uint8_t want[8] = {2, 'h', 'i', 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(key, want, 8));
}

TEST_F(ExtractKeyTest, HostFormStringsGetATerminator) {
  std::memcpy(record_.data(), "ABCDEFGHIJ", 10);
  uint8_t key[kKeyBufferSize];
  ExtractKey(record_.data(), record_.size(), OneSegmentAt(0, 8, 29), {0x60000, kPlatformHost}, key);
  // Ten characters without a terminator are cut to seven, and the eighth byte of the segment
  // becomes the zero.
  EXPECT_STREQ(reinterpret_cast<char*>(key), "ABCDEFG");
  std::memcpy(record_.data(), "ab\0\xEE\xEE", 5);
  ExtractKey(record_.data(), record_.size(), OneSegmentAt(0, 8, 0), {0x60000, kPlatformHost}, key);
  const uint8_t want[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(key, want, 8));
}

// The key follows the order of the segments, not of the record: bytes 10 to 13 come first, then 2
// and 3, which makes 6 bytes.
TEST_F(ExtractKeyTest, NonStringSegmentsAreCopiedAsTheyAre) {
  INDEXDESC d;
  d.last_segment = 1;
  d.segments[0] = {10, 4, 2};
  d.segments[1] = {2, 2, 1};
  for (int i = 0; i < 64; ++i) record_[i] = static_cast<uint8_t>(i);
  uint8_t key[kKeyBufferSize];
  EXPECT_EQ(ExtractKey(record_.data(), record_.size(), d, {0x60000, 1}, key), 6);
  const uint8_t want[6] = {10, 11, 12, 13, 2, 3};
  EXPECT_EQ(0, std::memcmp(key, want, 6));
}

TEST_F(ExtractKeyTest, SegmentsOutsideTheRecordOrKeyAreDamage) {
  uint8_t key[kKeyBufferSize];
  // The segment would end at 68 in a record of 64 bytes.
  EXPECT_EQ(GuardedStatus([&] { ExtractKey(record_.data(), 64, OneSegmentAt(60, 8, 2), {0x60000, 1}, key); }),
            -2017);
  INDEXDESC d;
  d.last_segment = 2;
  // The record is long enough for each segment, so only the key size can be exceeded: 100 + 28
  // fills 128 bytes and the third segment asks for one more.
  Bytes big(400, 0);
  d.segments[0] = {0, 100, 20};
  d.segments[1] = {100, 28, 20};
  d.segments[2] = {128, 1, 20};
  EXPECT_EQ(GuardedStatus([&] { ExtractKey(big.data(), big.size(), d, {0x60000, 1}, key); }), -2017);
  d.last_segment = 16;
  EXPECT_EQ(GuardedStatus([&] { ExtractKey(big.data(), big.size(), d, {0x60000, 1}, key); }), -2017);
}

// A size of -1 marks a type and length that do not go together. Fixed-size types ignore the
// length, so type 3 with length 9 still takes 2 bytes. The aux answer depends on the type alone:
// type 4 stays valid there even with the refused length 2.
TEST(FieldTypes, StorageSizesAndValidity) {
  struct Case {
    int16_t type;
    int32_t length;
    int size;
    bool aux;
  };
  const Case cases[] = {
      {1, 0, 2, true},    {3, 9, 2, true},   {18, 1, 2, true},    {2, 0, 4, true},   {6, 0, 4, true},
      {14, 0, 4, true},   {19, 0, 4, true},  {4, 1, 1, true},     {4, 2, -1, true},  {5, 12, 12, true},
      {5, 0, -1, true},   {9, 3, 3, true},   {10, 5, 5, false},   {10, 0, -1, false}, {7, 0, 8, true},
      {20, 0, 8, true},   {8, 256, 256, true}, {8, 257, -1, true}, {12, 0, -1, true}, {13, 1, 1, true},
      {17, 30, 30, true}, {22, 2, 2, true},  {11, 4, -1, false},  {15, 0, 6, true},  {16, 10, 12, false},
      {16, 0, -1, false}, {21, 0, 260, false}, {0, 4, -1, false}, {23, 4, -1, false}, {-1, 4, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldStorageSize(c.type, c.length), c.size) << c.type << "/" << c.length;
    EXPECT_EQ(IsValidAuxFieldType(c.type), c.aux) << c.type;
  }
}

// Byte keys compare as unsigned bytes, the first difference deciding, over
// exactly the length given: whether the difference lies in a whole word or
// in the bytes after the last one, and bytes past the length never count.
TEST(KeyBytes, TheFirstDifferentByteWithinTheLengthDecidesAsUnsigned) {
  // Most lengths lie at or next to a multiple of 8, where whole words give way to single bytes.
  // Length 0 skips the inner loop and reaches only the last check.
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 128u}) {
    for (size_t at = 0; at < length; ++at) {
      // The pair 0x7F and 0x80 would come out reversed if bytes were compared as signed.
      for (const auto& [low, high] : {std::pair<uint8_t, uint8_t>{0x00, 0x01}, {0x7F, 0x80}, {0x01, 0xFF}}) {
        Bytes a(kKeyBufferSize + 1, 0x41), b(kKeyBufferSize + 1, 0x41);
        a[at] = low;
        b[at] = high;
        // A later byte the other way round must not count.
        if (at + 1 < length) a[at + 1] = 0xFF, b[at + 1] = 0x00;
        EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), length), -1) << length << " " << at;
        EXPECT_EQ(CompareKeyBytes(b.data(), a.data(), length), 1) << length << " " << at;
        EXPECT_EQ(CompareKeyBytes(a.data(), a.data(), length), 0);
      }
    }
    Bytes a(kKeyBufferSize + 1, 0x10), b(kKeyBufferSize + 1, 0x10);
    // The buffers have one byte more than a key so that this index exists even for length 128.
    b[length] = 0x20;
    EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), length), 0) << length;
  }
}

}  // namespace
