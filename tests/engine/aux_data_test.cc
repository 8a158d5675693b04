/*
 * Writes auxiliary data of a record through AuxData and checks the result both by reading it back
 * and by looking at the raw bytes of the file. The data lies in a chain of cells that starts at
 * aux_head in the record header, and each cell links to the next until a link of 0. The length of
 * a write comes from the host's lengths entry and not from an argument, so it has to be set before
 * WriteAuxData is called. Refused writes are checked by comparing the whole file with a copy taken
 * beforehand.
 */
#include "engine/aux_data.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_errors.h"
#include "foundation/cell_layouts.h"
#include "foundation/guarded.h"
#include "tests/engine/cell_harness.h"

namespace {

using namespace ZorvikCore;
using testdb::CellHarness;
using testdb::Get16;
using testdb::Get32;

class AuxDataTest : public testing::Test {
 protected:
  AuxDataTest() : h_(testdb::CellDescription(0x60000)), record_(h_.NewRecord()) {}
  short Status(const std::function<void()>& f) { return GuardedStatus(f); }
  // A live reference into the harness, so a test that compares before and after has to take a
  // copy.
  std::vector<uint8_t>& file() { return h_.bytes(); }
  AuxData& aux() { return *h_.aux; }
  // Reads the header afresh on each call, so a value kept from before a write is not updated by
  // it.
  RECORDHEADER Header() { return h_.records->ReadRecordHeader(record_, 0); }

  // Bytes step by 13 and repeat after 256. A chunk of 16380 bytes is not a multiple of 256, so a
  // second cell filled from the start of the data would be noticed.
  std::vector<uint8_t> Data(size_t n, uint8_t seed) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(seed + i * 13);
    return d;
  }
  // Sets the length first, since the engine takes it from the host. The length is 16 bits, so data
  // must stay below 65536 bytes.
  void Write(const std::vector<uint8_t>& data) {
    h_.host.lengths[0] = uint16_t(data.size());
    aux().WriteAuxData(0, record_, data.data(), false, 0);
  }
  std::vector<uint8_t> Read(size_t n) {
    // The 0xEE fill makes bytes that the read did not write stand out in the comparison.
    std::vector<uint8_t> out(n, 0xEE);
    EXPECT_EQ(aux().ReadAuxData(0, record_, uint32_t(n), out.data()), 0);
    return out;
  }
  // The lengths of the chain's cells, from the file.
  std::vector<uint16_t> ChainLengths() {
    std::vector<uint16_t> lengths;
    // The limit of ten cells ends the walk even if a broken chain loops.
    for (uint32_t at = Header().aux_head; at != 0 && lengths.size() < 10;
         at = Get32(file(), at + AuxCellLayout::kNext)) {
      EXPECT_EQ(file()[at + CellLayout::kKind], CellLayout::kAuxLink);
      lengths.push_back(Get16(file(), at + CellLayout::kLength));
    }
    return lengths;
  }

  // Must be declared before record_, whose initializer creates the record through it.
  CellHarness h_;
  uint32_t record_;
};

TEST_F(AuxDataTest, DataLongerThanOneChunkTakesTwoCellsAndReadsBack) {
  const std::vector<uint8_t> data = Data(20000, 3);
  Write(data);
  // A cell carries at most 16380 bytes here, and 20000 - 16380 = 3620 goes into the second.
  EXPECT_EQ(ChainLengths(), (std::vector<uint16_t>{16380, 3620}));
  EXPECT_EQ(Read(20000), data);

  const RECORDHEADER h = Header();
  EXPECT_EQ(h.date, 0x5A21);
  EXPECT_EQ(h.replication, 77u);
  EXPECT_EQ(h.creator, 0x4D475221u);  // the manager's code for a creator of 0
  EXPECT_EQ(h.log_entry, 0x4C4F4721u);
  EXPECT_EQ(h.leaves, (std::vector<uint32_t>{0x400, 0x600}));
  EXPECT_EQ(h_.host.logged.size(), 1u);
}

TEST_F(AuxDataTest, RewritingReusesTheChainAndFreesTheCellsItNoLongerNeeds) {
  Write(Data(20000, 3));
  const uint32_t first = Header().aux_head;
  // The link is read before the shorter write, because afterwards the chain no longer leads to the
  // second cell.
  const uint32_t second = Get32(file(), first + 6);
  Write(Data(300, 9));
  EXPECT_EQ(Header().aux_head, first);
  EXPECT_EQ(ChainLengths(), std::vector<uint16_t>{300});
  EXPECT_EQ(file()[second + 2], CellLayout::kFree);
  EXPECT_EQ(Read(300), Data(300, 9));

  // Growing again follows the chain and links a further cell.
  Write(Data(17000, 5));
  // The first cell still takes a full 16380 bytes after holding only 300, which leaves 620 for the
  // new one.
  EXPECT_EQ(ChainLengths(), (std::vector<uint16_t>{16380, 620}));
  EXPECT_EQ(Read(17000), Data(17000, 5));
}

TEST_F(AuxDataTest, RemovingLetsGoOfTheChainAndFreesEveryCell) {
  Write(Data(20000, 3));
  const uint32_t first = Header().aux_head;
  const uint32_t second = Get32(file(), first + 6);
  // Cleared so that the check below sees only what the removal logs, which must be nothing.
  h_.host.logged.clear();
  aux().WriteAuxData(0, record_, nullptr, true, 42);
  EXPECT_EQ(Header().aux_head, 0u);
  EXPECT_EQ(Header().creator, 42u);
  EXPECT_TRUE(h_.host.logged.empty());
  EXPECT_EQ(file()[first + 2], CellLayout::kFree);
  EXPECT_EQ(file()[second + 2], CellLayout::kFree);
  EXPECT_EQ(aux().ReadAuxData(0, record_, 20000, nullptr), 1);
}

// Status 1 means there is nothing to read: no chain, or a requested length of 0. A null buffer is
// accepted and still gives the status. Asking for more than is stored zero-fills the rest, while
// asking for less, 11 of 12 bytes, is an error.
TEST_F(AuxDataTest, ReadStatusesFollowTheChainAndTheLength) {
  EXPECT_EQ(aux().ReadAuxData(0, record_, 12, nullptr), 1);
  Write(Data(12, 1));
  EXPECT_EQ(aux().ReadAuxData(0, record_, 0, nullptr), 1);
  EXPECT_EQ(aux().ReadAuxData(0, record_, 12, nullptr), 0);
  std::vector<uint8_t> out(20, 0xEE);
  EXPECT_EQ(aux().ReadAuxData(0, record_, 20, out.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), Data(12, 1));
  EXPECT_EQ(out[12], 0);  // zeroed past the data
  EXPECT_EQ(Status([&] { aux().ReadAuxData(0, record_, 11, out.data()); }), kErrBadBlock);
}

// The margin is checked for a write and for a call with null data alike. One byte below it refuses
// both, and exactly the margin is enough.
TEST_F(AuxDataTest, TooLittleFreeSpaceChangesNothing) {
  Write(Data(100, 1));
  const std::vector<uint8_t> before = file();
  h_.host.free_space = kAuxFreeMargin - 1;
  h_.host.lengths[0] = 100;
  EXPECT_EQ(Status([&] { aux().WriteAuxData(0, record_, Data(100, 2).data(), false, 0); }), kErrNoCellRoom);
  EXPECT_EQ(Status([&] { aux().WriteAuxData(0, record_, nullptr, false, 0); }), kErrNoCellRoom);
  EXPECT_EQ(file(), before);
  h_.host.free_space = kAuxFreeMargin;
  Write(Data(100, 2));
  EXPECT_EQ(Read(100), Data(100, 2));
}

// The damage is in the second cell, so the chain must be checked to its end before the first cell
// is touched. Reading, rewriting and passing null data must all fail and leave the file unchanged.
TEST_F(AuxDataTest, ADamagedChainIsRefusedBeforeAnythingChanges) {
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, uint32_t first, uint32_t second)> apply;
  };
  const Damage damages[] = {
      {"loop", [](std::vector<uint8_t>& f, uint32_t first, uint32_t second) { testdb::Put32(f, second + 6, first); }},
      {"link out of the data area", [](std::vector<uint8_t>& f, uint32_t, uint32_t second) { testdb::Put32(f, second + 6, 8); }},
      {"freed link", [](std::vector<uint8_t>& f, uint32_t, uint32_t second) { f[second + 2] = CellLayout::kFree; }},
      {"another file's link", [](std::vector<uint8_t>& f, uint32_t, uint32_t second) { f[second + 3] = 1; }},
      {"data past its cell", [](std::vector<uint8_t>& f, uint32_t, uint32_t second) { testdb::Put16(f, second + 4, 4095); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A new harness for each case keeps one kind of damage from reaching the next.
    CellHarness h(testdb::CellDescription(0x60000));
    const uint32_t record = h.NewRecord();
    h.host.lengths[0] = 20000;
    h.aux->WriteAuxData(0, record, Data(20000, 1).data(), false, 0);
    const uint32_t first = h.records->ReadRecordHeader(record, 0).aux_head;
    d.apply(h.bytes(), first, Get32(h.bytes(), first + 6));
    const std::vector<uint8_t> before = h.bytes();
    std::vector<uint8_t> out(20000);
    EXPECT_NE(GuardedStatus([&] { h.aux->ReadAuxData(0, record, 20000, out.data()); }), 0);
    EXPECT_NE(GuardedStatus([&] { h.aux->WriteAuxData(0, record, Data(20000, 2).data(), false, 0); }), 0);
    EXPECT_NE(GuardedStatus([&] { h.aux->WriteAuxData(0, record, nullptr, false, 0); }), 0);
    EXPECT_EQ(h.bytes(), before);
  }
}

}  // namespace
