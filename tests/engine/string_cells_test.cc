/*
 * Checks how strings are kept in cells of the engine's file: written, read back, replaced and
 * refused. The tests call StringCells and then look at the harness's raw bytes at the returned
 * offset, or change those bytes to spoil a cell. A replacement that moves hands the new offset to
 * a callback, and the old cell may be freed only after that callback has switched the reference.
 * Raised errors reach the tests as status numbers.
 */
#include "engine/string_cells.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/cell_harness.h"

namespace {

using namespace ZorvikCore;
using testdb::CellHarness;
using testdb::Get16;

class StringCellsTest : public testing::Test {
 protected:
  StringCellsTest() : h_(testdb::CellDescription(0x60000)), strings_(*h_.cells) {}
  short Status(const std::function<void()>& f) { return GuardedStatus(f); }
  std::vector<uint8_t>& file() { return h_.bytes(); }

  // Has to stay declared before strings_, which is built on this harness's cells.
  CellHarness h_;
  StringCells strings_;
};

TEST_F(StringCellsTest, TextsUpTo1023CharactersRoundTripWithTheirZero) {
  for (size_t n : {size_t{0}, size_t{15}, size_t{16}, size_t{1023}}) {
    SCOPED_TRACE(n);
    const std::string text(n, 'f');
    const uint32_t p = strings_.NewStringCell(1, text);
    EXPECT_EQ(file()[p + 2], CellLayout::kString);
    EXPECT_EQ(file()[p + 3], 1);
    // The stored length counts the zero: 15 characters give 16, and 16 give 17. The text starts at
    // p + 8, so its zero lies at p + 8 + n.
    EXPECT_EQ(Get16(file(), p + 4), n + 1);
    EXPECT_EQ(file()[p + 8 + n], 0);
    EXPECT_EQ(strings_.ReadStringCell(p, 1), text);
  }
}

TEST_F(StringCellsTest, ATextNoReadCouldTakeIsRefusedBeforeAnythingChanges) {
  // An unchanged data end shows that no cell was carved for the refused text.
  const uint32_t end = h_.DataEnd();
  EXPECT_EQ(Status([&] { strings_.NewStringCell(1, std::string(1024, 'x')); }), kErrStringTooLong);
  EXPECT_EQ(h_.DataEnd(), end);
  const uint32_t p = strings_.NewStringCell(1, "sum(a)");
  bool switched = false;
  EXPECT_EQ(Status([&] { strings_.ReplaceStringCell(p, 1, std::string(1024, 'x'), [&](uint32_t) { switched = true; }); }),
            kErrStringTooLong);
  EXPECT_FALSE(switched);
  EXPECT_EQ(strings_.ReadStringCell(p, 1), "sum(a)");
}

TEST_F(StringCellsTest, ReplacingKeepsAFittingCellAndFreesAMovedOneOnlyAfterTheSwitch) {
  const uint32_t p = strings_.NewStringCell(1, "a+b");  // class 16
  uint32_t reference = p;
  const auto store = [&](uint32_t q) {
    // The new cell is written and the old one still whole when the
    // reference moves.
    EXPECT_EQ(strings_.ReadStringCell(q, 1), std::string(100, 'z'));
    EXPECT_EQ(strings_.ReadStringCell(p, 1), "a*b*c*d*e*f*g*h");
    reference = q;
  };
  // 15 characters and the zero just fill the 16 bytes. The callback is not called for a cell that
  // stays, or its expectations would fail.
  EXPECT_EQ(strings_.ReplaceStringCell(p, 1, "a*b*c*d*e*f*g*h", store), p);
  EXPECT_EQ(reference, p);
  const uint32_t q = strings_.ReplaceStringCell(p, 1, std::string(100, 'z'), store);
  EXPECT_NE(q, p);
  EXPECT_EQ(reference, q);
  EXPECT_EQ(file()[p + 2], CellLayout::kFree);
  EXPECT_EQ(strings_.ReadStringCell(q, 1), std::string(100, 'z'));
}

TEST_F(StringCellsTest, AFailedReplacementLeavesTheOldStringNamedAndWhole) {
  const uint32_t p = strings_.NewStringCell(1, "a+b");
  // The reference cannot be switched: the new cell is given back.
  const uint32_t end = h_.DataEnd();
  EXPECT_EQ(Status([&] { strings_.ReplaceStringCell(p, 1, std::string(100, 'z'), [](uint32_t) { Raise(-3029); }); }),
            -3029);
  EXPECT_EQ(strings_.ReadStringCell(p, 1), "a+b");
  EXPECT_EQ(h_.cells->WalkFreeChain(2).size(), 1u);
  // The 101 bytes took a cell of 256 with 8 in front. It went to a free chain, so the data end
  // does not move back.
  EXPECT_EQ(h_.DataEnd(), end + 256 + 8);

  // A full file.
  h_.SetGap(8 + kCarveReserve);
  bool switched = false;
  // 301 bytes cannot use the 256-byte cell freed above, so a new one would have to be carved.
  EXPECT_EQ(Status([&] { strings_.ReplaceStringCell(p, 1, std::string(300, 'z'), [&](uint32_t) { switched = true; }); }),
            kErrNoCellRoom);
  EXPECT_FALSE(switched);
  EXPECT_EQ(strings_.ReadStringCell(p, 1), "a+b");
}

TEST_F(StringCellsTest, ReadingRefusesCellsThatAreNotThisFilesString) {
  const uint32_t p = strings_.NewStringCell(1, "x");
  // The number passed must equal the one stored at p + 3, which is 1 here.
  EXPECT_EQ(Status([&] { strings_.ReadStringCell(p, 0); }), kErrBadBlock);
  file()[p + 2] = CellLayout::kData;
  EXPECT_EQ(Status([&] { strings_.ReadStringCell(p, 1); }), kErrBadBlock);
  EXPECT_EQ(Status([&] { strings_.ReplaceStringCell(p, 1, "y", [](uint32_t) {}); }), kErrBadBlock);
  file()[p + 2] = CellLayout::kFree;
  EXPECT_EQ(Status([&] { strings_.ReadStringCell(p, 1); }), kErrCellFreed);

  const uint32_t big = strings_.NewStringCell(1, std::string(1023, 'q'));
  // One more than the 1024 that the longest text takes with its zero.
  testdb::Put16(file(), big + 4, 1025);
  EXPECT_EQ(Status([&] { strings_.ReadStringCell(big, 1); }), kErrBadBlock);
}

}  // namespace
