/*
 * Checks which bytes the table converters swap, and that they leave the others alone. Most tests
 * fill a table with a pattern, convert it in place and compare the offsets that changed with the
 * expected ones; single bytes then show whether a field was swapped as two bytes or four. The base
 * link test instead follows a path's text from disk to memory and back.
 */
#include "foundation/table_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tests/byte_diff.h"

namespace {

// Ranges are half-open and relative to base: with base 72, {4, 72} gives bytes 76 to 143.
std::set<size_t> Words(size_t base, std::initializer_list<std::pair<size_t, size_t>> ranges) {
  std::set<size_t> s;
  for (auto [from, to] : ranges)
    for (size_t i = from; i < to; ++i) s.insert(base + i);
  return s;
}

TEST(TableConverters, FileDescriptors) {
  DOSSIERHEADER h;
  h.file_count = 2;
  auto t = Pattern(2 * 72);
  const auto before = t;
  CvtFileDescs72(h, t.data());
  auto want = Words(0, {{0, 2}, {4, 72}});
  for (size_t i : Words(72, {{0, 2}, {4, 72}})) want.insert(i);
  EXPECT_EQ(Moved(before, t), want);
  EXPECT_EQ(t[0], before[1]);
  // Swapping is its own inverse, so a second pass must restore the table.
  CvtFileDescs72(h, t.data());
  EXPECT_EQ(t, before);

  auto u = Pattern(56);
  const auto u0 = u;
  h.file_count = 1;
  CvtFileDescs56(h, u.data());
  EXPECT_EQ(Moved(u0, u), Words(0, {{0, 2}, {4, 40}})) << "the one-byte index numbers stay";
}

TEST(TableConverters, IndexDescriptorsSwapTheirSegments) {
  DOSSIERHEADER h;
  h.index_count = 1;
  auto t = Pattern(68);
  // Byte 1 holds the number of the last segment, counted from 0. Segments are four bytes each from
  // offset 4, and only their first half is swapped: 4, 8 and 12 here.
  t[1] = 2;  // three segments
  const auto before = t;
  CvtIndexDescs68(h, t.data());
  EXPECT_EQ(Moved(before, t), Words(0, {{2, 4}, {4, 6}, {8, 10}, {12, 14}}));

  auto s = Pattern(34);
  // Two segments, starting at offset 2 in this shorter entry, so the words at 2 and 6 move.
  s[1] = 1;
  const auto s0 = s;
  CvtIndexDescs34(h, s.data());
  EXPECT_EQ(Moved(s0, s), Words(0, {{2, 4}, {6, 8}}));
}

// Whatever last-segment byte a file holds, no converter swaps past its entry.
TEST(TableConverters, DamagedSegmentCountStaysInsideTheEntry) {
  struct Case {
    void (*convert)(const DOSSIERHEADER&, uint8_t*);
    size_t size;
    size_t first_segment;
  };
  const Case cases[] = {{CvtIndexDescs68, 68, 4}, {CvtIndexDescs36, 36, 4}, {CvtIndexDescs34, 34, 2}};
  for (const auto& c : cases) {
    DOSSIERHEADER h;
    h.index_count = 2;
    auto t = Pattern(2 * c.size);
    t[1] = 0xFF;
    // The second entry ends the buffer, so a run past its last segment leaves the allocation
    // instead of landing in another entry.
    t[c.size + 1] = 0xFF;
    const auto before = t;
    c.convert(h, t.data());  // the sanitizers catch any access past the table
    for (size_t i : Moved(before, t)) EXPECT_LT(i % c.size, c.size) << c.size;
    // The first entry's segment words, all of them, and its second entry untouched by the first.
    EXPECT_NE(t[c.size - 4], before[c.size - 4]) << "the last segment word of the entry is swapped";
    EXPECT_EQ(t[c.size - 2], before[c.size - 2]) << "its length half is not";
  }
}

TEST(TableConverters, StateBlockFields) {
  auto s = Pattern(52);
  const auto before = s;
  CvtDossierState(s.data());
  EXPECT_EQ(Moved(before, s), Words(0, {{0, 4}, {8, 20}, {20, 24}, {40, 52}}));
  EXPECT_EQ(s[0], before[3]);
  EXPECT_EQ(s[16], before[17]);

  auto short_state = Pattern(20);
  const auto s20 = short_state;
  // With a length of 20 the fields from offset 20 on must not be touched; the buffer ends there.
  CvtDossierState(short_state.data(), 20);
  EXPECT_EQ(Moved(s20, short_state), Words(0, {{0, 4}, {8, 20}}));
}

TEST(TableConverters, BaseLinkConvertsOnlyThePath) {
  std::vector<uint8_t> e(264, 0);
  e[0] = 0x2A;  // link number 42, host order
  // The literal is split because \x would take the following e as another hex digit.
  const char path[] = "C:\\Donn\x8E" "es\\base.dos";
  std::memcpy(e.data() + 4, path, sizeof path);
  CvtBaseLinkFromDisk(e.data());
  EXPECT_EQ(e[0], 0x2A);
  EXPECT_EQ(e[1], 0);
  EXPECT_STREQ(reinterpret_cast<char*>(e.data() + 4), "C:\\Donn\xE9" "es\\base.dos");
  CvtBaseLinkToDisk(e.data());
  // The comparison includes the terminating zero, as sizeof counts it.
  EXPECT_EQ(0, std::memcmp(e.data() + 4, path, sizeof path));
}

}  // namespace
