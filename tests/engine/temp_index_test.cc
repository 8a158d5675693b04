// Temporary indexes over a file of the database, driven by the caller's
// adds, moves and deletes and by record deletes, against a model; the
// refusals that keep callers out of trees they must not touch; temporary
// files; and the cache forgetting a disposed index's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using namespace ZorvikCore;
// Passed for both range ends where a NewIndex call sets no range. The refusals below about a range
// index or a range position each give at least one end another value.
constexpr uint32_t kNone = 0xFFFFFFFF;

// The status a call ends with at a guarded entry point.
const auto S = [](auto&& body) { return RecordFile::Status(body); };

// The unique key (bytes 0-3) as the temporary index's one segment.
const DEFSSINDEX kByUnique[1] = {{0, 4, 24}};

// Adds file 1, with records of 32 bytes and an index of its own, so that the refusals can offer a
// real index and a real record that belong to the wrong file.
testdb::Description WithSecondFile() {
  testdb::Description d = RecordDescription(0x60000, 600000);
  d.files.push_back(testdb::File{32, {}});
  d.indexes.push_back(testdb::Index{1, 0, {testdb::Segment{0, 4, 24}}});
  d.aux = {{}, {}};
  return d;
}
// The number the appended index gets, which holds only while RecordDescription itself defines
// three indexes, 0 to 2.
constexpr int16_t kSecondFileIndex = 3;

// Writes the value high byte first, so that comparing bytes orders keys as comparing numbers does:
// 1999 is 0x7CF and becomes 00 00 07 CF. The rest of the buffer stays zero.
std::vector<uint8_t> Key(uint32_t v) {
  std::vector<uint8_t> k(kKeyBufferSize, 0);
  for (int i = 0; i < 4; ++i) k[size_t(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  return k;
}

// live_ mirrors the records of file 0, so tests add and delete them through the helpers here; a
// direct call to the engine would leave the map wrong and the model comparison with it.
class TempIndexTest : public testing::Test {
 protected:
  TempIndexTest() : f_(WithSecondFile()) {}

  CZVLOCAL& e() { return f_.e(); }
  // The check is an EXPECT because an ASSERT cannot return from a function with a result. After a
  // failure n may still be 0, which is a permanent index's number, so a caller that depends on
  // success tests for a negative number.
  int16_t NewIndex() {
    int16_t n = 0;
    EXPECT_EQ(S([&] { return e().NewIndex(0, 0, 0, kByUnique, 0, kNone, kNone, 0, &n); }), 0);
    return n;
  }
  uint32_t AddRecord(uint32_t unique) {
    Record r = MakeRecord(unique, 1, 0, "t", 4);
    const uint32_t p = f_.Add(r);
    live_[p] = unique;
    return p;
  }
  // No temporary index is touched here: entries for p stay behind as stale ones, and the model
  // keeps them too. The ASSERT leaves only this helper, so after a refusal p stays in live_ and
  // the calling test goes on.
  void DeleteRecord(uint32_t p) {
    RECORDPOS pos{0, p, kNoIndexPos, 1};
    ASSERT_EQ(S([&] { return e().DeleteRecord(0, &pos, 0); }), 0);
    live_.erase(p);
  }
  // The out argument receives the index's number of entries, and n starts at 0 so that a call
  // which fills nothing reads as an empty index.
  uint32_t Count(int16_t index) {
    uint32_t n = 0;
    e().GetNbElem(0, index, &n);
    return n;
  }

  RecordFile f_;
  std::map<uint32_t, uint32_t> live_;  // record position -> its unique key
};

// Entries in index order: key, then order of insertion among equal keys.
struct ModelIndex {
  // The sequence settles equal keys before the record is ever compared. Key 5 added for record 900
  // and then for record 100 gives (5, 0, 900) and (5, 1, 100), so 900 stays first although its
  // position is higher.
  std::vector<std::tuple<uint32_t, uint64_t, uint32_t>> entries;  // key, sequence, record
  uint64_t next = 0;
  void Add(uint32_t key, uint32_t record) { entries.emplace_back(key, next++, record); }
  bool Has(uint32_t record) const {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& t) { return std::get<2>(t) == record; });
  }
  // The first of the record's entries in index order goes, as in the index.
  void Remove(uint32_t record) {
    // Add only appends, so the sort is what makes the first match the lowest entry: with (30, 0,
    // p) and (10, 4, p) present, the one with key 10 goes. The record must have an entry, since
    // erasing at end() is undefined; callers draw it from entries or have just done so.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::find_if(entries.begin(), entries.end(), [&](const auto& t) { return std::get<2>(t) == record; }));
  }
  // Takes the first match in the vector's present order, which is index order only after Order()
  // or Remove() has sorted and nothing was added since. The 0 for a missing record is also a valid
  // key, so callers ask Has() first.
  uint32_t KeyOf(uint32_t record) const {
    for (const auto& t : entries)
      if (std::get<2>(t) == record) return std::get<0>(t);
    return 0;
  }
  // Sorts entries in place rather than a copy, and the later KeyOf calls in the same check rely on
  // that.
  std::vector<uint32_t> Order() {
    std::sort(entries.begin(), entries.end());
    std::vector<uint32_t> o;
    for (const auto& t : entries) o.push_back(std::get<2>(t));
    return o;
  }
};

// Each step changes the engine and the model alike, and every 250th step compares the two in full.
// The shares are 35% new entries, 20% moves, 15% entry deletes, 15% record deletes and 15% new
// records. When a branch's extra condition fails, the pick falls through: with no entries yet, a
// pick of 40 deletes a record.
TEST_F(TempIndexTest, AddsMovesAndDeletesAgainstAModel) {
  // A fixed seed makes mt19937 give the same numbers on each run, so a failing step can be reached
  // again.
  std::mt19937 rng(27);
  const int16_t index = NewIndex();
  ASSERT_LT(index, 0);
  ModelIndex m;
  // The keys are 0, 5, up to 995, inside the range 0 to 1999 that callers' keys are drawn from
  // below, so equal keys from both sources can meet.
  for (uint32_t i = 0; i < 200; ++i) AddRecord(i * 5);
  // live_ must not be empty, or the remainder divides by zero. The record delete branch keeps to
  // that by running only while more than 20 records are left.
  const auto any_live = [&] {
    auto it = live_.begin();
    std::advance(it, long(rng() % live_.size()));
    return it->first;
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned pick = rng() % 100;
    if (pick < 35) {
      // An entry built from the record as stored, or from a caller's key.
      const uint32_t p = any_live();
      // Nothing stops the same record from being picked again, so one record can hold several
      // entries, under equal or different keys.
      if (rng() % 2) {
        ASSERT_EQ(S([&] { return e().AddIndex(index, p, nullptr, nullptr); }), 0);
        m.Add(live_[p], p);
      } else {
        const uint32_t k = rng() % 2000;
        ASSERT_EQ(S([&] { return e().AddIndex(index, p, nullptr, Key(k).data()); }), 0);
        m.Add(k, p);
      }
    } else if (pick < 55 && !m.entries.empty()) {
      // Drawn from the entries and not from live_, so the record may be gone by now; that is how
      // the refusal below is reached.
      const uint32_t p = std::get<2>(m.entries[rng() % m.entries.size()]);
      const uint32_t k = rng() % 2000;
      const short s = S([&] { return e().UpdateIndexEntry(index, p, nullptr, Key(k).data()); });
      if (live_.count(p)) {
        ASSERT_EQ(s, 0);
        // A move is a removal and a new insertion: the entry gets a fresh sequence number and
        // lands behind those already holding key k, even when k is its old key.
        m.Remove(p);
        m.Add(k, p);
      } else {
        ASSERT_EQ(s, kErrBadPosition) << "a gone record's entry cannot be moved";
      }
    } else if (pick < 70 && !m.entries.empty()) {
      const uint32_t p = std::get<2>(m.entries[rng() % m.entries.size()]);
      // Unlike a move, deleting an entry must succeed for a gone record as well, so there is no
      // live_ test here.
      ASSERT_EQ(S([&] { return e().DeleteIndexEntry(index, p); }), 0);
      m.Remove(p);
    } else if (pick < 85 && live_.size() > 20) {
      DeleteRecord(any_live());
    } else {
      // Keys from 2000 up, one per step, can match neither the first 200 records nor one another,
      // which keeps the key unique through the run.
      AddRecord(2000 + static_cast<uint32_t>(step));
    }
    // The full comparison runs at steps 0, 250 and so on to 2750, twelve times in all.
    if (step % 250 != 0) continue;
    SCOPED_TRACE(step);
    // Counts follow the entries, stale ones included.
    EXPECT_EQ(Count(index), m.entries.size());
    // Order() comes first because it sorts the model; readable is then the same sequence without
    // the gone records, so both reads are checked for order as well as content.
    const std::vector<uint32_t> order = m.Order();
    std::vector<uint32_t> readable;
    for (uint32_t p : order)
      if (live_.count(p)) readable.push_back(p);
    // Reads with a record skip the entries of gone records; without, they
    // see every entry.
    Record buffer(kRecordLength);
    RECORDPOS pos;
    int32_t end = 0;
    std::vector<uint32_t> seen;
    // The size limit ends the loop should the index run in a circle. It lets one record more than
    // expected through, so that an overrun shows as a mismatch instead of being cut off unseen.
    for (short s = e().ReadFirst(index, buffer.data(), &pos, &end); s == 0 && seen.size() <= order.size();
         s = e().ReadNext(index, buffer.data(), &pos, &end))
      seen.push_back(pos.record);
    EXPECT_EQ(seen, readable);
    seen.clear();
    for (short s = e().ReadFirst(index, nullptr, &pos, &end); s == 0 && seen.size() <= order.size();
         s = e().ReadNext(index, nullptr, &pos, &end))
      seen.push_back(pos.record);
    EXPECT_EQ(seen, order);
    // A record's entry differs from its key when the caller moved it.
    for (const auto& [p, unique] : live_) {
      EXPECT_EQ(e().IsRecInIndex(index, p), m.Has(p) ? 1 : 0);
      // The conditional takes in the whole || expression. Only the first entry in index order
      // decides: for a record with key 15, entries at 15 and 40 count as unmodified, entries at 3
      // and 15 as modified. A record without an entry counts as modified.
      EXPECT_EQ(e().IsRecIndexModified(index, p), !m.Has(p) || m.KeyOf(p) != unique ? 1 : 0);
    }
    // Stale entries are no damage: the walk must come out clean while it counts them separately
    // from the total.
    TreeReport report;
    e().CheckIndexTree(index, report);
    EXPECT_TRUE(report.Clean());
    EXPECT_EQ(report.entries, order.size());
    EXPECT_EQ(report.stale, order.size() - readable.size());
  }
}

// Each refused call must give its own error code and leave the counts of entries, indexes and
// files as they were. The set-up provides a live record, a freed one, a temporary file with an
// index, and a record in file 1.
TEST_F(TempIndexTest, CallersAreKeptOutOfTreesTheyMustNotTouch) {
  const int16_t index = NewIndex();
  const uint32_t p = AddRecord(10);
  const uint32_t gone = AddRecord(20);
  DeleteRecord(gone);
  int16_t temp_index = 0, temp_file = 0;
  const DEFFILEINDEX def{0, {{0, 4, 24}}};
  ASSERT_EQ(S([&] { return e().NewFile(16, 1, &def, &temp_index, &temp_file); }), 0);
  // Written to file 1, so its position is that of a real record, only not one of the file that the
  // index covers.
  Record other(32, 1);
  RECORDPOS other_pos;
  ASSERT_EQ(S([&] { return e().WriteRecord(1, other.data(), &other_pos, nullptr, 0); }), 0);
  int16_t out = 5;
  // Covers bytes 62 to 65, which runs past the end of a record of file 0.
  const DEFSSINDEX outside[1] = {{62, 4, 24}};
  struct Case {
    const char* name;
    short code;
    std::function<int16_t()> call;
  };
  // The lambdas hold references to the locals above and run only in the loop below, so those
  // locals have to keep their values until then.
  const Case cases[] = {
      {"an entry in a permanent tree", kErrBadIndexNumber, [&] { return e().AddIndex(0, p, nullptr, nullptr); }},
      {"an entry in a temporary file's index", kErrBadIndexNumber,
       [&] { return e().AddIndex(temp_index, p, nullptr, nullptr); }},
      {"an index naming nothing", kErrBadIndexNumber, [&] { return e().AddIndex(-200, p, nullptr, nullptr); }},
      {"a freed record", kErrBadPosition, [&] { return e().AddIndex(index, gone, nullptr, nullptr); }},
      {"inside a record", kErrBadPosition, [&] { return e().AddIndex(index, p + 2, nullptr, nullptr); }},
      {"another file's record", kErrBadPosition,
       [&] { return e().AddIndex(index, other_pos.record, nullptr, nullptr); }},
      {"before the cells", kErrBadPosition, [&] { return e().AddIndex(index, 12, nullptr, Key(1).data()); }},
      {"moving an entry not there", kErrUpdateEntryMissing,
       [&] { return e().UpdateIndexEntry(index, p, nullptr, nullptr); }},
      {"deleting an entry not there", kErrDeleteEntryMissing, [&] { return e().DeleteIndexEntry(index, p); }},
      {"disposing of a permanent index", kErrBadIndexNumber, [&] { return e().DisposeIndex(0); }},
      {"disposing of a temporary file's index", kErrBadIndexNumber, [&] { return e().DisposeIndex(temp_index); }},
      {"disposing of nothing", kErrBadIndexNumber, [&] { return e().DisposeIndex(-222); }},
      {"disposing of no file", kErrBadFileNumber, [&] { return e().DisposeFile(-99); }},
      {"disposing of a permanent file", kErrBadFileNumber, [&] { return e().DisposeFile(0); }},
      {"a segment past the record", kErrTempKeyTooLong,
       [&] { return e().NewIndex(0, 0, 0, outside, 0, kNone, kNone, 0, &out); }},
      {"an index over no file", kErrBadFileNumber,
       [&] { return e().NewIndex(9, 0, 0, kByUnique, 0, kNone, kNone, 0, &out); }},
      {"a range index of another (temporary) file", kErrBadIndexNumber,
       [&] { return e().NewIndex(temp_file, 0, 0, kByUnique, 0, 0, kNone, 0, &out); }},
      {"a range index of another file", kErrBadIndexNumber,
       [&] { return e().NewIndex(0, kSecondFileIndex, 0, kByUnique, 0, 0, kNone, 0, &out); }},
      {"a range position not in the range index", kErrBadPosition,
       [&] { return e().NewIndex(0, 0, 0, kByUnique, 0, gone, kNone, 0, &out); }},
      {"a negative record length", kErrTempRecordTooLong,
       [&] { return e().NewFile(-1, 0, nullptr, nullptr, &out); }},
      {"a file key past its record", kErrTempKeyTooLong,
       [&] {
         // Bytes 14 to 17 of a record that has only 16.
         const DEFFILEINDEX wide{0, {{14, 4, 24}}};
         int16_t i = 0;
         return e().NewFile(16, 1, &wide, &i, &out);
       }},
  };
  // Taken after the set-up, so they stand at two indexes and one file. Comparing after each case
  // shows that a refusal left no slot taken, even where the call had a new index or file to make.
  const uint16_t indexes = e().TempIndexCount(), files = e().TempFileCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out = 5;
    EXPECT_EQ(S(c.call), c.code);
    // The good index is named by several of the refused calls, and none of them may have left an
    // entry in it.
    EXPECT_EQ(Count(index), 0u);
    EXPECT_EQ(e().TempIndexCount(), indexes);
    EXPECT_EQ(e().TempFileCount(), files);
  }
  // A value other than 0, so that the 0 expected below proves that the refused call wrote to it.
  out = 5;
  EXPECT_EQ(S([&] { return e().NewIndex(0, 0, 0, outside, 0, kNone, kNone, 0, &out); }), kErrTempKeyTooLong);
  EXPECT_EQ(out, 0) << "a refused NewIndex gives no number";
  // A range whose ends are records of the range index is accepted.
  EXPECT_EQ(S([&] { return e().NewIndex(0, 0, 0, kByUnique, 0, p, 0, 0, &out); }), 0);
  // Position 0 passes as a range end, so the cases above that give 0 with a foreign range index
  // were refused for the index and not for the position.
  EXPECT_EQ(S([&] { return e().NewIndex(0, 0, 0, kByUnique, 0, 0, kNone, 0, &out); }), 0);
}

// Fills each table to its limit, 256 indexes and then 127 files, and expects the next creation to
// be refused. The files are made without indexes, so only file slots are used up in the second
// half.
TEST_F(TempIndexTest, TheLimitsOfTheTables) {
  std::vector<int16_t> made;
  for (int i = 0; i < 256; ++i) made.push_back(NewIndex());
  int16_t n = 0;
  EXPECT_EQ(S([&] { return e().NewIndex(0, 0, 0, kByUnique, 0, kNone, kNone, 0, &n); }), kErrNoTempSlot);
  // Disposing also shows that the refused creation did no harm to the objects already made.
  for (int16_t i : made) ASSERT_EQ(S([&] { return e().DisposeIndex(i); }), 0);
  std::vector<int16_t> files;
  for (int i = 0; i < 127; ++i) {
    ASSERT_EQ(S([&] { return e().NewFile(8, 0, nullptr, nullptr, &n); }), 0);
    files.push_back(n);
  }
  EXPECT_EQ(S([&] { return e().NewFile(8, 0, nullptr, nullptr, &n); }), kErrNoTempSlot);
  for (int16_t f : files) ASSERT_EQ(S([&] { return e().DisposeFile(f); }), 0);
  EXPECT_EQ(e().TempIndexCount(), 0);
  EXPECT_EQ(e().TempFileCount(), 0);
}

// The first temporary index and the first temporary file are both -1: a
// count kept for one is not the other's.
TEST_F(TempIndexTest, AFileAndAnIndexOfOneNumberKeepTheirOwnCounts) {
  const int16_t index = NewIndex();
  const uint32_t p = AddRecord(3);
  ASSERT_EQ(S([&] { return e().AddIndex(index, p, nullptr, nullptr); }), 0);
  int16_t file_index = 0, file = 0;
  const DEFFILEINDEX def{0, {{0, 4, 24}}};
  ASSERT_EQ(S([&] { return e().NewFile(16, 1, &def, &file_index, &file); }), 0);
  // The test means something only if the two numbers are equal, so it stops here otherwise. The
  // file's own index has another number, as this one is still in use.
  ASSERT_EQ(file, index);
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> r(16, 0);
    // Byte 3 is the low byte of the four-byte key, so the keys are 1, 2 and 3.
    r[3] = static_cast<uint8_t>(i + 1);
    RECORDPOS pos;
    ASSERT_EQ(S([&] { return e().WriteRecord(file, r.data(), &pos, nullptr, 0); }), 0);
  }
  uint32_t n = 0;
  // Three writes raise the file's count to 3 while the index of the same number keeps its single
  // entry; one shared counter would have reached 4.
  EXPECT_EQ(e().GetNbElem(file, file_index, &n), 3u);
  EXPECT_EQ(Count(index), 1u);
  TreeReport report;
  e().CheckIndexTree(file_index, report);
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.entries, 3u);
}

// An index made over a temporary file takes the caller's entries like one
// over a file of the database; reads skip entries of deleted records, and
// disposing of the file takes the index with it.
TEST_F(TempIndexTest, AnIndexOverATemporaryFileGoesWithTheFile) {
  int16_t file_index = 0, file = 0;
  const DEFFILEINDEX def{0, {{0, 4, 24}}};
  ASSERT_EQ(S([&] { return e().NewFile(16, 1, &def, &file_index, &file); }), 0);
  std::vector<uint32_t> records;
  // By the first segment the keys run 1, 2, 3 and by bytes 4 to 7 they run 9, 8, 7.
  for (uint8_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> r(16, 0);
    r[3] = static_cast<uint8_t>(i + 1);
    r[7] = static_cast<uint8_t>(9 - i);  // the new index runs the other way
    RECORDPOS pos;
    ASSERT_EQ(S([&] { return e().WriteRecord(file, r.data(), &pos, nullptr, 0); }), 0);
    records.push_back(pos.record);
  }
  const DEFSSINDEX by_second[1] = {{4, 4, 24}};
  int16_t over = 0;
  ASSERT_EQ(S([&] { return e().NewIndex(file, file_index, 0, by_second, 0, kNone, kNone, 0, &over); }), 0);
  for (uint32_t p : records) ASSERT_EQ(S([&] { return e().AddIndex(over, p, nullptr, nullptr); }), 0);
  // The file's own index stays out of the caller's reach.
  EXPECT_EQ(S([&] { return e().AddIndex(file_index, records[0], nullptr, nullptr); }), kErrBadIndexNumber);
  // Deletes the middle record in both orders, so its entry lies between two readable ones and the
  // read has to step over it.
  RECORDPOS gone{0, records[1], kNoIndexPos, 1};
  ASSERT_EQ(S([&] { return e().DeleteRecord(file, &gone, 0); }), 0);
  std::vector<uint8_t> buffer(16);
  RECORDPOS pos;
  int32_t end = 0;
  std::vector<uint32_t> seen;
  for (short st = e().ReadFirst(over, buffer.data(), &pos, &end); st == 0 && seen.size() < 5;
       st = e().ReadNext(over, buffer.data(), &pos, &end))
    seen.push_back(pos.record);
  // In key order the entries are 7, 8 and 9, for records 2, 1 and 0; record 1 is gone, which
  // leaves 2 and then 0.
  EXPECT_EQ(seen, (std::vector<uint32_t>{records[2], records[0]}));
  TreeReport report;
  e().CheckIndexTree(over, report);
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.stale, 1u);
  const uint16_t indexes = e().TempIndexCount();
  ASSERT_EQ(S([&] { return e().DisposeFile(file); }), 0);
  // Two go with the file: the index it was created with and the one laid over it.
  EXPECT_EQ(e().TempIndexCount(), indexes - 2);
  EXPECT_EQ(S([&] { return e().DisposeIndex(over); }), kErrBadIndexNumber);
  // The next file of that number knows no index of the old one.
  int16_t again = 0;
  ASSERT_EQ(S([&] { return e().NewFile(16, 1, &def, &file_index, &again); }), 0);
  EXPECT_EQ(again, file);
  // Only the index that came with the new file is counted, so neither of the old file's two has
  // come back.
  EXPECT_EQ(e().TempIndexCount(), 1);
}

// A cache that defers every block, keyed as the real ones are by engine
// object, number and position.
class DeferringCache : public CountingBlockCache {
 public:
  // Nothing is kept without caching.
  void ReadBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                 void* out, uint16_t length) override {
    if (source.GetCacheMode() == kCacheOff)
      return CountingBlockCache::ReadBlock(source, base, number, position, out, length);
    auto it = blocks_.find({base, number, position});
    if (it == blocks_.end()) {
      // A miss loads the whole 512 bytes even if fewer were asked for, so that a later, longer
      // read of the block finds them. The zero fill covers whatever a short read leaves.
      std::vector<uint8_t> b(512, 0);
      source.GetIndexStorage(number).ReadAt(position, b.data(), 512);
      it = blocks_.emplace(std::make_tuple(base, number, position), b).first;
    }
    std::memcpy(out, it->second.data(), length);
  }
  void WriteBlock(IBlockSource& source, const void* base, int16_t number, uint32_t position,
                  const void* data, uint16_t length) override {
    if (source.GetCacheMode() == kCacheOff)
      return CountingBlockCache::WriteBlock(source, base, number, position, data, length);
    // Bytes past length keep what the held block has, or are zero if the block was not held; the
    // storage is not read for them.
    std::vector<uint8_t> b(512, 0);
    auto it = blocks_.find({base, number, position});
    if (it != blocks_.end()) b = it->second;
    std::memcpy(b.data(), data, length);
    // The block goes only into the map and is not written to the storage, so dropping it here
    // loses it for good, which is what the test below depends on.
    blocks_[{base, number, position}] = b;
    if (number < 0) ++temp_writes_;
  }
  void InvalidateBlock(const void*, IPositionedStorage&, uint32_t) override {}
  // The number is noted before the search, so a discard that finds no block is seen as well. A
  // non-zero flag drops every block of that base, whatever its number.
  void DiscardFile(const void* base, int16_t number, int16_t flag) override {
    discarded.push_back(number);
    // Both arms move the iterator on by one, as erase returns the element after the one removed; a
    // separate increment in the loop header would skip blocks.
    for (auto it = blocks_.begin(); it != blocks_.end();)
      it = std::get<0>(it->first) == base && (flag || std::get<1>(it->first) == number) ? blocks_.erase(it) : ++it;
  }
  std::vector<int16_t> discarded;

 private:
  std::map<std::tuple<const void*, int16_t, uint32_t>, std::vector<uint8_t>> blocks_;
  int temp_writes_ = 0;
};

TEST(TempIndexCache, ADisposedIndexsDeferredBlocksAreDroppedUnwritten) {
  testdb::DiskDatabase disk(RecordDescription(0x60000, 400000));
  DeferringCache cache;
  CZVLOCAL e(3, nullptr, &cache);
  const PATHREF ref = disk.Ref();
  e.SetBasePath(&ref);
  ASSERT_EQ(e.OpenBase(ZorvikCore::kOpenExclusive), 0);
  e.LeaveCall();
  e.SetCacheMode(ZorvikCore::kCacheDeferred);
  std::vector<uint32_t> records;
  // At 4 bytes for the record and 4 for the key, 150 entries take 1200 bytes, so the index needs
  // at least three blocks and the cache has more than a root to forget.
  for (uint32_t i = 0; i < 150; ++i) {
    Record r = MakeRecord(i, 0, 0, "", 0);
    RECORDPOS pos;
    ASSERT_EQ(S([&] { return e.WriteRecord(0, r.data(), &pos, nullptr, 0); }), 0);
    records.push_back(pos.record);
  }
  int16_t index = 0;
  ASSERT_EQ(S([&] { return e.NewIndex(0, 0, 0, kByUnique, 0, kNone, kNone, 0, &index); }), 0);
  for (uint32_t p : records) ASSERT_EQ(S([&] { return e.AddIndex(index, p, nullptr, nullptr); }), 0);
  ASSERT_EQ(S([&] { return e.DisposeIndex(index); }), 0);
  // Exactly one discard, for this number: neither the record writes nor the inserts may have
  // caused another.
  EXPECT_EQ(cache.discarded, std::vector<int16_t>{index});
  // A new index takes the number: it starts empty, not with the old blocks.
  int16_t again = 0;
  ASSERT_EQ(S([&] { return e.NewIndex(0, 0, 0, kByUnique, 0, kNone, kNone, 0, &again); }), 0);
  // The reuse matters because blocks are held by base, number and position: a leftover root of the
  // old index would be found under the new one's key.
  ASSERT_EQ(again, index);
  RECORDPOS pos;
  int32_t end = 0;
  EXPECT_EQ(e.ReadFirst(again, nullptr, &pos, &end), 1);
  EXPECT_EQ(end, 1);
  // Disposing of a temporary file discards each of its indexes.
  int16_t file_index = 0, file = 0;
  const DEFFILEINDEX def{0, {{0, 4, 24}}};
  ASSERT_EQ(S([&] { return e.NewFile(16, 1, &def, &file_index, &file); }), 0);
  // Clears the earlier discard, so that the list compared below holds only what disposing of the
  // file adds.
  cache.discarded.clear();
  ASSERT_EQ(S([&] { return e.DisposeFile(file); }), 0);
  EXPECT_EQ(cache.discarded, std::vector<int16_t>{file_index});
  e.CloseBase();
}

}  // namespace
