// ZV_NewFile, ZV_DisposeFile, ZV_DisposeIndex and ZV_AddIndex on a real
// database: the two forms of definitions, entries added to a temporary index
// over a file of the database and read back in its order, and the bad calls,
// each a clear status with nothing made or lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capi/call_bracket.h"
#include "capi/capi_errors.h"
#include "capi/zv_acces.h"
#include "capi/zv_cursor.h"
#include "capi/zv_temp.h"
#include "database_fixture.h"
#include "engine/czorvik.h"
#include "engine/engine_errors.h"

namespace {

using namespace dbtest;
using namespace ZorvikCore;

// Permanent files and indexes are numbered from 0. Temporary ones get numbers below 0, so the two
// kinds cannot collide in a call.
constexpr int16_t kFile = 0, kByCode = 0;
constexpr size_t kRecordLength = 32;
// Operation codes for ZV_Acces. The writing, updating and deleting codes take a file number as the
// next argument, while the reading codes take an index number.
enum : int16_t { kWrite = 2, kUpdate = 3, kDelete = 4, kFirst = 5, kNext = 8 };

// A 32-byte record with the code at 0, a 21-byte name at 4 and a 16-bit quantity at 26. Index
// segments are offset, length and kind: {0, 4, 2} is the code. The quantity has no permanent
// index, so the tests can order by it through temporary ones.
descbuild::Description Items() {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Item;ITEM", 1, {{"Code", 0, 4, 1, 2, 1}, {"Name", 4, 21, 1, 8, 2}, {"Qty", 26, 2, 1, 1, 3}}}};
  d.files = {{static_cast<uint16_t>(kRecordLength), {}, 0, 100}};
  d.vracs = {{1, 200}};
  d.indexes = {{"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300}};
  return d;
}

// The offsets 0 and 26 must stay those of Items(). The name is left as zeros because no test reads
// it.
std::vector<uint8_t> Item(int32_t code, int16_t qty) {
  std::vector<uint8_t> r(kRecordLength, 0);
  std::memcpy(r.data(), &code, 4);
  std::memcpy(r.data() + 26, &qty, 2);
  return r;
}
// Copies the bytes out, as the buffer need not be aligned for an int32_t. It serves the 16-byte
// records of the model test too, since their code is also at 0.
int32_t CodeOf(const std::vector<uint8_t>& r) {
  int32_t code;
  std::memcpy(&code, r.data(), 4);
  return code;
}

// Definitions as the application lays them out: the place of the last
// segment, then `slots` segments of 4 bytes.
std::vector<uint8_t> Definitions(const std::vector<std::vector<ZVDEFSSINDEX>>& indexes, int slots) {
  // Definitions follow each other without gaps, so a reader must know the slot count to find the
  // second one.
  std::vector<uint8_t> out;
  for (const auto& segments : indexes) {
    // With 8 slots a definition takes 2 + 4 * 8 = 34 bytes, with 16 slots 66. Slots beyond the
    // last segment stay zero.
    std::vector<uint8_t> d(2 + 4 * static_cast<size_t>(slots), 0);
    // The place counts from 0: one segment gives 0, two give 1.
    const int16_t last = static_cast<int16_t>(segments.size()) - 1;
    std::memcpy(d.data(), &last, 2);
    for (size_t s = 0; s < segments.size(); ++s) std::memcpy(d.data() + 2 + 4 * s, &segments[s], 4);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

class TempFilesTest : public OpenDatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    OpenNew(Items(), scratch.At("items.zv"));
  }
  CZORVIK& Engine() { return GetBaseObject(handle); }
  // A temporary index over file 0 by quantity, empty.
  int16_t QtyIndex() {
    // This goes to the engine directly instead of through a ZV_ function, so the test holds the
    // call scope itself until the return. Nothing is filled in: records already in file 0 appear
    // only after ZV_AddIndex.
    const DEFSSINDEX segment{26, 2, 1};
    int16_t n = 0;
    EngineCallScope entered(Engine());
    Engine().NewIndex(kFile, kByCode, 0, &segment, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, &n);
    return n;
  }
  // Writes a record and returns its position, which later calls hand to ZV_AddIndex. The file must
  // have 32-byte records, as Item() makes no other size. A failed write is reported but does not
  // stop the test.
  int32_t Write(int32_t code, int16_t qty, int16_t file = kFile) {
    std::vector<uint8_t> r = Item(code, qty);
    EXPECT_EQ(ZV_Acces(handle, kWrite, file, r.data()), 0);
    // The write leaves the new record current, so its position has to be asked for before another
    // call on the file moves it.
    int32_t position = 0;
    EXPECT_EQ(ZV_GetRecordPos(handle, file, &position), 0);
    return position;
  }
  // The codes read through `index` from first to last.
  std::vector<int32_t> Walk(int16_t index) {
    // Any status other than 0 ends the loop, so an error shows up as a list that is too short.
    // Callers therefore compare the whole list or its size. The walk also moves the cursor.
    std::vector<int32_t> codes;
    std::vector<uint8_t> r(kRecordLength);
    for (int16_t s = ZV_Acces(handle, kFirst, index, r.data()); s == 0; s = ZV_Acces(handle, kNext, index, r.data()))
      codes.push_back(CodeOf(r));
    return codes;
  }
};

TEST_F(TempFilesTest, DefinitionsOfBothForms) {
  struct Case {
    uint32_t version;
    int slots;
  };
  // The form changes between 0x10005 and 0x10006: up to the first a definition has 8 slots, from
  // the second on 16.
  for (const Case c : {Case{0x10000, 8}, Case{0x10005, 8}, Case{0x10006, 16}, Case{0x30001, 16}}) {
    SCOPED_TRACE(c.version);
    GetInitContext().interfaceVersion = c.version;
    // The third definition starts at byte 68 in the short form and at 132 in the long one. A wrong
    // stride would land inside another definition. The second has two segments, so places after
    // the first are checked as well.
    const std::vector<uint8_t> defs = Definitions({{{0, 4, 2}}, {{4, 2, 1}, {8, 8, 0}}, {{20, 4, 2}}}, c.slots);
    int16_t indexes[3] = {}, number = 0;
    ASSERT_EQ(ZV_NewFile(handle, 24, 3, defs.data(), indexes, &number), 0);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(indexes[0], -1);
    EXPECT_EQ(indexes[1], -2);
    EXPECT_EQ(indexes[2], -3);
    const INDEXDESC* second = Engine().GetIndexDesc(indexes[1]);
    EXPECT_EQ(second->file, -1);
    EXPECT_EQ(second->last_segment, 1);
    EXPECT_EQ(second->segments[1].offset, 8);
    EXPECT_EQ(second->segments[1].length, 8);
    const INDEXDESC* third = Engine().GetIndexDesc(indexes[2]);
    EXPECT_EQ(third->segments[0].offset, 20) << "the third definition is read at its form's place";
    EXPECT_EQ(Engine().GetRecordLen(number), 24);
    // Disposing of the file takes its three indexes along and frees the numbers, which is why each
    // round can expect -1, -2 and -3 again.
    ASSERT_EQ(ZV_DisposeFile(handle, number), 0);
    EXPECT_EQ(Engine().TempFileCount(), 0);
    EXPECT_EQ(Engine().TempIndexCount(), 0);
  }
}

// In the 34-byte form the ninth segment does not exist.
TEST_F(TempFilesTest, TheOldFormHasEightSegments) {
  GetInitContext().interfaceVersion = 0x10005;
  std::vector<uint8_t> defs = Definitions({{{0, 4, 2}}}, 8);
  // Place 8 means nine segments, while the short form has places 0 to 7 only.
  const int16_t last = 8;
  std::memcpy(defs.data(), &last, 2);
  int16_t indexes[1] = {}, number = 9;
  EXPECT_EQ(ZV_NewFile(handle, 24, 1, defs.data(), indexes, &number), kErrTempKeyTooLong);
  // The number started as 9, so the 0 shows that the failing call wrote it.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(Engine().TempFileTable().Length(), 0u);
}

TEST_F(TempFilesTest, EntriesAddedToATemporaryIndexReadInItsOrder) {
  std::vector<int32_t> positions;
  // Quantities fall from 100 at code 0 to -47 at code 49, so order by quantity is the reverse of
  // order by code, and negative keys are covered.
  for (int32_t code = 0; code < 50; ++code) positions.push_back(Write(code, static_cast<int16_t>(100 - code * 3)));
  const int16_t index = QtyIndex();
  ASSERT_LT(index, 0);
  // Every third record, from its stored form; the others from a record
  // whose quantity differs from the stored one.
  std::vector<int32_t> expected;
  // Without a record the key is built from the stored one: code 3 goes in under 91.
  for (int32_t code = 0; code < 50; code += 3) {
    ASSERT_EQ(ZV_AddIndex(handle, index, positions[static_cast<size_t>(code)], nullptr), 0);
  }
  // Record 1 is stored with quantity 97 but enters under 1000, because a record passed in supplies
  // the key.
  std::vector<uint8_t> r = Item(1, 1000);
  ASSERT_EQ(ZV_AddIndex(handle, index, positions[1], r.data()), 0);
  // Codes 48, 45 and so on down to 0 have quantities rising from -44 to 100.
  for (int32_t code = 48; code >= 0; code -= 3) expected.push_back(code);
  expected.push_back(1);  // its key says 1000, the highest
  EXPECT_EQ(Walk(index), expected);
  EXPECT_EQ(Walk(kByCode).size(), 50u) << "the file's own index is untouched";
  ASSERT_EQ(ZV_DisposeIndex(handle, index), 0);
  EXPECT_EQ(ZV_AddIndex(handle, index, positions[2], nullptr), kErrBadIndexNumber);
  EXPECT_EQ(Engine().TempIndexTable().Length(), 0u);
}

TEST_F(TempFilesTest, BadCallsAnswerAClearStatus) {
  const int32_t live = Write(5, 5);
  const int32_t gone = Write(6, 6);
  std::vector<uint8_t> r = Item(6, 6);
  // The delete takes the current record, here the one just written, and leaves `gone` as a
  // position that holds no live record.
  ASSERT_EQ(ZV_Acces(handle, kDelete, kFile, r.data()), 0);
  const int16_t over_file = QtyIndex();
  // The second key ends at byte 8. A record length of 6 therefore has room for the first index but
  // not for the second.
  const std::vector<uint8_t> defs = Definitions({{{0, 4, 2}}, {{4, 4, 2}}}, 16);
  int16_t own[2] = {}, temp_file = 0;
  // With the index over file 0 this makes one temporary file and three temporary indexes, so -9
  // names nothing below.
  ASSERT_EQ(ZV_NewFile(handle, 16, 2, defs.data(), own, &temp_file), 0);
  // The two segments add up to 128 bytes and fit a 200-byte record, so only the length of the key
  // can be the reason for the refusal.
  const std::vector<uint8_t> long_key = Definitions({{{0, 100, 0}, {100, 28, 0}}}, 16);

  // Calls that give out no number ignore the pointer.
  struct Case {
    std::string name;
    std::function<int16_t(int16_t*)> call;  // the number out, when any
    int16_t status;
  };
  // The cases run one after another on the same database. None may change anything, or the counts
  // after the loop would be off.
  const std::vector<Case> cases = {
      {"no indexes", [&](int16_t* n) { return ZV_NewFile(handle, 16, 0, defs.data(), own, n); }, kErrBadTempIndexCount},
      {"17 indexes", [&](int16_t* n) { return ZV_NewFile(handle, 16, 17, defs.data(), own, n); }, kErrBadTempIndexCount},
      {"no definitions", [&](int16_t* n) { return ZV_NewFile(handle, 16, 1, nullptr, own, n); }, kErrOutOfMemory},
      {"no index numbers", [&](int16_t* n) { return ZV_NewFile(handle, 16, 1, defs.data(), nullptr, n); }, kErrOutOfMemory},
      {"no number", [&](int16_t*) { return ZV_NewFile(handle, 16, 1, defs.data(), own, nullptr); }, kErrOutOfMemory},
      {"negative length", [&](int16_t* n) { return ZV_NewFile(handle, -1, 1, defs.data(), own, n); }, kErrTempRecordTooLong},
      {"length 16385", [&](int16_t* n) { return ZV_NewFile(handle, 16385, 1, defs.data(), own, n); }, kErrTempRecordTooLong},
      {"segment past the record", [&](int16_t* n) { return ZV_NewFile(handle, 6, 2, defs.data(), own, n); }, kErrTempKeyTooLong},
      {"key of 128 bytes", [&](int16_t* n) { return ZV_NewFile(handle, 200, 1, long_key.data(), own, n); }, kErrTempKeyTooLong},
      {"bad handle", [&](int16_t* n) { return ZV_NewFile(29, 16, 1, defs.data(), own, n); }, kErrBadHandle},
      {"dispose of a permanent file", [&](int16_t*) { return ZV_DisposeFile(handle, 0); }, kErrBadFileNumber},
      {"dispose of no file", [&](int16_t*) { return ZV_DisposeFile(handle, -9); }, kErrBadFileNumber},
      {"dispose of a permanent index", [&](int16_t*) { return ZV_DisposeIndex(handle, kByCode); }, kErrBadIndexNumber},
      {"dispose of no index", [&](int16_t*) { return ZV_DisposeIndex(handle, -9); }, kErrBadIndexNumber},
      {"dispose of a file's own index", [&](int16_t*) { return ZV_DisposeIndex(handle, own[1]); }, kErrBadIndexNumber},
      {"dispose of a special index", [&](int16_t*) { return ZV_DisposeIndex(handle, -20001); }, kErrBadIndexNumber},
      {"add to a permanent index", [&](int16_t*) { return ZV_AddIndex(handle, kByCode, live, nullptr); }, kErrBadIndexNumber},
      {"add to a file's own index", [&](int16_t*) { return ZV_AddIndex(handle, own[0], live, nullptr); }, kErrBadIndexNumber},
      {"add to no index", [&](int16_t*) { return ZV_AddIndex(handle, -9, live, nullptr); }, kErrBadIndexNumber},
      {"add a deleted record", [&](int16_t*) { return ZV_AddIndex(handle, over_file, gone, nullptr); }, kErrBadPosition},
      {"add position 0", [&](int16_t*) { return ZV_AddIndex(handle, over_file, 0, nullptr); }, kErrBadPosition},
      {"add a position inside a record", [&](int16_t*) { return ZV_AddIndex(handle, over_file, live + 1, nullptr); }, kErrBadPosition},
      {"add a negative position", [&](int16_t*) { return ZV_AddIndex(handle, over_file, -5, nullptr); }, kErrBadPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused call may leave the 77 alone or set 0, but must not hand out a number.
    int16_t n = 77;
    EXPECT_EQ(c.call(&n), c.status);
    EXPECT_TRUE(n == 0 || n == 77) << n;
  }
  // The one file and three indexes from the set-up, with no slot added by a refused call. The
  // refused additions left no entry in `over_file`, and the file's own index still holds just code
  // 5.
  EXPECT_EQ(Engine().TempFileCount(), 1);
  EXPECT_EQ(Engine().TempIndexCount(), 3);
  EXPECT_EQ(Engine().TempFileTable().Length(), 1u);
  EXPECT_EQ(Engine().TempIndexTable().Length(), 3u);
  EXPECT_EQ(Walk(over_file).size(), 0u);
  EXPECT_EQ(Walk(kByCode).size(), 1u);
  // The file's indexes go with it.
  ASSERT_EQ(ZV_DisposeFile(handle, temp_file), 0);
  // What remains is the index over file 0, which does not belong to the disposed file.
  EXPECT_EQ(Engine().TempIndexCount(), 1);
  EXPECT_EQ(ZV_DisposeIndex(handle, own[0]), kErrBadIndexNumber);
}

TEST_F(TempFilesTest, ANewFileSetsItsNumberToZeroOnFailure) {
  const std::vector<uint8_t> defs = Definitions({{{0, 4, 2}}}, 16);
  int16_t own[1] = {}, number = 0;
  // Fills every slot for temporary files. The next call has valid arguments, so it can fail only
  // for want of a slot.
  for (int i = 0; i < 127; ++i) ASSERT_EQ(ZV_NewFile(handle, 8, 1, defs.data(), own, &number), 0);
  number = 3;
  EXPECT_EQ(ZV_NewFile(handle, 8, 1, defs.data(), own, &number), kErrNoTempSlot);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(Engine().TempFileTable().Length(), 127u);
  // Still one index per file: the failed call leaves no index behind.
  EXPECT_EQ(Engine().TempIndexCount(), 127);
}

// An index filled over a temporary file through the file's own index, then
// extended entry by entry; disposing of the file frees it.
TEST_F(TempFilesTest, AnIndexFilledOverATemporaryFileGoesWithTheFile) {
  const std::vector<uint8_t> defs = Definitions({{{0, 4, 2}}}, 16);
  int16_t own[1] = {}, file = 0;
  ASSERT_EQ(ZV_NewFile(handle, 32, 1, defs.data(), own, &file), 0);
  std::vector<int32_t> positions;
  // Codes 1 to 5 get quantities 49 down to 45, so the two orders run opposite ways.
  for (int32_t code = 1; code <= 5; ++code) positions.push_back(Write(code, static_cast<int16_t>(50 - code), file));
  const ZVDEFSSINDEX by_qty[] = {{26, 2, 1}};
  int16_t filled = 0;
  // The fill follows the file's own index from its start up to and including positions[2], the
  // record of code 3. Codes 4 and 5 stay out, and by quantity the three taken read 47, 48, 49,
  // which is 3, 2, 1.
  ASSERT_EQ(ZV_NewIndex(handle, file, own[0], 0, by_qty, 0, 0, positions[2], nullptr, &filled), 0);
  EXPECT_EQ(Walk(filled), (std::vector<int32_t>{3, 2, 1}));
  // Code 5 has quantity 45, the lowest, and so comes first.
  ASSERT_EQ(ZV_AddIndex(handle, filled, positions[4], nullptr), 0);
  EXPECT_EQ(Walk(filled), (std::vector<int32_t>{5, 3, 2, 1}));
  int32_t count = 0;
  ASSERT_EQ(ZV_GetNbElem(handle, file, filled, &count), 0);
  EXPECT_EQ(count, 4);
  // A deleted record of the file leaves the reads of the filled index.
  std::vector<uint8_t> r(kRecordLength);
  // The read makes code 1 current, and the delete then removes that record.
  ASSERT_EQ(ZV_Acces(handle, kFirst, own[0], r.data()), 0);
  ASSERT_EQ(ZV_Acces(handle, kDelete, file, r.data()), 0);
  EXPECT_EQ(Walk(filled), (std::vector<int32_t>{5, 3, 2}));
  ASSERT_EQ(ZV_DisposeFile(handle, file), 0);
  EXPECT_EQ(Engine().TempIndexTable().Length(), 0u);
  EXPECT_EQ(ZV_DisposeIndex(handle, filled), kErrBadIndexNumber);
  // The next file of the number has no index of the old one.
  ASSERT_EQ(ZV_NewFile(handle, 32, 1, defs.data(), own, &file), 0);
  // Only the index made with this file counts; the filled one did not carry over.
  EXPECT_EQ(Engine().TempIndexCount(), 1);
}

// The close frees what is left; a new open starts with empty tables.
TEST_F(TempFilesTest, TheCloseFreesWhatIsLeft) {
  const std::vector<uint8_t> defs = Definitions({{{0, 4, 2}}, {{4, 4, 2}}}, 16);
  int16_t own[2] = {}, number = 0;
  ASSERT_EQ(ZV_NewFile(handle, 16, 2, defs.data(), own, &number), 0);
  const int16_t over_file = QtyIndex();
  // The paths are copied now because the engine object cannot be asked once the database is
  // closed.
  const std::vector<std::string> paths = {Engine().TempFile(number).path, Engine().TempIndex(own[1]).path,
                                          Engine().TempIndex(over_file).path};
  ASSERT_EQ(ZV_Ferme(handle), 0);
  handle = -1;
  for (const std::string& p : paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  ASSERT_EQ(Open(path, &handle), 0);
  EXPECT_EQ(Engine().TempFileCount(), 0);
  EXPECT_EQ(Engine().TempIndexTable().Length(), 0u);
  // Numbering starts over at -1, so no index number survived the close.
  EXPECT_EQ(QtyIndex(), -1);
}

// A temporary file of three indexes under thousands of writes, updates and
// deletes, every read mode checked against a model; then a filled index over
// the database's file extended entry by entry.
TEST_F(TempFilesTest, ATemporaryFileAgainstAModel) {
  enum : int16_t { kLast = 6, kPrevious = 7, kEqual = 17 };
  // Records of 16 bytes: code (i32) at 0, qty (i16) at 4, tag (6 bytes) at 6.
  const std::vector<uint8_t> defs =
      Definitions({{{0, 4, 2}}, {{4, 2, 1}, {0, 4, 2}}, {{6, 6, 0}, {0, 4, 2}}}, 16);
  // The second and third keys end with the code. No two entries are equal, and the expected order
  // is fully determined.
  int16_t own[3] = {}, file = 0;
  ASSERT_EQ(ZV_NewFile(handle, 16, 3, defs.data(), own, &file), 0);
  struct Rec {
    int16_t qty;
    std::string tag;
  };
  std::map<int32_t, Rec> model;
  // Unused bytes stay zero, since check() compares whole records. A tag must fit its 6 bytes; the
  // longest made here has 5.
  auto bytes = [](int32_t code, const Rec& r) {
    std::vector<uint8_t> b(16, 0);
    std::memcpy(b.data(), &code, 4);
    std::memcpy(b.data() + 4, &r.qty, 2);
    std::memcpy(b.data() + 6, r.tag.data(), r.tag.size());
    return b;
  };
  // Sorting pairs of field and code gives the same order as the two-segment keys. The map is
  // already in code order, which covers the first index.
  auto orders = [&] {
    std::vector<std::vector<int32_t>> by(3);
    std::vector<std::tuple<int16_t, int32_t>> q;
    std::vector<std::tuple<std::string, int32_t>> t;
    for (const auto& [code, r] : model) {
      by[0].push_back(code);
      q.emplace_back(r.qty, code);
      t.emplace_back(r.tag, code);
    }
    std::sort(q.begin(), q.end());
    std::sort(t.begin(), t.end());
    for (const auto& [qty, code] : q) by[1].push_back(code);
    for (const auto& [tag, code] : t) by[2].push_back(code);
    return by;
  };
  auto check = [&] {
    const auto by = orders();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Walk(own[i]), by[i]);
      std::vector<int32_t> back;
      std::vector<uint8_t> r(16);
      // Reading from the last record backwards and reversing the result must give the forward
      // list, which tests the other direction of each index.
      for (int16_t s = ZV_Acces(handle, kLast, own[i], r.data()); s == 0; s = ZV_Acces(handle, kPrevious, own[i], r.data()))
        back.push_back(CodeOf(r));
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, by[i]);
      int32_t count = -1;
      EXPECT_EQ(ZV_GetNbElem(handle, file, own[i], &count), 0);
      EXPECT_EQ(count, static_cast<int32_t>(model.size()));
    }
    // The key buffer holds just the code. A successful read replaces it with the full record, so
    // quantity and tag are compared too.
    for (const auto& [code, rec] : model) {
      std::vector<uint8_t> key = bytes(code, {0, ""});
      ASSERT_EQ(ZV_Acces(handle, kEqual, own[0], key.data()), 0) << code;
      EXPECT_EQ(key, bytes(code, rec));
    }
  };
  // A fixed seed repeats the same sequence of operations on each run.
  std::mt19937 random(31);
  // The model must not be empty, or the remainder would divide by zero. The loop below ensures
  // this by writing while there are fewer than 10 records.
  auto pick = [&] {
    auto it = model.begin();
    std::advance(it, static_cast<long>(random() % model.size()));
    return it->first;
  };
  // Makes the record of `code` current. Updates and deletes act on the current record, so this has
  // to come directly before them.
  auto position_at = [&](int32_t code) {
    std::vector<uint8_t> key = bytes(code, {0, ""});
    ASSERT_EQ(ZV_Acces(handle, kEqual, own[0], key.data()), 0) << code;
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = random() % 10;
    // The quantity runs from -100 to 99, so signed order matters. The subtraction is unsigned and
    // wraps, and the cast brings the sign back: 50 - 100 ends as -50.
    const Rec rec{static_cast<int16_t>(random() % 200 - 100), std::string(1 + random() % 5, static_cast<char>('a' + random() % 26))};
    // About half the steps write, three in ten update and two in ten delete.
    if (op < 5 || model.size() < 10) {
      const int32_t code = static_cast<int32_t>(random() % 100000);
      // The model holds one record per code, so a code already in use is skipped.
      if (model.count(code)) continue;
      std::vector<uint8_t> b = bytes(code, rec);
      ASSERT_EQ(ZV_Acces(handle, kWrite, file, b.data()), 0);
      model[code] = rec;
    } else if (op < 8) {
      const int32_t code = pick();
      position_at(code);
      std::vector<uint8_t> b = bytes(code, rec);
      // The code stays the same while quantity and tag change, so the entries of the second and
      // third indexes must move.
      ASSERT_EQ(ZV_Acces(handle, kUpdate, file, b.data()), 0);
      model[code] = rec;
    } else {
      const int32_t code = pick();
      position_at(code);
      ASSERT_EQ(ZV_Acces(handle, kDelete, file, nullptr), 0);
      model.erase(code);
    }
    // Checks after steps 749, 1499, 2249 and 2999. A step skipped for a duplicate code misses its
    // check, and the call after the loop covers the final state in any case.
    if (step % 750 == 749) check();
  }
  check();

  // A filled index over file 0 that takes the even codes, extended with the
  // odd ones by ZV_AddIndex.
  std::vector<int32_t> positions;
  // Quantity equals code here, so order by quantity is simply 0 to 59.
  for (int32_t code = 0; code < 60; ++code) positions.push_back(Write(code, static_cast<int16_t>(code)));
  static const ZVDEFSSINDEX by_qty[] = {{26, 2, 1}};
  int16_t filled = 0;
  // No position limits the fill; the callback decides instead. It gets each record's bytes, and a
  // result other than 0 takes the record, so 30 of the 60 enter.
  ASSERT_EQ(ZV_NewIndex(handle, kFile, kByCode, 0, by_qty, 0, 0, 0,
                        [](int32_t, void* r) -> int16_t { return CodeOf(std::vector<uint8_t>(static_cast<uint8_t*>(r), static_cast<uint8_t*>(r) + 4)) % 2 == 0; },
                        &filled),
            0);
  EXPECT_EQ(Walk(filled).size(), 30u);
  // The odd codes have to land between the even ones already there, not just at the end.
  for (int32_t code = 1; code < 60; code += 2)
    ASSERT_EQ(ZV_AddIndex(handle, filled, positions[static_cast<size_t>(code)], nullptr), 0);
  std::vector<int32_t> all(60);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(Walk(filled), all);
}

}  // namespace
