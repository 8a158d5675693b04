// The check of the index trees: damaged trees, each made by rewriting blocks
// of a written file with the test builder's block writer, give their kind of
// problem (and -2017 from the engine's walk); clean files of every version
// pass with exact counts.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "engine/block_layout.h"
#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"
#include "engine/state_layout.h"
#include "foundation/guarded.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using ZorvikCore::TreeDamage;
using ZorvikCore::TreeReport;
using D = TreeDamage;
namespace B = ZorvikCore::BlockLayout;

constexpr uint32_t kVersion = 0x60000;
constexpr int kRecords = 100;
constexpr int16_t kOtherFile = 1;

// Adds a second file with 32-byte records and no index beside the indexed one. Its records give
// the tests a cell that is in use but belongs to another file, which an entry of index 0 must not
// name. The aux list needs one element per file, hence two empty ones.
testdb::Description TwoFiles() {
  testdb::Description d = RecordDescription(kVersion, 200000);
  d.files.push_back(testdb::File{32, {}});
  d.aux = {{}, {}};
  return d;
}

// A block as stored, parsed with the builder's own helpers.
testdb::Block ParseBlock(const std::vector<uint8_t>& bytes, size_t at) {
  testdb::Block b;
  b.key_length = bytes.at(at + B::kKeyLength);
  b.kind = bytes.at(at + B::kKind);
  b.flags = bytes.at(at + B::kFlags);
  // The index number has two possible places: a 16-bit field when the flags say so, otherwise a
  // single byte. Reading the wrong one would give the block another index's number when it is
  // written back.
  b.index = (b.flags & B::kHasNumber) ? static_cast<int16_t>(testdb::Get16(bytes, at + B::kIndexNumber))
                                      : bytes.at(at + B::kIndexByte);
  b.parent = testdb::Get32(bytes, at + B::kParent);
  b.next = testdb::Get32(bytes, at + B::kNext);
  b.previous = testdb::Get32(bytes, at + B::kPrevious);
  if (b.flags & B::kHasCount) b.count = testdb::Get32(bytes, at + B::kSubtreeCount);
  const size_t start = at + static_cast<size_t>(B::HeaderLength(b.flags));
  // An entry is a 4-byte position followed by the key, so a 4-byte key makes entries of 8 bytes.
  const size_t entry = b.key_length + 4u;
  const uint16_t used = testdb::Get16(bytes, at + B::kUsed);
  // Only whole entries are taken. With 8-byte entries and 23 used bytes, the loop reads those at 0
  // and 8 and stops, because the one at 16 would end at 24.
  for (size_t e = 0; e + entry <= used; e += entry) {
    const size_t p = start + e;
    b.entries.emplace_back(testdb::Get32(bytes, p),
                           std::vector<uint8_t>(bytes.begin() + static_cast<long>(p + 4),
                                                bytes.begin() + static_cast<long>(p + entry)));
  }
  return b;
}

class TreeCheckTest : public testing::Test {
 protected:
  TreeCheckTest() : disk_(TwoFiles()) {
    Open();
    for (int i = 0; i < kRecords; ++i) {
      // The first argument runs 0, 10, up to 990 and leaves gaps for altered keys; the second
      // repeats, each value 0 to 4 occurring 20 times, so equal keys are present too.
      Record r = MakeRecord(static_cast<uint32_t>(i * 10), static_cast<uint16_t>(i % 5), 0, "x", 1);
      records_.push_back(Add(0, r));
    }
    Record other(32, 7);
    other_record_ = Add(kOtherFile, other);
    // A record added and deleted leaves a freed cell behind.
    Record gone = MakeRecord(99999, 0, 0, "", 2);
    freed_ = Add(0, gone);
    RECORDPOS pos{0, freed_, ZorvikCore::kNoIndexPos, 1};
    EXPECT_EQ(GuardedStatus([&] { return e_->DeleteRecord(0, &pos, 0); }), 0);
    Close();
    // The image is taken after Close, when the engine has let go of the file. Check starts from
    // this copy, so damage done in one case cannot reach the next.
    clean_ = disk_.Bytes();
  }
  ~TreeCheckTest() override { Close(); }

  void Open() {
    e_ = testdb::EngineOn(disk_);
    // A failed ASSERT leaves this helper but not its caller, so the test goes on and reports
    // further failures.
    ASSERT_EQ(e_->OpenBase(ZorvikCore::kOpenExclusive), 0);
    e_->LeaveCall();
  }
  void Close() {
    // Close may be called twice: the second call finds no engine and does nothing. Tests can
    // therefore close early although the destructor closes again.
    if (e_) e_->CloseBase();
    e_.reset();
  }
  uint32_t Add(int16_t file, Record& r) {
    RECORDPOS pos;
    EXPECT_EQ(GuardedStatus([&] { return e_->WriteRecord(file, r.data(), &pos, nullptr, 0); }), 0);
    // The record's position in its file serves as its identity in index entries, in RECORDPOS and
    // in LeafSlot.
    return pos.record;
  }

  const testdb::Layout& L() const { return disk_.layout(); }
  uint32_t Root(int16_t index) const { return L().RootPosition(index, kIndexes); }
  // Blocks are read from bytes_, not from the file on disk. Root, Child and the editing helpers
  // thus give useful results only once Check has filled bytes_, that is, inside a damage function
  // or after it.
  testdb::Block Block(uint32_t position) const { return ParseBlock(bytes_, L().BlockOffset(position)); }
  void Put(uint32_t position, const testdb::Block& b) {
    // The stored form overwrites the block in place and bytes_ does not grow, so the block must
    // lie inside the existing image.
    const auto stored = testdb::BlockBytes(b);
    std::copy(stored.begin(), stored.end(), bytes_.begin() + L().BlockOffset(position));
  }
  void Change(uint32_t position, const std::function<void(testdb::Block&)>& f) {
    testdb::Block b = Block(position);
    f(b);
    Put(position, b);
  }
  // The children of an index's root, and a record's header leaf slot.
  uint32_t Child(int16_t index, int n) const { return Block(Root(index)).entries.at(size_t(n)).first; }
  size_t LeafSlot(uint32_t record, int16_t rank) const {
    return record + ZorvikCore::RecordHeaderLayout::kLeaves + 4u * static_cast<uint32_t>(rank);
  }
  // A block past the index area, which the area then takes in.
  uint32_t NewBlock() {
    // The grown size is also the new block's position: an area of 4096 becomes 4608, and 4608 is
    // both stored and returned. The block's contents are left alone, so a caller that links it
    // into a tree must Put it first.
    const size_t at = L().state + ZorvikCore::StateLayout::kIndexAreaSize;
    const uint32_t area = testdb::Get32(bytes_, at) + 512;
    testdb::Put32(bytes_, at, area);
    return area;
  }

  // Damages a copy of the clean file, opens it and checks.
  TreeReport Check(const std::function<void()>& damage, int16_t index, short* walk = nullptr) {
    // The copy has to come before the damage, whose helpers read and write bytes_.
    bytes_ = clean_;
    damage();
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file closed before Open reads it.
    std::ofstream(disk_.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    Open();
    TreeReport report;
    // Checking a damaged tree still ends with status 0, because problems are collected in the
    // report. WalkTree below meets the same damage and ends with an error. The base stays open
    // afterwards for further calls.
    EXPECT_EQ(GuardedStatus([&] { e_->CheckIndexTree(index, report); }), 0);
    // One number carries both outcomes: the entry count on success, such as 100, or a negative
    // code, such as -2017.
    if (walk) *walk = GuardedStatus([&] { return e_->WalkTree(index); });
    return report;
  }
  TreeReport CheckBlocks(const std::function<void()>& damage) {
    // Check is what puts the damaged file in place and leaves it open for the two block checks.
    TreeReport report = Check(damage, 0);
    TreeReport blocks;
    EXPECT_EQ(GuardedStatus([&] { e_->CheckIndexBlocks(blocks); }), 0);
    // A report made with true stops the check at the first problem and raises, while the default
    // one above collects them and ends with 0.
    TreeReport first(true);
    EXPECT_EQ(GuardedStatus([&] { e_->CheckIndexBlocks(first); }), ZorvikCore::kErrBadBlock);
    Close();
    return blocks;
  }

  testdb::DiskDatabase disk_;
  std::unique_ptr<CZVLOCAL> e_;
  std::vector<uint32_t> records_;
  uint32_t other_record_ = 0, freed_ = 0;
  std::vector<uint8_t> clean_, bytes_;
};

TEST_F(TreeCheckTest, TheWrittenFileIsClean) {
  for (int16_t i = 0; i < kIndexes; ++i) {
    short walk = 0;
    // The empty damage function sends the clean image through the same rewrite and reopening as
    // the damaged ones, which shows that this path adds no problem of its own.
    const TreeReport r = Check([] {}, i, &walk);
    EXPECT_TRUE(r.Clean()) << i;
    EXPECT_EQ(r.entries, uint32_t{kRecords});
    EXPECT_EQ(r.stale, 0u);
    EXPECT_EQ(walk, kRecords);
    Close();
  }
  Open();
  TreeReport blocks;
  e_->CheckIndexBlocks(blocks);
  EXPECT_TRUE(blocks.Clean());
  Close();
  // The walk is refused while the base is open shared.
  e_ = testdb::EngineOn(disk_);
  ASSERT_EQ(e_->OpenBase(ZorvikCore::kOpenShared), 0);
  e_->LeaveCall();
  EXPECT_EQ(GuardedStatus([&] { return e_->WalkTree(0); }), ZorvikCore::kErrSharedBase);
}

TEST_F(TreeCheckTest, EachDamagedTreeGivesItsKind) {
  struct Case {
    const char* name;
    int16_t index;
    D kind;
    std::function<void()> damage;
  };
  // These are functions, not values, because bytes_ is still empty while the table is built. They
  // run inside Check, once the clean image is loaded, and give the first and second leaf under
  // index 0's root.
  const auto r0 = [&] { return Child(0, 0); };
  const auto n0 = [&] { return Child(0, 1); };
  // Several cases are tuned to get past the simpler checks. The key 50 in entry 5 becomes 51,
  // still below the next key 60, so the order holds and only the comparison with the record can
  // tell. The used bytes become one less than a multiple of 8, the entry size.
  const Case cases[] = {
      {"keys swapped", 0, D::kKeyOrder,
       [&] { Change(r0(), [](testdb::Block& b) { std::swap(b.entries[3], b.entries[4]); }); }},
      {"separator not the child's first key", 0, D::kSeparator,
       [&] { Change(Root(0), [](testdb::Block& b) { b.entries[1].second[3] ^= 1; }); }},
      {"broken chain", 0, D::kChain, [&] { Change(r0(), [](testdb::Block& b) { b.next = 0; }); }},
      {"cyclic chain", 0, D::kChain, [&] { Change(n0(), [&](testdb::Block& b) { b.next = r0(); }); }},
      {"wrong parent", 0, D::kParent, [&] { Change(n0(), [&](testdb::Block& b) { b.parent = r0(); }); }},
      {"leaf at another depth", 0, D::kLeafDepth,
       [&] {
         const uint32_t n = n0(), x = NewBlock();
         testdb::Block leaf = Block(n);
         // The new middle block starts as a copy of the leaf, so it inherits the index number, key
         // length and flags. Its count also stays right, since the leaf is the one child below it.
         testdb::Block mid = leaf;
         mid.kind = 0;
         mid.parent = Root(0);
         // The leaf's first key becomes the separator, and the root's own separator for this
         // branch stays valid. The path is now root, x, n, one step longer than from the root to
         // the first leaf.
         mid.entries = {{n, leaf.entries[0].second}};
         Put(x, mid);
         leaf.parent = x;
         leaf.previous = 0;
         Put(n, leaf);
         Change(Root(0), [&](testdb::Block& b) { b.entries[1].first = x; });
       }},
      {"wrong subtree count", 0, D::kSubtreeCount, [&] { Change(Root(0), [](testdb::Block& b) { ++b.count; }); }},
      {"used bytes not whole entries", 0, D::kUsedBytes,
       [&] { Change(r0(), [](testdb::Block& b) { b.used = static_cast<int16_t>(b.entries.size() * 8 - 1); }); }},
      {"another index's number", 0, D::kIndexNumber, [&] { Change(r0(), [](testdb::Block& b) { b.index = 2; }); }},
      {"entry names a freed cell", 0, D::kEntryRecord,
       [&] { Change(r0(), [&](testdb::Block& b) { b.entries[2].first = freed_; }); }},
      {"entry names another file's record", 0, D::kEntryRecord,
       [&] { Change(r0(), [&](testdb::Block& b) { b.entries[2].first = other_record_; }); }},
      {"entry names nothing", 0, D::kEntryRecord,
       [&] { Change(r0(), [&](testdb::Block& b) { b.entries[2].first = records_[5] + 2; }); }},
      {"a record missing", 0, D::kRecordCount,
       [&] {
         // The leaf's count and the root's are both lowered, so the counts in the tree agree with
         // each other. What remains wrong is 99 entries against 100 records in the file.
         Change(n0(), [](testdb::Block& b) { b.entries.pop_back(), --b.count; });
         Change(Root(0), [](testdb::Block& b) { --b.count; });
       }},
      {"a record twice", 1, D::kRecordTwice,
       [&] { Change(Child(1, 0), [](testdb::Block& b) { b.entries[1] = b.entries[0]; }); }},
      {"a header names another leaf", 0, D::kHeaderLeaf,
       [&] { testdb::Put32(bytes_, LeafSlot(records_[1], kUnique), n0()); }},
      {"an entry's key is not its record's", 0, D::kEntryKey,
       [&] { Change(r0(), [](testdb::Block& b) { b.entries[5].second[3] = 51; }); }},
      {"equal keys in a unique index", 0, D::kDuplicateKey,
       [&] { Change(r0(), [](testdb::Block& b) { b.entries[5].second = b.entries[4].second; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    short walk = 0;
    const TreeReport r = Check(c.damage, c.index, &walk);
    // Has is used rather than an exact list because one change can break several rules: a moved
    // leaf, for instance, also disturbs the chain.
    EXPECT_TRUE(r.Has(c.kind));
    for (const auto& p : r.Problems()) EXPECT_NE(static_cast<int>(p.kind), 0);
    EXPECT_EQ(walk, ZorvikCore::kErrBadBlock);
    Close();
  }
}

TEST_F(TreeCheckTest, BlocksInTwoTreesOrAlsoFreeAreFound) {
  // Index 1's first leaf is index 0's as well.
  TreeReport two = CheckBlocks([&] { Change(Root(1), [&](testdb::Block& b) { b.entries[0].first = Child(0, 0); }); });
  EXPECT_TRUE(two.Has(D::kBlockShared));
  EXPECT_TRUE(two.Has(D::kBlockLost)) << "index 1's own leaf is no longer in any tree";
  // A live leaf at the head of the free chain.
  TreeReport free = CheckBlocks([&] {
    // The leaf itself is not touched and the root still points to it, so it is reached both from
    // the tree and from the free chain.
    testdb::Put32(bytes_, L().state + ZorvikCore::StateLayout::kFreeBlockHead, Child(0, 1));
  });
  EXPECT_TRUE(free.Has(D::kBlockShared));
  // A block the index area holds that nothing names.
  TreeReport lost = CheckBlocks([&] { NewBlock(); });
  EXPECT_TRUE(lost.Has(D::kBlockLost));
}

TEST_F(TreeCheckTest, AFreeBlockInATreeIsNamed) {
  // Only the kind changes; parent, links and entries stay as they were, so the kind alone gives
  // the block away.
  const TreeReport r = Check([&] { Change(Child(0, 1), [](testdb::Block& b) { b.kind = 2; }); }, 0);
  EXPECT_TRUE(r.Has(D::kFreeBlock));
}

// Every version, written through the engine: each index passes with the
// file's record count, and every block is in one tree.
class CleanVersions : public testing::TestWithParam<uint32_t> {};

TEST_P(CleanVersions, PassWithExactCounts) {
  RecordFile f(RecordDescription(GetParam(), 400000));
  const bool flags = HasFlags(GetParam());
  std::vector<uint32_t> added;
  for (uint32_t i = 0; i < 300; ++i) {
    // The first argument runs 1, 4, 7 and so on, without repeats. The third is 0 for versions with
    // flags and a distinct number for the others.
    Record r = MakeRecord(i * 3 + 1, static_cast<uint16_t>(i % 7), flags ? 0 : i + 1, "abc", 3);
    added.push_back(f.Add(r));
  }
  // Positions 0, 3, up to 297 go, which is 100 of the 300 records, so 200 must remain in each
  // index. Deleting throughout the range touches many leaves instead of emptying one end.
  for (size_t i = 0; i < added.size(); i += 3) {
    RECORDPOS pos{0, added[i], ZorvikCore::kNoIndexPos, 1};
    ASSERT_EQ(RecordFile::Status([&] { return f.e().DeleteRecord(0, &pos, 0); }), 0);
  }
  for (int16_t i = 0; i < kIndexes; ++i) {
    TreeReport r;
    f.e().CheckIndexTree(i, r);
    EXPECT_TRUE(r.Clean()) << i;
    EXPECT_EQ(r.entries, 200u);
    EXPECT_EQ(f.e().WalkTree(i), 200);
  }
  TreeReport blocks;
  f.e().CheckIndexBlocks(blocks);
  EXPECT_TRUE(blocks.Clean());
}

INSTANTIATE_TEST_SUITE_P(Versions, CleanVersions, testing::ValuesIn(testdb::kAllVersions));

}  // namespace
