// ZV_NewIndex: temporary indexes filled from a file through one of its
// indexes, between two records and through a filter, with the events of the
// fill as a recording callback sees them; a cancel, a refusing filter and
// filters that call the library again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "capi/capi_errors.h"
#include "capi/zv_acces.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_temp.h"
#include "database_fixture.h"
#include "engine/czorvik.h"
#include "engine/engine_errors.h"

namespace {

using namespace dbtest;
using namespace ZorvikCore;

// Files and indexes are numbered by their place in Items(). Index 0 belongs to file 0 and index 1
// to file 1, so kOtherIndex can never serve a fill of kFile.
constexpr int16_t kFile = 0, kOther = 1, kByCode = 0, kOtherIndex = 1;
constexpr size_t kRecordLength = 32;
constexpr int kRecords = 40;
enum : int16_t { kWrite = 2, kFirst = 5, kNext = 8 };
// One key part: the two bytes at offset 26, where Items() places Qty and SetUp stores QtyOf(code).
const ZVDEFSSINDEX kByQty[] = {{26, 2, 1}};

descbuild::Description Items() {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Item;ITEM", 1, {{"Code", 0, 4, 1, 2, 1}, {"Name", 4, 21, 1, 8, 2}, {"Qty", 26, 2, 1, 1, 3}}},
             {"Long;LONG", 2, {{"Code", 0, 4, 1, 2, 10}}}};
  d.files = {{static_cast<uint16_t>(kRecordLength), {}, 0, 100}, {64, {}, 0, 101}};
  d.vracs = {{1, 200}};
  d.indexes = {{"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300}, {"Other", 1, 0x02, {{0, 4, 2}}, 301}};
  return d;
}

// Quantities fall as codes rise: the filled index runs the other way.
int16_t QtyOf(int32_t code) { return static_cast<int16_t>(1000 - code); }

using Event = std::tuple<int16_t, int16_t, int16_t, int16_t, int32_t>;  // phase, a, b, c
// The callback and the filter are plain functions with no pointer to the fixture, so what they
// record and obey is reached through globals that SetUp sets again for each test.
std::vector<Event> seen;
int16_t cancel_at_step = 0;
int steps = 0;

// Keeps the events whose b is 101 and answers 0 to the others without counting them. Steps are
// counted from 1, so a cancel_at_step of 1 refuses the first phase 2 event and 0 never matches.
int16_t Record(int16_t, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t, int32_t) {
  if (b != 101) return 0;
  seen.emplace_back(phase, a, b, 0, c);
  if (phase == 2 && ++steps == cancel_at_step) return 1;
  return 0;
}

struct FilterState {
  int16_t handle = -1;
  int16_t answer = 1;
  std::vector<int32_t> offered;
  // Runs after the code is added to offered, so during the third call offered.size() is already 3.
  std::function<void()> inside;
};
FilterState* filter_state = nullptr;

// The context must be the 4321 that Fill passes. The code is copied out with memcpy because a void
// pointer promises no alignment for an int32_t.
int16_t Filter(int32_t context, void* record) {
  FilterState& f = *filter_state;
  EXPECT_EQ(context, 4321);
  int32_t code;
  std::memcpy(&code, record, 4);
  f.offered.push_back(code);
  if (f.inside) f.inside();
  return f.answer;
}

class IndexFillTest : public DatabaseTest {
 protected:
  // Leaves an open database with 40 records in file 0 and one in file 1, and position[code] known
  // for each code. The events seen so far are cleared after the last write, so a test sees only
  // those of its own calls.
  void SetUp() override {
    notify = Record;
    seen.clear();
    steps = 0;
    cancel_at_step = 0;
    DatabaseTest::SetUp();
    UseDescription(Items());
    path = scratch.At("items.zv");
    ASSERT_EQ(Create(path, 1 << 20), 0);
    ASSERT_EQ(Open(path, &handle), 0);
    // Codes written in a scattered order.
    for (int i = 0; i < kRecords; ++i) {
      // 7 and 40 share no factor, so the codes run 0, 7, 14, 21, 28, 35, 2 and so on, and each of
      // 0 to 39 comes up once.
      const int32_t code = (i * 7) % kRecords;
      std::vector<uint8_t> r(kRecordLength, 0);
      std::memcpy(r.data(), &code, 4);
      const int16_t qty = QtyOf(code);
      std::memcpy(r.data() + 26, &qty, 2);
      ASSERT_EQ(ZV_Acces(handle, kWrite, kFile, r.data()), 0);
      int32_t p = 0;
      ASSERT_EQ(ZV_GetRecordPos(handle, kFile, &p), 0);
      position[code] = p;
    }
    std::vector<uint8_t> other(64, 0);
    ASSERT_EQ(ZV_Acces(handle, kWrite, kOther, other.data()), 0);
    ASSERT_EQ(ZV_GetRecordPos(handle, kOther, &other_position), 0);
    seen.clear();
    state.handle = handle;
    filter_state = &state;
  }
  void TearDown() override {
    if (handle >= 0) {
      EXPECT_EQ(ZV_Ferme(handle), 0);
    }
    filter_state = nullptr;
    DatabaseTest::TearDown();
  }
  CZORVIK& Engine() { return GetBaseObject(handle); }
  // A first or last of 0 leaves that end of the range open, and -1 for both makes the index
  // without filling it. The index argument gives the order in which records are offered, not the
  // order of the new index, which is by quantity.
  int16_t Fill(int32_t first, int32_t last, ZVFILTERPROC filter, int16_t* number, int16_t index = kByCode) {
    return ZV_NewIndex(handle, kFile, index, 0, kByQty, 4321, first, last, filter, number);
  }
  // Stops at the first status other than 0, be it the end of the index or an error, so a failed
  // read shows up as a list that is too short.
  std::vector<int32_t> Walk(int16_t index) {
    std::vector<int32_t> codes;
    std::vector<uint8_t> r(kRecordLength);
    for (int16_t s = ZV_Acces(handle, kFirst, index, r.data()); s == 0; s = ZV_Acces(handle, kNext, index, r.data())) {
      int32_t code;
      std::memcpy(&code, r.data(), 4);
      codes.push_back(code);
    }
    return codes;
  }
  // Codes from `from` to `to`, by quantity (descending code).
  static std::vector<int32_t> Descending(int32_t from, int32_t to) {
    std::vector<int32_t> codes;
    for (int32_t c = to; c >= from; --c) codes.push_back(c);
    return codes;
  }
  // One opening event, one step for each record and one closing event: Events(2) has the phases 1,
  // 2, 2, 3. The fourth field is 0 because Record stores 0 there.
  static std::vector<Event> Events(int count) {
    std::vector<Event> e = {{1, 0, 101, 0, -1}};
    for (int i = 0; i < count; ++i) e.emplace_back(2, kFile, 101, 0, -1);
    e.emplace_back(3, kFile, 101, 0, -1);
    return e;
  }

  std::string path;
  int16_t handle = -1;
  int32_t position[kRecords] = {};
  int32_t other_position = 0;
  FilterState state;
};

TEST_F(IndexFillTest, RangesOfTheFile) {
  struct Case {
    std::string name;
    int32_t first_code, last_code;  // -1: position 0
    int32_t from, to;
  };
  const std::vector<Case> cases = {
      {"the whole file", -1, -1, 0, kRecords - 1},
      {"a first only", 10, -1, 10, kRecords - 1},
      {"a last only", -1, 25, 0, 25},
      {"first and last", 5, 30, 5, 30},
      {"first = last", 17, 17, 17, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    int16_t n = 0;
    // The range is given as record positions, not codes. For codes 5 to 30 both ends count, so the
    // index must hold 26 entries and Walk must give 30 down to 5.
    const int32_t first = c.first_code < 0 ? 0 : position[c.first_code];
    const int32_t last = c.last_code < 0 ? 0 : position[c.last_code];
    ASSERT_EQ(Fill(first, last, nullptr, &n), 0);
    ASSERT_LT(n, 0);
    EXPECT_EQ(Walk(n), Descending(c.from, c.to));
    uint32_t count = 0;
    Engine().GetNbElem(kFile, n, &count);
    EXPECT_EQ(count, static_cast<uint32_t>(c.to - c.from + 1));
    EXPECT_EQ(seen, Events(c.to - c.from + 1));
    ASSERT_EQ(ZV_DisposeIndex(handle, n), 0);
  }
}

// Temporary indexes are numbered from -1 downwards, so the first one is -1. It can be read at
// once; the walk just finds no record.
TEST_F(IndexFillTest, NoFillMakesAnEmptyIndexWithoutEvents) {
  int16_t n = 0;
  ASSERT_EQ(Fill(-1, -1, Filter, &n), 0);
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(Walk(n).empty());
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(state.offered.empty());
}

TEST_F(IndexFillTest, FilterAnswers) {
  struct Case {
    uint32_t version;
    int16_t answer;
    int16_t status;
    size_t entries;
  };
  // Answer 0 leaves a record out and 1 takes it in. Answer 7 ends the fill with status 7 under
  // versions 0x10002 and 0x30001, but under 0x10000 it counts as taking the record.
  for (const Case c : {Case{0x30001, 0, 0, 0}, Case{0x30001, 1, 0, kRecords}, Case{0x30001, 7, 7, 0},
                       Case{0x10002, 7, 7, 0}, Case{0x10000, 7, 0, kRecords}, Case{0x10001, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " answer " << c.answer);
    GetInitContext().interfaceVersion = c.version;
    state.answer = c.answer;
    state.offered.clear();
    seen.clear();
    // Starts at 9 so that the 0 expected after a refusal must have been written by the call.
    int16_t n = 9;
    EXPECT_EQ(Fill(0, 0, Filter, &n), c.status);
    if (c.status != 0) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(Engine().TempIndexCount(), 0) << "the index is removed";
      EXPECT_EQ(state.offered.size(), 1u);
      // The closing event is sent even when the filter cuts the fill short, so a callback that saw
      // phase 1 also sees phase 3.
      EXPECT_EQ(std::get<0>(seen.back()), 3);
      continue;
    }
    EXPECT_EQ(Walk(n).size(), c.entries);
    EXPECT_EQ(state.offered.size(), size_t{kRecords}) << "each record offered once";
    ASSERT_EQ(ZV_DisposeIndex(handle, n), 0);
  }
}

TEST_F(IndexFillTest, ACancelAtTheFirstStep) {
  cancel_at_step = 1;
  int16_t n = 9;
  EXPECT_EQ(Fill(0, 0, nullptr, &n), kErrNotifyCancelled);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Engine().TempIndexCount(), 0);
  const std::vector<Event> expected = {{1, 0, 101, 0, -1}, {2, kFile, 101, 0, -1}, {3, kFile, 101, 0, -1}};
  EXPECT_EQ(seen, expected);
}

// The calls in the table fail before a fill starts: no event is sent, and the table of temporary
// indexes keeps length 0, so no entry was taken for them.
TEST_F(IndexFillTest, BadRanges) {
  struct Case {
    std::string name;
    int16_t index;
    int32_t first, last;
    int16_t status;
  };
  const std::vector<Case> cases = {
      {"an index of another file", kOtherIndex, 0, 0, kErrBadIndexNumber},
      {"a first of another file", kByCode, other_position, 0, kErrBadPosition},
      {"a last inside a record", kByCode, 0, position[3] + 1, kErrBadPosition},
      {"no such index", 9, 0, 0, kErrBadIndexNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t n = 9;
    EXPECT_EQ(Fill(c.first, c.last, nullptr, &n, c.index), c.status);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Engine().TempIndexTable().Length(), 0u);
    EXPECT_TRUE(seen.empty());
  }
  int16_t n = 9;
  // Each of these calls spoils one argument: no place for the number, a file number that does not
  // exist, a fourth argument of 16.
  EXPECT_EQ(ZV_NewIndex(handle, kFile, kByCode, 0, kByQty, 0, 0, 0, nullptr, nullptr), kErrOutOfMemory);
  EXPECT_EQ(ZV_NewIndex(handle, 5, kByCode, 0, kByQty, 0, 0, 0, nullptr, &n), kErrBadFileNumber);
  EXPECT_EQ(ZV_NewIndex(handle, kFile, kByCode, 16, kByQty, 0, 0, 0, nullptr, &n), kErrTempKeyTooLong);
}

// A filter may read the file, make and fill indexes of its own; what the
// fill still uses cannot be destroyed (-2500) and the fill completes.
TEST_F(IndexFillTest, FiltersThatCallTheLibrary) {
  int16_t inner_made = 0;
  state.inside = [&] {
    std::vector<uint8_t> r(kRecordLength);
    EXPECT_EQ(ZV_Acces(handle, kFirst, kByCode, r.data()), 0);  // moves the cursor
    EXPECT_EQ(ZV_Ferme(handle), kErrClosing);
    // -1 is the index being filled, which already has its number while the filter runs.
    EXPECT_EQ(ZV_DisposeIndex(handle, -1), kErrClosing);
    int16_t inner = 0;
    // Only the third offer makes an index. Its bounds of -1 leave it empty, so no second fill runs
    // inside the first.
    if (state.offered.size() == 3) {
      EXPECT_EQ(ZV_NewIndex(handle, kFile, kByCode, 0, kByQty, 0, -1, -1, nullptr, &inner), 0);
      inner_made = inner;
    }
  };
  int16_t n = 0;
  ASSERT_EQ(Fill(0, 0, Filter, &n), 0);
  EXPECT_EQ(n, -1);
  std::vector<int32_t> all;
  for (int32_t i = 0; i < kRecords; ++i) all.push_back(i);
  // The codes come in ByCode order although each filter call moves the cursor back to the first
  // record, so the fill must not depend on that cursor.
  EXPECT_EQ(state.offered, all) << "each record once";
  EXPECT_EQ(inner_made, -2);
  // The lambda refers to inner_made, a local of this test, while state is a fixture member that
  // outlives it.
  state.inside = nullptr;
  EXPECT_EQ(Walk(n), Descending(0, kRecords - 1));
  EXPECT_EQ(ZV_DisposeIndex(handle, -2), 0);
  EXPECT_EQ(ZV_DisposeIndex(handle, n), 0);
}

}  // namespace
