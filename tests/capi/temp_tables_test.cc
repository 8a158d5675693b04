// The library's tables of temporary indexes and files: numbering, growth and
// trimming, the limit of 127, the checks made before a slot is taken, and the
// rollback when a temporary storage cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capi/growable_temp_table.h"
#include "library_fixture.h"

namespace {

using namespace ZorvikCore;

// The sample description (file 0: 40-byte records) with the library's tables.
class LibraryTablesEngine : public testlib::TableEngine {
 public:
  LibraryTablesEngine() : TableEngine(3, nullptr, 0x60000) {
    UseTempTables(std::make_unique<GrowableTempTable<TEMPINDEX>>(),
                  std::make_unique<GrowableTempTable<TEMPFILE>>());
  }
  int16_t NewIndex(int16_t file = 0) {
    const DEFSSINDEX segment{0, 4, 2};
    int16_t n = 0;
    CreateTempIndex(file, true, 0, &segment, &n);
    return n;
  }
  size_t IndexLength() const { return TempIndexTable().Length(); }
  size_t FileLength() const { return TempFileTable().Length(); }
};

DEFFILEINDEX Definition(std::vector<DEFSSINDEX> segments) {
  DEFFILEINDEX d;
  d.last_segment = static_cast<int16_t>(segments.size()) - 1;
  for (size_t s = 0; s < segments.size(); ++s) d.segments[s] = segments[s];
  return d;
}

// Steps: "+N" makes an index and expects number N, "-N" disposes of N.
struct TableCase {
  std::string name;
  std::vector<int> steps;
  size_t length;  // the array's length at the end
  uint16_t in_use;
};

TEST(TempTables, NumberingAndTrimming) {
  const std::vector<TableCase> cases = {
      {"first two", {+1, +2}, 2, 2},
      {"a freed number is taken again", {+1, +2, -1, +1}, 2, 2},
      {"first free slot, not the end", {+1, +2, +3, -1, -2, +1}, 3, 2},
      {"last of three freed keeps three", {+1, +2, +3, -3}, 3, 2},
      {"second then third cuts to one", {+1, +2, +3, -2, -3}, 1, 1},
      {"third then second cuts to one", {+1, +2, +3, -3, -2}, 1, 1},
      {"the only one left frees the array", {+1, +2, +3, -2, -3, -1}, 0, 0},
      {"freed out of order", {+1, +2, +3, +4, -1, -4}, 4, 2},
      {"a full array grows at its end", {+1, +2, -1, +1, +3}, 3, 3},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryTablesEngine e;
    for (const int step : c.steps) {
      if (step > 0)
        ASSERT_EQ(e.NewIndex(), -step);
      else
        ASSERT_EQ(e.DeleteTempIndex(static_cast<int16_t>(step)), 0);
    }
    EXPECT_EQ(e.IndexLength(), c.length);
    EXPECT_EQ(e.TempIndexCount(), c.in_use);
  }
}

TEST(TempTables, HundredTwentySevenIndexesThenTheNext) {
  LibraryTablesEngine e;
  for (int i = 1; i <= 127; ++i) ASSERT_EQ(e.NewIndex(), -i);
  const int made = e.index_files_made;
  EXPECT_EQ(testdb::StatusOf([&] { e.NewIndex(); }), kErrNoTempSlot);
  EXPECT_EQ(e.IndexLength(), 127u);
  EXPECT_EQ(e.TempIndexCount(), 127);
  EXPECT_EQ(e.index_files_made, made) << "no storage for a refused index";
  ASSERT_EQ(e.DeleteTempIndex(-50), 0);
  EXPECT_EQ(e.NewIndex(), -50);
}

TEST(TempTables, HundredTwentySevenFilesThenTheNext) {
  LibraryTablesEngine e;
  const DEFFILEINDEX d = Definition({{0, 4, 2}});
  int16_t indexes[1], n = 0;
  for (int i = 1; i <= 127; ++i) {
    e.CreateTempFile(0, nullptr, 8, 1, &d, indexes, &n);
    ASSERT_EQ(n, -i);
    ASSERT_EQ(indexes[0], -i);
  }
  EXPECT_EQ(testdb::StatusOf([&] { e.CreateTempFile(0, nullptr, 8, 1, &d, indexes, &n); }), kErrNoTempSlot);
  EXPECT_EQ(e.FileLength(), 127u);
  EXPECT_EQ(e.TempFileCount(), 127);
  EXPECT_EQ(e.TempIndexCount(), 127);
}

// A file of three indexes whose n-th storage fails leaves nothing behind.
TEST(TempTables, AFailedIndexStorageRollsTheFileBack) {
  const DEFFILEINDEX defs[3] = {Definition({{0, 4, 2}}), Definition({{4, 8, 0}}), Definition({{12, 2, 1}})};
  for (const int failing : {1, 2, 3}) {
    SCOPED_TRACE(failing);
    LibraryTablesEngine e;
    e.NewIndex();  // an index of another owner stays
    e.fail_index_file_at = failing + 1;
    int16_t indexes[3] = {}, n = 7;
    EXPECT_EQ(testdb::StatusOf([&] { e.CreateTempFile(0, nullptr, 16, 3, defs, indexes, &n); }),
              testdb::FaultPlan::kIoError);
    EXPECT_EQ(e.TempFileCount(), 0);
    EXPECT_EQ(e.FileLength(), 0u);
    EXPECT_EQ(e.TempIndexCount(), 1);
    // By the trim rule: one free slot at the end stays, two go.
    EXPECT_EQ(e.IndexLength(), failing == 2 ? 2u : 1u);
    EXPECT_EQ(e.index_files_closed, failing - 1) << "the indexes made so far are closed";
    EXPECT_EQ(e.data_files_closed, 1);
    // The numbers are free for the next file.
    e.fail_index_file_at = 0;
    e.CreateTempFile(0, nullptr, 16, 3, defs, indexes, &n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(indexes[0], -2);
    EXPECT_EQ(indexes[2], -4);
  }
}

TEST(TempTables, AFailedDataStorageTakesNoSlot) {
  LibraryTablesEngine e;
  e.fail_data_file_at = 1;
  const DEFFILEINDEX d = Definition({{0, 4, 2}});
  int16_t indexes[1], n = 0;
  EXPECT_NE(testdb::StatusOf([&] { e.CreateTempFile(0, nullptr, 8, 1, &d, indexes, &n); }), 0);
  EXPECT_EQ(e.FileLength(), 0u);
  EXPECT_EQ(e.index_files_made, 0);
}

// Each refusal comes before a slot or a storage is taken.
TEST(TempTables, DefinitionsAreCheckedBeforeASlotIsTaken) {
  std::vector<DEFSSINDEX> long_key;
  for (int s = 0; s < 16; ++s) long_key.push_back({static_cast<uint16_t>(s * 8), 8, 0});  // 128 bytes
  struct Case {
    std::string name;
    int16_t record_length;
    DEFFILEINDEX definition;
    int16_t status;
  };
  DEFFILEINDEX past_last = Definition({{0, 4, 2}});
  past_last.last_segment = 16;
  DEFFILEINDEX negative = Definition({{0, 4, 2}});
  negative.last_segment = -1;
  const std::vector<Case> cases = {
      {"last segment 16", 200, past_last, kErrTempKeyTooLong},
      {"last segment -1", 200, negative, kErrTempKeyTooLong},
      {"segment past the record", 10, Definition({{0, 4, 2}, {36, 8, 0}}), kErrTempKeyTooLong},
      {"key of 128 bytes", 200, Definition(long_key), kErrTempKeyTooLong},
      {"record of 16385 bytes", 16385, Definition({{0, 4, 2}}), kErrTempRecordTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryTablesEngine e;
    int16_t indexes[1] = {}, n = 5;
    EXPECT_EQ(testdb::StatusOf([&] {
                e.CreateTempFile(0, nullptr, static_cast<uint16_t>(c.record_length), 1, &c.definition, indexes, &n);
              }),
              c.status);
    EXPECT_EQ(e.data_files_made + e.index_files_made, 0);
    EXPECT_EQ(e.FileLength() + e.IndexLength(), 0u);
    // The same segments for an index over file 0 (40-byte records).
    if (c.status == kErrTempKeyTooLong) {
      EXPECT_EQ(testdb::StatusOf([&] {
                  e.CreateTempIndex(0, true, c.definition.last_segment, c.definition.segments, &n);
                }),
                c.status);
      EXPECT_EQ(e.IndexLength(), 0u);
    }
  }
  // 127 bytes and 16384 bytes are taken.
  LibraryTablesEngine e;
  long_key.back().length = 7;
  const DEFFILEINDEX widest = Definition(long_key);
  int16_t indexes[1] = {}, n = 0;
  e.CreateTempFile(0, nullptr, 16384, 1, &widest, indexes, &n);
  EXPECT_EQ(n, -1);
}

}  // namespace
