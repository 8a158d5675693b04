/*
 * Drives the page layer over a database image held in memory and checks each call three ways: the
 * raw bytes in the image, the value a getter returns, and the cached state. The fixture builds a
 * fresh image and harness for each test, so damage and injected faults stay inside one test. Some
 * tests damage a block or a chain first, or make the storage fail, and then check the status along
 * with what was left unchanged. Counters in the lock hooks and in the cache show which path a
 * transfer took. The cache-mode test at the end wraps the counting cache to log every block
 * transfer it is handed.
 */
#include "engine/page.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_errors.h"
#include "engine/structure_converters.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "foundation/state_layout.h"
#include "foundation/table_layouts.h"
#include "tests/engine/page_harness.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace ZorvikCore;
namespace B = BlockLayout;
namespace S = StateLayout;

// Five indexes on file 0, so that index 3 can be handed a block of index 4.
testdb::Description FiveIndexes(uint32_t version) {
  testdb::Description d = testdb::SampleDescription(version);
  d.indexes = {};
  // Indexes get the numbers 0 to 4 in push order. The tests rely on where the roots then lie:
  // index 4 at position 512, index 3 at 1024 and index 2 at 1536.
  for (int i = 0; i < 5; ++i) d.indexes.push_back({0, 0, {testdb::Segment{uint16_t(i * 4), 4, 2}}});
  d.aux = {};
  return d;
}

class PageTest : public testing::Test {
 protected:
  // The version is a parameter so that a derived fixture can run the same setup on an older file
  // format.
  explicit PageTest(uint32_t version = 0x60000) : db_(FiveIndexes(version)), h_(db_.bytes()) {}
  PageLayer& page() { return *h_.page; }
  // A live reference to the stored bytes: later writes show through it. Tests that compare before
  // and after copy it with `const auto`, which drops the reference.
  std::vector<uint8_t>& file() { return h_.storage.bytes; }
  const testdb::Layout& layout() const { return db_.layout(); }
  uint32_t StateWord(int offset) { return testdb::Get32(file(), layout().state + offset); }
  short Status(const std::function<void()>& f) { return GuardedStatus(f); }

  // Must stay declared before h_, whose initializer takes the image from it. The harness receives
  // its own vector, so page writes never reach db_.
  testdb::Database db_;
  testdb::PageHarness h_;
};

// Every setter has to do two things, store the word at its offset and refresh the cached copy.
// Checking the raw word as well as the getter catches a setter and getter that agree on a wrong
// offset.
TEST_F(PageTest, StateFieldsLandWhereTheyLieAndRefreshTheCachedCopy) {
  struct Field {
    const char* name;
    int offset;
    std::function<void(uint32_t)> set;
    std::function<uint32_t()> get;
    std::function<uint32_t()> cached;
  };
  PageLayer& p = page();
  const Field fields[] = {
      {"data end", S::kDataEnd, [&](uint32_t v) { p.SetDataEnd(v); }, [&] { return p.GetDataEnd(); },
       [&] { return p.Cached().data_end.load(); }},
      {"index area", S::kIndexAreaSize, [&](uint32_t v) { p.SetIndexAreaSize(v); },
       [&] { return p.GetIndexAreaSize(); }, [&] { return p.Cached().index_area_size.load(); }},
      {"free head", S::kFreeBlockHead, [&](uint32_t v) { p.SetFreeBlockHead(v); },
       [&] { return p.GetFreeBlockHead(); }, [&] { return p.Cached().free_block_head; }},
      {"replication", S::kReplication, [&](uint32_t v) { p.SetReplication(v); },
       [&] { return p.GetReplication(); }, [&] { return p.Cached().replication; }},
      {"log head", S::kLogHead, [&](uint32_t v) { p.SetLogHead(v); }, [&] { return p.GetLogHead(); },
       [&] { return p.Cached().log_head; }},
      {"log tail", S::kLogTail, [&](uint32_t v) { p.SetLogTail(v); }, [&] { return p.GetLogTail(); },
       [&] { return p.Cached().log_tail; }},
      {"removed head", S::kRemovedHead, [&](uint32_t v) { p.SetRemovedHead(v); },
       [&] { return p.GetRemovedHead(); }, [&] { return p.Cached().removed_head; }},
  };
  // Four different bytes, so a word stored in the wrong byte order cannot compare equal.
  uint32_t value = 0x01020304;
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    f.set(value);
    EXPECT_EQ(StateWord(f.offset), value);
    EXPECT_EQ(f.get(), value);
    EXPECT_EQ(f.cached(), value);
    // Each field gets a value of its own, 0x01020304, then 0x02030405 and so on, so a value left
    // over from the previous field cannot pass.
    value += 0x01010101;
  }
  // The user count and open mode are 16 bits wide, unlike the words above, and are therefore read
  // back with Get16.
  p.SetUserCount(0x0A0B);
  p.SetOpenMode(0x0C0D);
  EXPECT_EQ(testdb::Get16(file(), layout().state + S::kUserCount), 0x0A0B);
  EXPECT_EQ(testdb::Get16(file(), layout().state + S::kOpenMode), 0x0C0D);
  EXPECT_EQ(p.GetUserCount(), 0x0A0B);

  std::array<uint8_t, 16> guid{};
  guid[15] = 1;
  // Has to run before SetGuid, since it compares with the GUID the image was built with.
  EXPECT_EQ(p.GetGuid(), db_.description().guid);
  p.SetGuid(guid);
  EXPECT_EQ(p.Cached().guid, guid);
  EXPECT_EQ(file()[layout().state + S::kGuid + 15], 1);
}

TEST_F(PageTest, VracAndRecordCountEntries) {
  PageLayer& p = page();
  // Entry 4 is the last valid one. Its fields lie at the table start plus 4 times the entry size
  // plus the field offset, so a wrong stride would show here where entry 0 would hide it.
  p.SetVracPosition(4, 0x11223344);
  p.SetVracLength(4, 0x5566);
  EXPECT_EQ(testdb::Get32(file(), layout().vrac + 4 * VracLayout::kSize + VracLayout::kPosition), 0x11223344u);
  EXPECT_EQ(testdb::Get16(file(), layout().vrac + 4 * VracLayout::kSize + VracLayout::kLength), 0x5566);
  EXPECT_EQ(p.GetVracPosition(4), 0x11223344u);
  for (int16_t bad : {-1, 5, 32767})
    EXPECT_EQ(Status([&] { p.GetVracPosition(bad); }), kErrBadVracNumber) << bad;

  // The top bit is set, so a count handled as a signed number on the way would not compare equal.
  p.SetRecordCount(1, 0xDEADBEEF);
  EXPECT_EQ(testdb::Get32(file(), layout().record_count + RecordCountLayout::kSize), 0xDEADBEEFu);
  EXPECT_EQ(p.GetRecordCount(1), 0xDEADBEEFu);
  // Files 0 and 1 exist, so 2 is the first number past the end.
  EXPECT_EQ(Status([&] { p.GetRecordCount(2); }), kErrBadFileNumber);
  // A temporary object keeps its own count.
  p.SetRecordCount(-3, 9);
  // A negative number is routed to the temporary storages' own table instead of the record counts
  // in the database file.
  EXPECT_EQ(h_.temps.counts[-3], 9u);
  EXPECT_EQ(p.GetRecordCount(-3), 9u);
}

TEST_F(PageTest, EveryFileAccessHoldsTheFileIoHookAlsoWhenItFails) {
  PageLayer& p = page();
  const int before = h_.hooks.file_io_locks;
  p.GetDataEnd();
  uint8_t block[512];
  p.ReadIndexBlock(512, 4, block);
  // One hook pair for the state word and one for the index block.
  EXPECT_EQ(h_.hooks.file_io_locks, before + 2);
  h_.storage.plan().Fail(testdb::StorageOp::kRead, 1, testdb::FaultRepeat::kFromThenOn);
  EXPECT_EQ(Status([&] { p.GetDataEnd(); }), testdb::FaultPlan::kIoError);
  // The failed read leaves by a raised error, so a depth of 0 proves that the unlock also runs on
  // that way out.
  EXPECT_EQ(h_.hooks.file_io_depth, 0);
}

// A storage that keeps each of its transfers whole by itself, as the log's
// does under its mutex.
class WholeTransferStorage : public testdb::FaultPlanStorage {
 public:
  using FaultPlanStorage::FaultPlanStorage;
  // This answer is what lets the page layer leave out the file-I/O hook for reads that the cache
  // does not keep.
  bool SerializesTransfers() const override { return true; }
};

TEST(PageReadsAlone, OnlyUncachedReadsOfAStorageThatKeepsTransfersWholeGoWithoutTheFileIoHook) {
  const testdb::Database db(FiveIndexes(0x60000));
  WholeTransferStorage storage(db.bytes());
  testdb::CountingHooks hooks;
  CountingBlockCache cache;
  testdb::TempStorages temps;
  const DossierTables tables = ReadDossierTables(storage);
  PageLayer p(tables.header, storage, hooks, cache, temps, &storage);
  // The hook count starts at zero with the new object, so the check below covers the reads made
  // here too.
  p.LoadCachedState();
  uint8_t block[512];
  p.ReadIndexBlock(512, 4, block);
  bool visited = false;
  p.VisitIndexBlock(512, 4, [&](const IndexBlockView&) { visited = true; });
  EXPECT_TRUE(visited);
  const uint32_t end = p.GetDataEnd();
  EXPECT_EQ(hooks.file_io_locks, 0);
  // The two index block reads each miss. The state words read by LoadCachedState and GetDataEnd
  // add nothing to the count, so they do not go through the cache's block reads.
  EXPECT_EQ(cache.Counters().misses, 2u);
  // Writes keep the hook.
  p.SetDataEnd(end);
  EXPECT_EQ(hooks.file_io_locks, 1);
  // A cache that keeps blocks may write one back to make room for a read.
  p.SetCacheMode(kCacheWriteThrough);
  p.ReadIndexBlock(512, 4, block);
  EXPECT_EQ(hooks.file_io_locks, 2);
  EXPECT_EQ(hooks.file_io_depth, 0);
}

class OldPageTest : public PageTest {
 protected:
  // 0x30004 is below both 0x40000 and 0x60000, so neither group of later state fields is present.
  OldPageTest() : PageTest(0x30004) {}
};

TEST_F(OldPageTest, ReplicationAndGuidAreFixedBefore40000And60000) {
  PageLayer& p = page();
  const auto bytes = file();
  // Taken after the harness has loaded its tables and cached state, so only reads made by the
  // getters below could raise it.
  const int reads = h_.storage.plan().Count(testdb::StorageOp::kRead);
  EXPECT_EQ(p.GetReplication(), 1u);
  EXPECT_EQ(p.GetGuid(), (std::array<uint8_t, 16>{}));
  EXPECT_EQ(p.GetLogHead(), 0u);
  EXPECT_EQ(h_.storage.plan().Count(testdb::StorageOp::kRead), reads) << "nothing is read";
  // For an old file these setters return without an error and without effect; a write would land
  // on bytes that this version does not use for the field.
  p.SetReplication(7);
  p.SetGuid(std::array<uint8_t, 16>{1});
  p.SetLogHead(9);
  EXPECT_EQ(file(), bytes) << "nothing is written";
}

// --- Index blocks --------------------------------------------------------------

TEST_F(PageTest, BlockChecksGiveTheIndexErrorOfTheIndexAsked) {
  // The root of index 3 is at position 2 x 512.
  const uint32_t root3 = 1024;
  struct Damage {
    const char* name;
    std::function<void(testdb::Block&)> change;
    // Cases that damage the block itself are read at the root of index 3. The position cases leave
    // that block intact and ask for another place, so only the position can be the reason for the
    // refusal.
    std::function<uint32_t(const testdb::Layout&)> position = [](const testdb::Layout&) { return 1024u; };
  };
  const auto at = [](uint32_t p) { return [p](const testdb::Layout&) { return p; }; };
  // The last whole block below the data-area end.
  const auto in_data = [](const testdb::Layout& l) {
    // Positions count back from the end of the file, so a larger one lies nearer its start. Were
    // file_size - data_start 10000, then 10000 / 512 = 19, plus 1 is 20, and 20 x 512 = 10240:
    // aligned, and starting 240 bytes before data_start.
    return ((l.file_size - l.data_start) / 512 + 1) * 512;
  };
  // Entries begin at byte 24, which leaves 512 - 24 = 488 bytes, and `used` must stay below that.
  // Position 6 x 512 is just beyond the five roots, which fill 512 to 2560. 0xFFFFFE00 is a
  // multiple of 512, so it passes an alignment check and has to fail on range.
  const Damage cases[] = {
      {"carries index 4", [](testdb::Block& b) { b.index = 4; }},
      {"free", [](testdb::Block& b) { b.kind = 2; }},
      {"unknown kind", [](testdb::Block& b) { b.kind = 9; }},
      {"used fills the room", [](testdb::Block& b) { b.used = 488; }},
      {"used past the block", [](testdb::Block& b) { b.used = 0x7FFF; }},
      {"flags of another version", [](testdb::Block& b) { b.flags = 1; }},
      {"key past the key buffer", [](testdb::Block& b) { b.key_length = 129; }},
      {"position 0", [](testdb::Block&) {}, at(0)},
      {"position not on a block", [](testdb::Block&) {}, at(root3 + 4)},
      {"position in the data area", [](testdb::Block&) {}, in_data},
      {"position in the free gap", [](testdb::Block&) {}, at(6 * 512)},
      {"position past the start of the file", [](testdb::Block&) {}, at(0xFFFFFE00)},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    // A new image for each case, so one case's damage cannot cause the refusal expected in the
    // next.
    testdb::Database db(FiveIndexes(0x60000));
    testdb::Block b = db.EmptyRoot(3);
    c.change(b);
    db.PutBlock(root3, b);
    testdb::PageHarness h(db.bytes());
    uint8_t block[512];
    const uint32_t position = c.position(db.layout());
    // The code depends on the index asked for, not on the number the block carries: index 3 gives
    // -2105 here, index 1 gives -2103 in later tests.
    EXPECT_EQ(GuardedStatus([&] { h.page->ReadIndexBlock(position, 3, block); }), -2105);
    // The header-only read must refuse the same blocks, although it does not fetch the entries.
    EXPECT_EQ(GuardedStatus([&] { h.page->ReadIndexBlockHeader(position, 3, block); }), -2105);
  }
  // A full block that still leaves room is read.
  testdb::Database db(FiveIndexes(0x60000));
  testdb::Block b = db.EmptyRoot(3);
  // 487 is the largest accepted value, one below the 488 bytes of entry room.
  b.used = 487;
  db.PutBlock(root3, b);
  testdb::PageHarness h(db.bytes());
  uint8_t block[512];
  EXPECT_EQ(h.page->ReadIndexBlock(root3, 3, block), B::kLeaf);
}

TEST_F(PageTest, WrittenBlocksAreStoredBigEndianAndReadBackInHostOrder) {
  testdb::Block b = db_.EmptyRoot(2);
  b.kind = 0;
  b.parent = 0x00000600;
  b.next = 0x01020304;
  b.count = 77;
  b.entries = {{0x00001000, {1, 2, 3, 4}}, {0x00002000, {5, 6, 7, 8}}};
  // The expected disk image comes from the test builder, not from the page layer, so an error in
  // the layer's own conversion cannot cancel itself out.
  const auto stored = testdb::BlockBytes(b);
  const uint32_t root2 = 3 * 512;

  uint8_t host[512];
  std::copy(stored.begin(), stored.end(), host);
  CvtIndexBlockFromDisk(host);
  uint8_t copy[512];
  // Kept to detect a write that swaps the caller's buffer in place and does not swap it back.
  std::copy(host, host + 512, copy);
  page().WriteIndexBlock(root2, host);
  EXPECT_TRUE(std::equal(host, host + 512, copy)) << "the caller's block stays in host order";
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), file().begin() + layout().BlockOffset(root2)));

  uint8_t back[512];
  EXPECT_EQ(page().ReadIndexBlock(root2, 2, back), B::kInternal);
  EXPECT_TRUE(std::equal(back, back + 512, host));
  EXPECT_EQ(page().ReadIndexBlockHeader(root2, 2, back), B::kInternal);
  EXPECT_EQ(LoadU32LE(back + B::kSubtreeCount), 77u);
  EXPECT_EQ(LoadU32LE(back + B::kNext), 0x01020304u);

  // Only the header is written by the header form.
  StoreU32LE(host + B::kNext, 0x0A0B0C0D);
  // Byte 24 is the start of the first entry. It is changed only in memory, and the last check
  // finds 0x00001000 still on disk, which proves that the header form stops before the entries.
  StoreU32LE(host + 24, 0xFFFFFFFF);
  page().WriteIndexBlockHeader(root2, host);
  EXPECT_EQ(testdb::Get32(file(), layout().BlockOffset(root2) + B::kNext), 0x0A0B0C0Du);
  EXPECT_EQ(testdb::Get32(file(), layout().BlockOffset(root2) + 24), 0x00001000u);
}

TEST_F(PageTest, ABlockIsNeverWrittenIntoTheDataArea) {
  uint8_t host[512] = {};
  host[B::kFlags] = 3;
  StoreU16LE(host + B::kIndexNumber, 1);
  const auto before = file();
  // The block would begin 512 bytes before data_start, as the file offset is file_size minus the
  // position.
  const uint32_t into_data = layout().file_size - layout().data_start + 512;
  EXPECT_EQ(Status([&] { page().WriteIndexBlock(into_data, host); }), -2103);
  EXPECT_EQ(file(), before);
}

TEST_F(PageTest, IndexAreaGrowsWhileTheGapIsAtLeast3073) {
  const uint32_t area = page().Cached().index_area_size.load();
  const uint32_t size = layout().file_size;
  // The gap is file size minus index area minus data end. This sets it to exactly 3073, the
  // smallest that still allows growth.
  page().SetDataEnd(size - area - 3073);
  EXPECT_EQ(page().AllocIndexBlock(0), area + 512);
  EXPECT_EQ(StateWord(S::kIndexAreaSize), area + 512);
  // The area is now 512 larger, so that must be subtracted too; the gap becomes 3072, one byte
  // short. The allocation then reports a full file by returning 0 and leaves the stored area size
  // alone.
  page().SetDataEnd(size - (area + 512) - 3072);
  EXPECT_EQ(page().AllocIndexBlock(0), 0u) << "full";
  EXPECT_EQ(StateWord(S::kIndexAreaSize), area + 512);
  EXPECT_EQ(h_.hooks.allocation_depth, 0);
  EXPECT_GE(h_.hooks.allocation_locks, 2);
}

TEST_F(PageTest, AFreedBlockIsAllocatedAgainAndEmptiesTheChain) {
  const uint32_t p = page().AllocIndexBlock(1);
  ASSERT_NE(p, 0u);
  page().FreeIndexBlock(1, p);
  EXPECT_EQ(StateWord(S::kFreeBlockHead), p);
  // The index area grows inside the gap, so the file keeps its size and this offset is valid after
  // the allocation.
  const uint32_t at = layout().file_size - p;
  EXPECT_EQ(file()[at + B::kKind], B::kFree);
  // The chain was empty before, so the freed block becomes the head and its next link is 0.
  EXPECT_EQ(testdb::Get32(file(), at + B::kNext), 0u);
  uint8_t block[512];
  EXPECT_EQ(Status([&] { page().ReadIndexBlock(p, 1, block); }), -2103) << "a free block is not read";

  // The free chain is used before the index area grows. The head takes over the block's next link,
  // here 0, in the file and in the cached state.
  EXPECT_EQ(page().AllocIndexBlock(1), p);
  EXPECT_EQ(StateWord(S::kFreeBlockHead), 0u);
  EXPECT_EQ(page().Cached().free_block_head, 0u);
}

TEST_F(PageTest, AFreeChainThatNamesALiveBlockOrTheDataAreaIsRefused) {
  // Three bad heads: the live root of index 4, a position too far towards the start of the file,
  // and one that is not a multiple of 512.
  for (uint32_t head : {uint32_t{512}, layout().file_size - layout().data_start + 1024, 100u}) {
    SCOPED_TRACE(head);
    page().SetFreeBlockHead(head);
    // Must follow SetFreeBlockHead, which writes to the file itself; the comparison is about
    // AllocIndexBlock alone.
    const auto before = file();
    EXPECT_EQ(Status([&] { page().AllocIndexBlock(0); }), kErrBadBlock);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(h_.hooks.allocation_depth, 0);
  }
}

TEST_F(PageTest, AFailedWriteLeavesTheFileAndTheCachedStateAsTheyWere) {
  const auto before = file();
  const uint32_t area = page().Cached().index_area_size.load();
  h_.storage.plan().Fail(testdb::StorageOp::kWrite, 1, testdb::FaultRepeat::kFromThenOn);
  EXPECT_EQ(Status([&] { page().AllocIndexBlock(0); }), testdb::FaultPlan::kIoError);
  // The cached size may change only once the write has succeeded. Otherwise the cache would count
  // a block that the file does not have.
  EXPECT_EQ(page().Cached().index_area_size.load(), area);
  uint8_t host[512] = {};
  host[B::kFlags] = 3;
  EXPECT_EQ(Status([&] { page().WriteIndexBlock(512, host); }), testdb::FaultPlan::kIoError);
  EXPECT_EQ(file(), before);
  EXPECT_EQ(h_.hooks.allocation_depth, 0);
  EXPECT_EQ(h_.hooks.file_io_depth, 0);
}

// A temporary index: its own storage in host order, root at 512.
TEST_F(PageTest, TemporaryIndexBlocks) {
  testdb::Block root;
  root.index = -1;
  root.flags = 3;
  root.key_length = 4;
  auto stored = testdb::BlockBytes(root);
  CvtIndexBlockFromDisk(stored.data());  // temporary storage holds host order
  testdb::FaultPlanStorage& temp = h_.temps.storages[-1];
  // In temporary storage a position is a plain offset from the start. The first 512 bytes are only
  // filler, because position 0 is refused and the root lies at 512.
  temp.bytes = stored;
  temp.bytes.insert(temp.bytes.end(), stored.begin(), stored.end());

  uint8_t block[512];
  EXPECT_EQ(page().ReadIndexBlock(512, -1, block), B::kLeaf);
  EXPECT_EQ(Status([&] { page().ReadIndexBlock(512, -2, block); }), kErrBadIndexNumber);
  EXPECT_EQ(Status([&] { page().ReadIndexBlock(0, -1, block); }), kErrIndexOther);

  // Allocation appends: the storage held 1024 bytes, so the new block starts there and the storage
  // grows to 1536.
  EXPECT_EQ(page().AllocIndexBlock(-1), 1024u);
  EXPECT_EQ(temp.bytes.size(), 1536u);
  std::copy(block, block + 512, temp.bytes.begin() + 1024);
  page().WriteIndexBlock(1024, block);
  EXPECT_TRUE(std::equal(block, block + 512, temp.bytes.begin() + 1024)) << "written as it is";

  page().FreeIndexBlock(-1, 1024);
  EXPECT_EQ(temp.bytes[1024 + B::kKind], B::kFree);
  EXPECT_EQ(LoadU32LE(temp.bytes.data() + 1024 + B::kNext), 0u);
  EXPECT_EQ(page().Cached().free_block_head, 0u) << "temporary storage keeps no chain";
}

TEST_F(PageTest, DamagedTemporaryBlocksAreRefusedInHostOrder) {
  // Temporary blocks are checked as they are held, little-endian: a field
  // read in the stored order of the database file would pass or fail apart.
  struct Damage {
    const char* name;
    std::function<void(testdb::Block&)> change;
  };
  // Used 0x200 is 512 and too large for the block, but with its bytes swapped it would read as 2
  // and be accepted. That case therefore fails if the check uses the wrong byte order.
  const Damage cases[] = {
      {"carries index -2", [](testdb::Block& b) { b.index = -2; }},
      {"free", [](testdb::Block& b) { b.kind = 2; }},
      {"flags of a permanent block of 0x30001", [](testdb::Block& b) { b.flags = 1; }},
      {"used fills the room", [](testdb::Block& b) { b.used = B::EntryRoom(B::kAllFlags); }},
      {"used 0x200, 2 if read in stored order", [](testdb::Block& b) { b.used = 0x200; }},
      {"key past the key buffer", [](testdb::Block& b) { b.key_length = 129; }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    testdb::Block root;
    root.index = -1;
    root.key_length = 4;
    // The change is made before the conversion to host order, so each damaged field reaches the
    // check in the order temporary blocks are held in.
    c.change(root);
    auto stored = testdb::BlockBytes(root);
    CvtIndexBlockFromDisk(stored.data());
    testdb::FaultPlanStorage& temp = h_.temps.storages[-1];
    temp.bytes.assign(512, 0);
    temp.bytes.insert(temp.bytes.end(), stored.begin(), stored.end());
    uint8_t block[512];
    // Temporary indexes share one error code, where permanent ones get a code that depends on
    // their number.
    EXPECT_EQ(Status([&] { page().ReadIndexBlock(512, -1, block); }), kErrIndexOther);
  }
}

// --- Cache modes ---------------------------------------------------------------

// Whether a block is kept and a write goes through is the cache's rule (the
// library's is tested with its cache); the page layer hands it every
// transfer with its mode and the block's file, the database file's under
// the file-I/O hooks.
struct RecordingCache : CountingBlockCache {
  // The member is a reference, so each record sees the hook depth of that moment. The hooks must
  // outlive the cache.
  explicit RecordingCache(const testdb::CountingHooks& hooks) : hooks(hooks) {}
  void ReadBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position, void* out,
                 uint16_t length) override {
    // Recorded before forwarding, so a transfer that fails further down is logged too.
    Record('r', source, number);
    CountingBlockCache::ReadBlock(source, base, number, position, out, length);
  }
  void WriteBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                  const void* data, uint16_t length) override {
    Record('w', source, number);
    CountingBlockCache::WriteBlock(source, base, number, position, data, length);
  }
  struct Call {
    char what;
    int16_t number, mode;
    const IPositionedStorage* storage;
    int hooks_held;
    bool operator==(const Call&) const = default;
  };
  void Record(char what, IBlockSource& source, int16_t number) {
    // The storage is asked of the source by number, which shows whether the page layer resolves 0
    // to the database file and -1 to the temporary storage.
    calls.push_back({what, number, source.GetCacheMode(), &source.GetIndexStorage(number),
                     hooks.file_io_depth});
  }
  const testdb::CountingHooks& hooks;
  std::vector<Call> calls;
};

TEST(PageCache, EveryModeHandsEachTransferToTheCache) {
  testdb::Database db(testdb::SampleDescription(0x60000));
  testdb::FaultPlanStorage storage(db.bytes());
  testdb::CountingHooks hooks;
  testdb::TempStorages temps;
  RecordingCache cache(hooks);
  DossierTables t = ReadDossierTables(storage);
  PageLayer page(t.header, storage, hooks, cache, temps, &storage);
  page.LoadCachedState();
  temps.storages[-1].bytes.assign(1024, 0);
  // The address stays valid because std::map does not move its elements.
  const IPositionedStorage* temp = &temps.storages[-1];

  uint8_t b[512];
  page.ReadStorage(0, 0, b, 512);
  page.WriteStorage(0, 0, b, 512);
  page.SetCacheMode(kCacheWriteThrough);
  page.WriteStorage(0, 0, b, 512);
  page.WriteStorage(-1, 512, b, 512);
  page.SetCacheMode(kCacheDeferred);
  page.ReadStorage(-1, 512, b, 512);
  page.WriteStorage(0, 0, b, 512);
  using Call = RecordingCache::Call;
  // Each row gives direction, number, cache mode, storage and hook depth. Transfers of the
  // database file arrive with the hook held once, those of the temporary storage with none,
  // whatever the mode.
  EXPECT_EQ(cache.calls, (std::vector<Call>{{'r', 0, 0, &storage, 1},
                                            {'w', 0, 0, &storage, 1},
                                            {'w', 0, 1, &storage, 1},
                                            {'w', -1, 1, temp, 0},
                                            {'r', -1, 2, temp, 0},
                                            {'w', 0, 2, &storage, 1}}));
  // The two reads are of different blocks, so both miss, and all four writes are counted in every
  // mode.
  EXPECT_EQ(cache.Counters().misses, 2u);
  EXPECT_EQ(cache.Counters().writes, 4u);

  const uint32_t p = page.AllocIndexBlock(0);
  page.FreeIndexBlock(0, p);
  // Allocating and then freeing a block invalidates exactly once between them.
  EXPECT_EQ(cache.Counters().invalidations, 1u);
  EXPECT_EQ(hooks.file_io_depth, 0);
}

}  // namespace
