/*
 * Exercises the allocator that gives out cells of six fixed capacities, each behind an 8-byte
 * head, either by carving them at the data end or by popping them from a chain of freed cells kept
 * per capacity. The tests set the gap between the data end and the index area to force one source
 * or the other, then compare positions, stored bytes and chain heads. Several overwrite heads,
 * links or the data end by hand and expect an error code with the state left as it was. The last
 * one mixes thousands of allocations and frees and then checks the whole data area cell by cell.
 */
#include "engine/cells.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/cell_layouts.h"
#include "engine/data_cells.h"
#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/cell_harness.h"

namespace {

using namespace ZorvikCore;
using testdb::CellHarness;
using testdb::Get16;
using testdb::Get32;

// In chain order: a position in this array is also the index given to StoredHead and
// WalkFreeChain, so 64 is chain 1 and 1024 is chain 3.
constexpr uint16_t kClasses[] = {16, 64, 256, 1024, 4096, 16384};

// googletest builds a new fixture for each test, so cells and chains never carry over from one
// test to the next.
class CellsTest : public testing::Test {
 protected:
  CellsTest() : h_(testdb::CellDescription(0x60000)) {}
  CellAllocator& cells() { return *h_.cells; }
  std::vector<uint8_t>& file() { return h_.bytes(); }
  short Status(const std::function<void()>& f) { return GuardedStatus(f); }
  // A live cell as a caller leaves it: a head of kind 3.
  void Mark(const CellRef& c, uint8_t kind = CellLayout::kData) {
    uint8_t b[CellLayout::kSize];
    EncodeCellHeader({c.capacity, kind, 1, 0}, b);
    // Storage 0 is the database file; the temporary storages further down have negative numbers.
    cells().WriteCell(0, c.position, b, sizeof b);
  }
  // The head has to be written before the cell can go through FreeCellAt, which is given a
  // position and no capacity.
  CellRef Alloc(uint32_t length) {
    const CellRef c = cells().AllocCell(length);
    Mark(c);
    return c;
  }

  CellHarness h_;
};

TEST_F(CellsTest, SizeClassIsTheFirstThatHoldsTheLength) {
  // Both sides of a class boundary are listed: 16 still fits class 0 and 17 needs class 1. A
  // length of 0 gets the smallest class, not an error.
  const struct {
    uint32_t length;
    size_t index;
  } cases[] = {{0, 0}, {1, 0}, {16, 0}, {17, 1}, {64, 1}, {65, 2}, {16383, 5}, {16384, 5}};
  for (const auto& c : cases) EXPECT_EQ(cells().FindSizeClass(c.length), c.index) << c.length;
  // One byte more than the largest class holds.
  EXPECT_EQ(Status([&] { cells().FindSizeClass(16385); }), kErrCellLength);
}

TEST_F(CellsTest, CarvingNeedsTheCellAndTheReserveInTheGap) {
  for (uint16_t capacity : {uint16_t{16}, uint16_t{1024}, uint16_t{16384}}) {
    SCOPED_TRACE(capacity);
    // For capacity 16 this is 24 bytes for the cell and its head, plus the reserve that must still
    // be free afterwards.
    const uint32_t needed = capacity + 8u + kCarveReserve;
    h_.SetGap(needed);
    const uint32_t end = h_.DataEnd();
    const CellRef c = cells().AllocCell(capacity);
    EXPECT_EQ(c.position, end);
    EXPECT_EQ(c.capacity, capacity);
    EXPECT_EQ(h_.DataEnd(), end + capacity + 8);
    EXPECT_EQ(cells().FreeSpace(), kCarveReserve);

    // One byte short: the old room test alone would still have carved here.
    h_.SetGap(needed - 1);
    const uint32_t before = h_.DataEnd();
    EXPECT_EQ(Status([&] { cells().AllocCell(capacity); }), kErrNoCellRoom);
    EXPECT_EQ(h_.DataEnd(), before);
  }
  // Three of the calls above threw; a depth of 0 shows that the failing path leaves the allocation
  // lock as well.
  EXPECT_EQ(h_.page.hooks.allocation_depth, 0);
}

TEST_F(CellsTest, ALargerFreeCellIsTakenOnlyWhenThereIsNoRoomToCarve) {
  const CellRef big = Alloc(1024);
  Alloc(16);  // keeps the freed cell away from the end
  cells().FreeCell(big.position, big.capacity);

  // The gap is still wide, so a cell of the exact class is carved although a free cell of 1024
  // could hold the 64 bytes.
  const CellRef carved = cells().AllocCell(64);
  EXPECT_NE(carved.position, big.position);
  EXPECT_EQ(carved.capacity, 64);
  EXPECT_EQ(h_.StoredHead(3), big.position);

  // One byte short of carving 64. The chains of 64 and 256 are empty, so the search goes up to the
  // 1024 cell, which is handed out whole and not split.
  h_.SetGap(64 + 8 + kCarveReserve - 1);
  const CellRef reused = cells().AllocCell(64);
  EXPECT_EQ(reused.position, big.position);
  EXPECT_EQ(reused.capacity, 1024);
  EXPECT_EQ(h_.StoredHead(3), 0u);
  // The head exists twice, in the file and in the loaded tables, and both must drop the cell.
  EXPECT_EQ(h_.page.tables.size_classes[3].free_head, 0u);
}

TEST_F(CellsTest, FreedCellsAreReusedLastInFirstOutWithinTheirClass) {
  std::vector<CellRef> small, large;
  // Length 50 falls in class 64 (chain 1) and 200 in class 256 (chain 2). The two groups are freed
  // through different calls, which must build the same kind of chain.
  for (int i = 0; i < 3; ++i) small.push_back(Alloc(50));
  for (int i = 0; i < 2; ++i) large.push_back(Alloc(200));
  for (const CellRef& c : small) cells().FreeCell(c.position, c.capacity);
  for (const CellRef& c : large) cells().FreeCellAt(c.position);

  // The free head lands in the file: capacity, kind 2, 0, the previous head.
  const uint32_t last = small[2].position;
  EXPECT_EQ(Get16(file(), last), 64);
  EXPECT_EQ(file()[last + 2], CellLayout::kFree);
  EXPECT_EQ(file()[last + 3], 0);
  EXPECT_EQ(Get32(file(), last + 4), small[1].position);
  EXPECT_EQ(h_.StoredHead(1), last);
  EXPECT_EQ(h_.StoredHead(2), large[1].position);
  EXPECT_EQ(cells().WalkFreeChain(1), (std::vector<uint32_t>{small[2].position, small[1].position,
                                                             small[0].position}));

  h_.SetGap(0 + 8 + kCarveReserve);  // nothing fits: every cell comes from a chain
  const int locks = h_.page.hooks.allocation_locks;
  // Counts down because the cell freed last is the head of the chain and comes out first.
  for (int i = 2; i >= 0; --i) EXPECT_EQ(cells().AllocCell(64).position, small[i].position);
  // One lock for each of the three allocations, also when the cell comes from a chain and the data
  // end does not move.
  EXPECT_EQ(h_.page.hooks.allocation_locks, locks + 3);
  EXPECT_EQ(cells().AllocCell(256).position, large[1].position);
  // 65 is the smallest length of class 256, so it takes the one cell left there.
  EXPECT_EQ(cells().AllocCell(65).position, large[0].position);
  // All chains are empty by now and even the smallest cell needs 24 bytes above the reserve.
  EXPECT_EQ(Status([&] { cells().AllocCell(10); }), kErrNoCellRoom);
  for (size_t i = 0; i < std::size(kClasses); ++i) EXPECT_EQ(h_.StoredHead(i), 0u) << i;
}

TEST_F(CellsTest, ADamagedChainIsRefusedBeforeItIsUsed) {
  struct Damage {
    const char* name;
    std::function<void(CellHarness&, uint32_t cell)> apply;
  };
  // The first two entries spoil the head in the tables, the others the freed cell itself. A head
  // at the data end minus 40 starts inside the data area, but a cell of 64 takes 72 bytes and
  // would run 32 past the end.
  const Damage damages[] = {
      {"head before the data area", [](CellHarness& h, uint32_t) { h.page.tables.size_classes[1].free_head = 100; }},
      {"head past the data end",
       [](CellHarness& h, uint32_t) { h.page.tables.size_classes[1].free_head = h.DataEnd() - 40; }},
      {"popped cell not free", [](CellHarness& h, uint32_t cell) { h.bytes()[cell + 2] = CellLayout::kRecord; }},
      {"popped cell of another class", [](CellHarness& h, uint32_t cell) { testdb::Put16(h.bytes(), cell, 256); }},
      {"next link outside the data area",
       [](CellHarness& h, uint32_t cell) { testdb::Put32(h.bytes(), cell + 4, 0x7FFFFFF0); }},
      {"next link to itself", [](CellHarness& h, uint32_t cell) { testdb::Put32(h.bytes(), cell + 4, cell); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A harness of its own for each damage, so that one does not hide the next.
    CellHarness h(testdb::CellDescription(0x60000));
    const CellRef c = h.cells->AllocCell(64);
    h.cells->AllocCell(16);
    h.cells->FreeCell(c.position, c.capacity);
    // Leaves no room to carve, so the allocation below has to go to the damaged chain.
    h.SetGap(8 + kCarveReserve);
    d.apply(h, c.position);
    // Read after the damage, since two of the cases change the head themselves; the refused calls
    // must leave that value alone.
    const uint32_t head = h.page.tables.size_classes[1].free_head;
    EXPECT_EQ(GuardedStatus([&] { h.cells->AllocCell(64); }), kErrBadBlock);
    EXPECT_EQ(GuardedStatus([&] { h.cells->WalkFreeChain(1); }), kErrBadBlock);
    EXPECT_EQ(h.page.tables.size_classes[1].free_head, head);
  }
}

TEST_F(CellsTest, AChainThatLoopsIsCaughtByEveryWalk) {
  const CellRef a = Alloc(64), b = Alloc(64);
  cells().FreeCell(a.position, a.capacity);
  cells().FreeCell(b.position, b.capacity);
  // Each cell in this loop is a proper free cell of its class and none links to itself, so looking
  // at one cell at a time finds nothing wrong.
  testdb::Put32(file(), a.position + 4, b.position);  // b -> a -> b
  EXPECT_EQ(Status([&] { cells().WalkFreeChain(1); }), kErrBadBlock);
}

TEST_F(CellsTest, FreeingRefusesWhatWouldPoisonAChain) {
  const CellRef c = Alloc(64);
  EXPECT_EQ(Status([&] { cells().FreeCell(c.position, 60); }), kErrBadBlock);  // no class of 60
  // The data end is the first byte after the last cell, so no cell can start there.
  EXPECT_EQ(Status([&] { cells().FreeCell(h_.DataEnd(), 64); }), kErrBadBlock);
  cells().FreeCell(c.position, c.capacity);
  // A second free would link the cell into its chain twice. The two calls report it with different
  // codes, and the chain must still hold the cell once.
  EXPECT_EQ(Status([&] { cells().FreeCell(c.position, c.capacity); }), kErrBadBlock);
  EXPECT_EQ(Status([&] { cells().FreeCellAt(c.position); }), kErrCellFreed);
  EXPECT_EQ(cells().WalkFreeChain(1), std::vector<uint32_t>{c.position});
}

TEST_F(CellsTest, ADataEndAboveTheIndexAreaIsDamageNotAHugeGap) {
  // One byte past the start of the index area. The gap would be minus one, which unsigned
  // arithmetic turns into almost 4 GB of room.
  h_.page.page->SetDataEnd(h_.layout().file_size - h_.page.page->Cached().index_area_size + 1);
  EXPECT_EQ(Status([&] { cells().FreeSpace(); }), kErrBadBlock);
  EXPECT_EQ(Status([&] { cells().AllocCell(16); }), kErrBadBlock);
  EXPECT_EQ(h_.page.hooks.allocation_depth, 0);
}

TEST_F(CellsTest, ReallocKeepsACellOnlyForALengthOfItsClassAndLeavesTheOldOneToTheCaller) {
  const CellRef c = Alloc(200);  // class 256
  // The shortest length of class 256, the present one and the longest. A retired position of 0
  // tells the caller that there is nothing to free.
  for (uint32_t length : {65u, 200u, 256u}) {
    const CellChange same = cells().ReallocCell(c.position, length, CellLayout::kData);
    EXPECT_EQ(same.cell.position, c.position) << length;
    EXPECT_EQ(same.retired.position, 0u) << length;
  }
  // A length of a smaller class moves to a cell of that class.
  for (const auto& [length, capacity] : {std::pair{1u, 16}, std::pair{64u, 64}}) {
    const CellChange smaller = cells().ReallocCell(c.position, length, CellLayout::kData);
    EXPECT_NE(smaller.cell.position, c.position) << length;
    EXPECT_EQ(smaller.cell.capacity, capacity) << length;
    EXPECT_EQ(smaller.retired.position, c.position) << length;
    // Only the new cell is given back; the original stays live for the next round.
    cells().FreeCell(smaller.cell.position, smaller.cell.capacity);
  }
  // 257 is the first length that class 256 cannot hold, so the cell moves up to 1024.
  const CellChange moved = cells().ReallocCell(c.position, 257, CellLayout::kData);
  EXPECT_NE(moved.cell.position, c.position);
  EXPECT_EQ(moved.cell.capacity, 1024);
  EXPECT_EQ(moved.retired.position, c.position);
  EXPECT_EQ(moved.retired.capacity, 256);
  EXPECT_EQ(file()[c.position + 2], CellLayout::kData);  // not freed yet

  // Length 0 needs no cell: the new position is 0 and the old cell is retired.
  const CellChange emptied = cells().ReallocCell(c.position, 0, CellLayout::kData);
  EXPECT_EQ(emptied.cell.position, 0u);
  EXPECT_EQ(emptied.retired.position, c.position);

  // The stored head says kData, so a caller expecting a string is refused.
  EXPECT_EQ(Status([&] { cells().ReallocCell(c.position, 10, CellLayout::kString); }), kErrBadBlock);
  h_.SetGap(8 + kCarveReserve);
  // The 1024 cell from the earlier move was never freed, so neither a chain nor the gap can serve
  // 300 bytes. The old cell must survive the failure.
  EXPECT_EQ(Status([&] { cells().ReallocCell(c.position, 300, CellLayout::kData); }), kErrNoCellRoom);
  EXPECT_EQ(file()[c.position + 2], CellLayout::kData);
}

TEST_F(CellsTest, DataCellsRoundTripAndStayInsideTheirCell) {
  // Gets capacity 64, the limit that the length of 65 below exceeds.
  const CellRef c = cells().AllocCell(40);
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  WriteDataCell(cells(), c.position, {c.capacity, CellLayout::kOldVrac, 3, 5}, data.data());
  EXPECT_EQ(Get16(file(), c.position + 4), 5);
  uint8_t out[8] = {};
  const CELLHEADER head = ReadDataCell(cells(), c.position, out, sizeof out);
  EXPECT_EQ(head.owner, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), data);
  // The cell holds 5 bytes and the buffer takes 4.
  EXPECT_EQ(Status([&] { ReadDataCell(cells(), c.position, out, 4); }), kErrBadBlock);
  // The vector holds only 5 bytes, so the refusal has to come before anything is copied.
  EXPECT_EQ(Status([&] { WriteDataCell(cells(), c.position, {c.capacity, 0, 3, 65}, data.data()); }),
            kErrBadBlock);
}

TEST_F(CellsTest, TemporaryCellsAreAppendedToTheirOwnStorage) {
  auto& temp = h_.page.temps.storages[-2];
  temp.bytes.assign(512, 0);
  // Temporary cells are not rounded up to a class: 100 stays 100 and takes 108 bytes with its
  // head, which puts the next cell at 512 + 108 = 620.
  const CellRef a = cells().AllocTempCell(-2, 100);
  EXPECT_EQ(a.position, 512u);
  EXPECT_EQ(a.capacity, 100);
  EXPECT_EQ(temp.bytes.size(), 512u + 108);
  const CellRef b = cells().AllocTempCell(-2, 30);
  EXPECT_EQ(b.position, 620u);

  uint8_t head[CellLayout::kSize];
  EncodeCellHeader({100, CellLayout::kRecord, 2, 90}, head);
  cells().WriteCell(-2, a.position, head, sizeof head);
  const uint32_t end = h_.DataEnd();
  cells().FreeTempCell(-2, a.position);
  EXPECT_EQ(Get16(temp.bytes, 512), 100);
  EXPECT_EQ(temp.bytes[514], CellLayout::kFree);
  EXPECT_EQ(Status([&] { cells().FreeTempCell(-2, a.position); }), kErrCellFreed);
  // The second cell spans 620 to 658. A head read at 652 would end at 660, two bytes past the
  // storage.
  EXPECT_EQ(Status([&] { cells().FreeTempCell(-2, b.position + 32); }), kErrBadBlock);
  EXPECT_EQ(h_.DataEnd(), end);  // the database file is not touched

  // Storage -3 does not get the 512 starting bytes that -2 was given, and allocating in it is
  // refused.
  h_.page.temps.storages[-3];
  EXPECT_EQ(Status([&] { cells().AllocTempCell(-3, 10); }), kErrBadBlock);
}

// Thousands of random allocations and frees, with the file filling up on
// the way; then a walk of the data area accounts for every byte: each cell
// is live or on its class's chain, never both, never twice.
TEST_F(CellsTest, EveryCellIsAccountedForAfterRandomAllocationsAndFrees) {
  // A fixed seed gives the same sequence on every run.
  std::mt19937 random(1234);
  std::map<uint32_t, uint16_t> live;
  int full = 0;
  for (int step = 0; step < 4000; ++step) {
    // Two steps in five free a cell, so the live cells pile up and the file fills.
    const bool free_one = !live.empty() && (random() % 5 < 2);
    if (free_one) {
      auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
      if (random() % 2)
        cells().FreeCell(it->first, it->second);
      else
        cells().FreeCellAt(it->first);
      live.erase(it);
      continue;
    }
    // One draw in three goes up to 4999, which reaches class 16384; the rest stay below 300 and
    // keep the small chains busy.
    const uint32_t length = random() % 3 == 0 ? random() % 5000 : random() % 300;
    CellRef c;
    if (GuardedStatus([&] { c = cells().AllocCell(length); }) == kErrNoCellRoom) {
      ++full;
      continue;
    }
    ASSERT_GE(c.capacity, length);
    ASSERT_TRUE(live.emplace(c.position, c.capacity).second) << "handed out twice";
    // The walk below tells live from free by the kind byte, so a reused cell must lose its kFree
    // mark.
    Mark(c);
  }
  // Without a full file the reuse of larger cells and the refusals would go untested.
  EXPECT_GT(full, 0) << "the file never filled";

  std::set<uint32_t> on_chains;
  for (size_t i = 0; i < std::size(kClasses); ++i)
    for (uint32_t p : cells().WalkFreeChain(i)) {
      // The set is shared by all chains, so a cell met twice fails, whether on one chain or on
      // two.
      ASSERT_TRUE(on_chains.insert(p).second);
      ASSERT_EQ(Get16(file(), p), kClasses[i]);
    }
  size_t seen_live = 0, seen_free = 0;
  uint32_t at = h_.layout().data_start;
  while (at < h_.DataEnd()) {
    const uint16_t capacity = Get16(file(), at);
    if (file()[at + 2] == CellLayout::kFree) {
      ASSERT_TRUE(on_chains.count(at)) << at;
      ++seen_free;
    } else {
      // at() throws for a position that is not live, so a stray cell fails here too.
      ASSERT_EQ(live.at(at), capacity) << at;
      ++seen_live;
    }
    at += capacity + 8u;
  }
  // A wrong capacity in any head would make the walk step over the end instead of landing on it.
  EXPECT_EQ(at, h_.DataEnd());
  // Equal counts close the other direction: no live or chained cell was missed by the walk.
  EXPECT_EQ(seen_live, live.size());
  EXPECT_EQ(seen_free, on_chains.size());
  EXPECT_GE(cells().FreeSpace(), kCarveReserve);
  EXPECT_EQ(h_.page.hooks.allocation_depth, 0);
}

}  // namespace
