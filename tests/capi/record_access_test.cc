// ZV_Acces and the cursor and vrac functions on a real database: ten
// thousand records written in the application's form, read back after a
// reopen by every access mode and cursor function, then updated, deleted and
// walked; and the bad calls, which answer a clear status and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "capi/open_table.h"
#include "capi/zv_acces.h"
#include "capi/zv_cursor.h"
#include "database_fixture.h"
#include "engine/access_modes.h"
#include "engine/czorvik.h"

namespace {

using namespace dbtest;

// Small enough for the five digits of NameOf, and the modulus that keeps its names distinct.
constexpr int kRecords = 10000;
constexpr int16_t kByCode = 0, kByName = 1, kFile = 0, kVrac = 0;
// The fields end at byte 28; HostItem fills the rest with zeros, so whole records can be compared.
constexpr size_t kRecordLength = 32;

using enum ZorvikCore::AccessMode;

// One file of items (a 32-bit code, a C string name of 21 bytes, a 16-bit
// quantity) with a unique index by code and one by name then code, and a
// vrac of a 32-bit and a 16-bit number.
descbuild::Description Items() {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  // Code takes bytes 0 to 3, Name 4 to 24 and Qty 26 to 27, with byte 25 unused. HostItem and
  // Parse repeat these offsets by hand and must change together with them.
  d.types = {{"Item;ITEM", 1, {{"Code", 0, 4, 1, 2, 1}, {"Name", 4, 21, 1, 8, 2}, {"Qty", 26, 2, 1, 1, 3}}},
             {"Pair", 2, {{"A", 0, 4, 1, 2, 10}, {"B", 4, 2, 1, 1, 11}}}};
  d.files = {{static_cast<uint16_t>(kRecordLength), {}, 0, 100}};
  d.vracs = {{1, 200}};
  // The segments of ByName list the name's bytes before the code's, which is why a read by this
  // index needs both in its key.
  d.indexes = {{"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300}, {"ByName", 0, 0, {{4, 21, 0}, {0, 4, 2}}, 301}};
  return d;
}

// Names sort in another order than codes: 7919 is prime to 10000.
std::string NameOf(int32_t code) {
  char text[8];
  // Code 1 gives N07919 and code 2 gives N05838, so code 2 comes first by name. With no common
  // factor the 10000 codes give 10000 different names, which the strict comparison in the
  // descending walk relies on. The text is six characters and a terminator, within the 8 bytes.
  std::snprintf(text, sizeof text, "N%05d", static_cast<int>((code * 7919) % kRecords));
  return text;
}
// Runs from -150 to 149, so negative quantities go through the conversion too; code 42 gives -108.
int16_t QtyOf(int32_t code) { return static_cast<int16_t>(code % 300 - 150); }

struct Item {
  int32_t code = 0;
  std::string name;
  int16_t qty = 0;
};

// The name is copied without its terminator, which the zero fill supplies. It must be at most 20
// characters to keep that terminator inside the field.
std::vector<uint8_t> HostItem(int32_t code, const std::string& name, int16_t qty) {
  std::vector<uint8_t> r(kRecordLength, 0);
  std::memcpy(r.data(), &code, 4);
  std::memcpy(r.data() + 4, name.data(), name.size());
  std::memcpy(r.data() + 26, &qty, 2);
  return r;
}
std::vector<uint8_t> HostItem(int32_t code) { return HostItem(code, NameOf(code), QtyOf(code)); }

Item Parse(const std::vector<uint8_t>& r) {
  Item item;
  std::memcpy(&item.code, r.data(), 4);
  // The length is capped at the field's 21 bytes, so a name without a terminator cannot run on
  // into the quantity.
  item.name.assign(reinterpret_cast<const char*>(r.data() + 4), strnlen(reinterpret_cast<const char*>(r.data() + 4), 21));
  std::memcpy(&item.qty, r.data() + 26, 2);
  return item;
}

// A buffer holding only the code, for the reads by key of index 0.
std::vector<uint8_t> CodeKey(int32_t code) { return HostItem(code, "", 0); }

class RecordAccessTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The description has to be in place before Create, which builds the database from it.
    UseDescription(Items());
    path = scratch.At("items.zv");
    ASSERT_EQ(Create(path, 4 << 20), 0);
    ASSERT_EQ(Open(path, &handle), 0);
  }
  void TearDown() override {
    // A handle of -1 means nothing is open, as after a failed open. The base is closed before the
    // parent's teardown runs.
    if (handle >= 0) {
      EXPECT_EQ(ZV_Ferme(handle), 0);
    }
    DatabaseTest::TearDown();
  }
  void Reopen() {
    ASSERT_EQ(ZV_Ferme(handle), 0);
    // Cleared between the two calls so that, if the open fails, TearDown does not close the old
    // handle a second time.
    handle = -1;
    ASSERT_EQ(Open(path, &handle), 0);
  }
  // Codes 0 to count - 1 in a scattered order, so the index has to sort
  // them; 3001 is prime to the counts used.
  void WriteAll(int count = kRecords) {
    for (int i = 0; i < count; ++i) {
      // With 10000 records the codes come as 0, 3001, 6002, 9003, 2004 and so on, and each is
      // written once. The largest product, 9999 times 3001, fits an int.
      const int32_t code = (i * 3001) % count;
      std::vector<uint8_t> r = HostItem(code);
      // The copy is needed because the call gets a writable buffer; comparing against it shows
      // that a conversion to stored form has been undone.
      const std::vector<uint8_t> given = r;
      ASSERT_EQ(ZV_Acces(handle, kAccessWrite, kFile, r.data()), 0) << code;
      ASSERT_EQ(r, given) << "the written record comes back in host form";
    }
  }
  // Reads by `mode` into a fresh buffer; `key` seeds it for modes by key.
  int16_t Read(int16_t mode, int16_t index, Item& out, std::vector<uint8_t> key = std::vector<uint8_t>(kRecordLength)) {
    // The key is taken by value, so the caller's buffer is not changed. After a failure the parsed
    // item is whatever the call left in the buffer, possibly the key itself, so the status must be
    // checked first.
    const int16_t status = ZV_Acces(handle, mode, index, key.data());
    out = Parse(key);
    return status;
  }
  // The name and quantity are worked out from the code again, so no table of expected records is
  // kept.
  void ExpectItem(const Item& item, int32_t code) {
    EXPECT_EQ(item.code, code);
    EXPECT_EQ(item.name, NameOf(code));
    EXPECT_EQ(item.qty, QtyOf(code));
  }
  int32_t CurrentPosition() {
    int32_t position = 0;
    EXPECT_EQ(ZV_GetRecordPos(handle, kFile, &position), 0);
    return position;
  }

  std::string path;
  int16_t handle = -1;
};

TEST_F(RecordAccessTest, TenThousandRecordsReadBackByEveryModeAfterAReopen) {
  WriteAll();
  Reopen();

  // First, then next through the whole index by code; the end reports 1.
  Item item;
  ASSERT_EQ(Read(kAccessFirst, kByCode, item), 0);
  ExpectItem(item, 0);
  // Starts at 1 because the read of the first record already gave code 0.
  for (int32_t code = 1; code < kRecords; ++code) {
    ASSERT_EQ(Read(kAccessNext, kByCode, item), 0) << code;
    ASSERT_EQ(item.code, code);
  }
  // The flag is still 0 after the last record has been read; it takes the next move, which finds
  // nothing, to set it.
  EXPECT_EQ(ZV_GetFI(handle, kFile), 0);
  EXPECT_EQ(Read(kAccessNext, kByCode, item), 1);
  EXPECT_EQ(ZV_GetFI(handle, kFile), 1);

  // Last, then previous through the index by name: names descending.
  ASSERT_EQ(Read(kAccessLast, kByName, item), 0);
  std::string previous = item.name;
  std::set<int32_t> seen{item.code};
  for (int i = 1; i < kRecords; ++i) {
    ASSERT_EQ(Read(kAccessPrevious, kByName, item), 0) << i;
    ASSERT_LT(item.name, previous);
    // Checks the record against its own code, so a name paired with another record's number or
    // quantity shows up.
    ExpectItem(item, item.code);
    previous = item.name;
    seen.insert(item.code);
  }
  // Together with the strictly falling names, this shows that the walk met 10000 different
  // records.
  EXPECT_EQ(seen.size(), size_t{kRecords});
  EXPECT_EQ(Read(kAccessPrevious, kByName, item), 1);

  // Every record by equal key, and its existence.
  for (int32_t code = 0; code < kRecords; ++code) {
    ASSERT_EQ(ZV_Acces(handle, kAccessExist, kByCode, CodeKey(code).data()), 0) << code;
    ASSERT_EQ(Read(kAccessEqual, kByCode, item, CodeKey(code)), 0) << code;
    ExpectItem(item, code);
  }
  // A missing key answers 1 to the existence test but an error to the equal read below.
  EXPECT_EQ(ZV_Acces(handle, kAccessExist, kByCode, CodeKey(kRecords).data()), 1);
  EXPECT_EQ(Read(kAccessEqual, kByCode, item, CodeKey(kRecords)), -2607) << "equal needs the exact key";

  // The neighbours of a key, and the ends; past the last key the last
  // record is read with status 1.
  const struct {
    int16_t mode;
    int32_t key;
    int16_t status;
    // The code expected in the buffer, or -1 where its content is not checked.
    int32_t found;
  } around[] = {
      {kAccessLess, 500, 0, 499},           {kAccessGreater, 500, 0, 501},       {kAccessLessOrEqual, 500, 0, 500},
      {kAccessGreaterOrEqual, 500, 0, 500},     {kAccessLess, 0, 1, -1},           {kAccessGreater, kRecords - 1, 1, -1},
      {kAccessGreaterOrEqual, kRecords, 1, kRecords - 1}, {kAccessLessOrEqual, kRecords + 7, 1, kRecords - 1},
  };
  // Nothing lies below 0 or above 9999, so those two rows answer 1. Keys 10000 and 10007 are past
  // the last code, and there the status is 1 as well but record 9999 is in the buffer.
  for (const auto& c : around) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << c.key);
    EXPECT_EQ(Read(c.mode, kByCode, item, CodeKey(c.key)), c.status);
    if (c.found >= 0) ExpectItem(item, c.found);
  }

  // Name keys read by the index on two segments.
  ASSERT_EQ(Read(kAccessEqual, kByName, item, HostItem(1234)), 0);
  ExpectItem(item, 1234);

  // By rank (from 1), relative moves, counts.
  std::vector<uint8_t> buffer(kRecordLength);
  for (uint32_t rank : {1u, 2u, 5000u, 10000u}) {
    ASSERT_EQ(ZV_LectNb(handle, kByCode, rank, buffer.data()), 0) << rank;
    // The codes run from 0 without gaps, so rank 5000 holds code 4999.
    ExpectItem(Parse(buffer), static_cast<int32_t>(rank - 1));
  }
  EXPECT_EQ(ZV_LectNb(handle, kByCode, kRecords + 1, buffer.data()), 1);
  ASSERT_EQ(Read(kAccessFirst, kByCode, item), 0);
  // Kept for the count, end and restore checks below; no record is written or deleted before they
  // use it.
  const int32_t first = CurrentPosition();
  int32_t moved = 0;
  ASSERT_EQ(ZV_GetRelative(handle, kByCode, 5, buffer.data(), &moved), 0);
  EXPECT_EQ(moved, 5);
  ExpectItem(Parse(buffer), 5);
  // The distance is unsigned, so a move back is passed as the wrapped value of -2: from code 5 it
  // lands on 3. The distance moved may be left out with a null pointer.
  ASSERT_EQ(ZV_GetRelative(handle, kByCode, static_cast<uint32_t>(-2), buffer.data(), nullptr), 0);
  ExpectItem(Parse(buffer), 3);
  ASSERT_EQ(Read(kAccessLast, kByCode, item), 0);
  const int32_t last = CurrentPosition();
  int32_t count = 0;
  EXPECT_EQ(ZV_Count(handle, kByCode, first, last, &count), 0);
  // The count between two positions is the number of steps from one to the other, 9999 here, while
  // the element count below gives all 10000 records.
  EXPECT_EQ(count, kRecords - 1);
  EXPECT_EQ(ZV_GetNbElem(handle, kFile, kByCode, &count), 0);
  EXPECT_EQ(count, kRecords);
  int16_t where = -1;
  EXPECT_EQ(ZV_LastFirst(handle, kByCode, first, &where), 0);
  // The answer is 1 for the first record of the index and 2 for the last.
  EXPECT_EQ(where, 1);
  EXPECT_EQ(ZV_LastFirst(handle, kByCode, last, &where), 0);
  EXPECT_EQ(where, 2);

  // A saved position set again reads its record; next continues from it.
  ASSERT_EQ(ZV_SetRecordPos(handle, kByCode, first, buffer.data()), 0);
  ExpectItem(Parse(buffer), 0);
  // The cursor stood on the last record before the position was set, so reading code 1 shows that
  // the index cursor moved as well as the buffer.
  ASSERT_EQ(Read(kAccessNext, kByCode, item), 0);
  ExpectItem(item, 1);
}

TEST_F(RecordAccessTest, UpdateAndDeleteWorkOnTheCurrentRecord) {
  constexpr int kCount = 100;
  WriteAll(kCount);
  Item item;
  // An update or delete takes a file number and no key, so this read is what selects the record it
  // will act on.
  ASSERT_EQ(Read(kAccessEqual, kByCode, item, CodeKey(42)), 0);
  // Changes the quantity alone, from -108 to 7. Quantity is in no index, so the mask read below
  // must be 0.
  std::vector<uint8_t> changed = HostItem(42, NameOf(42), 7);
  const std::vector<uint8_t> given = changed;
  ASSERT_EQ(ZV_Acces(handle, kAccessUpdate, kFile, changed.data()), 0);
  EXPECT_EQ(changed, given) << "an update leaves the caller's buffer";
  int16_t modified = -1;
  EXPECT_EQ(ZV_GetIndMod(handle, kFile, &modified), 0);
  EXPECT_EQ(modified, 0) << "no key changed";

  changed = HostItem(42, "AAAA", 7);
  ASSERT_EQ(ZV_Acces(handle, kAccessUpdate, kFile, changed.data()), 0);
  EXPECT_EQ(ZV_GetIndMod(handle, kFile, &modified), 0);
  // The mask has one bit for each index, numbered from bit 0, so a change in index 1 alone gives
  // 2.
  EXPECT_EQ(modified, 1 << kByName) << "only the name index changed";

  Reopen();
  // "AAAA" sorts before the names that begin with N, so code 42 is now first by name. This read
  // also makes it the current record for the delete below.
  ASSERT_EQ(Read(kAccessFirst, kByName, item), 0);
  EXPECT_EQ(item.code, 42);
  EXPECT_EQ(item.name, "AAAA");
  EXPECT_EQ(item.qty, 7);

  EXPECT_EQ(ZV_Acces(handle, kAccessDelete, kFile, nullptr), 0);
  EXPECT_EQ(ZV_Acces(handle, kAccessExist, kByCode, CodeKey(42).data()), 1);
  ASSERT_EQ(Read(kAccessNext, kByName, item), 0) << "next continues after the deleted record";
  int32_t count = 0;
  EXPECT_EQ(ZV_GetNbElem(handle, kFile, kByCode, &count), 0);
  EXPECT_EQ(count, kCount - 1);
  ASSERT_EQ(Read(kAccessEqual, kByCode, item, CodeKey(43)), 0);
  // Mode 15 deletes the current record too, as the count after it shows: 98 of the 100 remain.
  EXPECT_EQ(ZV_Acces(handle, 15, kFile, nullptr), 0);
  EXPECT_EQ(ZV_GetNbElem(handle, kFile, kByCode, &count), 0);
  EXPECT_EQ(count, kCount - 2);
}

TEST_F(RecordAccessTest, NextAfterAWriteContinuesFromTheNewRecord) {
  // Code 20 is written last and becomes the current record, so next by code gives 30 rather than
  // the first record, 10.
  for (int32_t code : {10, 30, 20}) ASSERT_EQ(ZV_Acces(handle, kAccessWrite, kFile, HostItem(code).data()), 0);
  Item item;
  ASSERT_EQ(Read(kAccessNext, kByCode, item), 0);
  EXPECT_EQ(item.code, 30);
  // Moves without a buffer only move.
  EXPECT_EQ(ZV_Acces(handle, kAccessFirst, kByCode, nullptr), 0);
  ASSERT_EQ(Read(kAccessNext, kByCode, item), 0);
  EXPECT_EQ(item.code, 20);
}

TEST_F(RecordAccessTest, EveryModeRecordsItselfAsTheOperation) {
  ASSERT_EQ(ZV_Acces(handle, kAccessWrite, kFile, HostItem(1).data()), 0);
  // Covers the whole range of accepted modes; the test of bad calls shows 0 and 18 being refused.
  for (int16_t mode = 1; mode <= 17; ++mode) {
    SCOPED_TRACE(mode);
    std::vector<uint8_t> buffer = HostItem(mode == kAccessWrite ? 2 : 1);  // the code index is unique
    // These modes take an index number and the others a file number. Both constants are 0 here, so
    // the choice documents the call rather than changing it.
    const bool index_mode = mode == kAccessExist || (mode >= kAccessFirst && mode <= kAccessGreaterOrEqual) || mode == kAccessEqual;
    Item current;
    // These modes act on the current record, which the moves of earlier rounds may have left
    // elsewhere, so record 1 is read again first.
    if (mode == kAccessUpdate || mode == kAccessDelete || mode == 15) {
      ASSERT_EQ(Read(kAccessEqual, kByCode, current, CodeKey(1)), 0);
    }
    const int16_t status = ZV_Acces(handle, mode, index_mode ? kByCode : kFile, buffer.data());
    // Not 0, because some modes may rightly answer 1 here, such as a search for a greater code
    // when there is none.
    EXPECT_GE(status, 0);
    EXPECT_EQ(GetBaseObject(handle).GetCurrentOperation(), mode);
    if (mode == kAccessDelete || mode == 15) {
      // Puts back record 1 for the later rounds. This comes after the operation check because the
      // write becomes the current operation itself.
      ASSERT_EQ(ZV_Acces(handle, kAccessWrite, kFile, HostItem(1).data()), 0);
    }
  }
}

// A temporary file's records are converted by its index definitions: the
// host numbers must sort as numbers, not as their little-endian bytes.
TEST_F(RecordAccessTest, WritesToATemporaryFileConvertByItsIndexes) {
  ZorvikCore::DEFFILEINDEX definition;
  // The number of the last segment, not a count: 0 means one segment, here the four bytes at
  // offset 0.
  definition.last_segment = 0;
  definition.segments[0] = {0, 4, 2};
  int16_t index = 0, file = 0;
  // The -1 is the expected answer when the file is made. The numbers to use with it arrive in
  // index and file.
  ASSERT_EQ(GetBaseObject(handle).CreateTempFile(0, nullptr, 8, 1, &definition, &index, &file), -1);
  // As little-endian bytes 256 begins with 00, 1 with 01 and -5 with FB, so an unconverted sort
  // would give 256, 1, -5 instead of -5, 1, 256.
  for (int32_t value : {1, 256, -5}) {
    uint8_t record[8] = {0, 0, 0, 0, 'a', 'b', 'c', 'd'};
    std::memcpy(record, &value, 4);
    ASSERT_EQ(ZV_Acces(handle, kAccessWrite, file, record), 0);
    EXPECT_EQ(std::memcmp(record, &value, 4), 0) << "given back in host form";
  }
  std::vector<int32_t> order;
  uint8_t record[8];
  // The first pass reads the first record and the later ones move on, until a status other than 0
  // ends the walk.
  for (int16_t mode = kAccessFirst; ZV_Acces(handle, mode, index, record) == 0; mode = kAccessNext) {
    int32_t value = 0;
    std::memcpy(&value, record, 4);
    order.push_back(value);
    // Bytes 4 to 7 belong to no index segment, so they must come back as they were written.
    EXPECT_EQ(std::memcmp(record + 4, "abcd", 4), 0);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{-5, 1, 256}));
}

TEST_F(RecordAccessTest, VracsAndTheCellWalk) {
  for (int32_t code : {1, 2, 3}) ASSERT_EQ(ZV_Acces(handle, kAccessWrite, kFile, HostItem(code).data()), 0);
  // Filled by hand at offsets 0 and 4, because a struct of these two fields would usually be
  // padded to 8 bytes.
  uint8_t pair[6];
  const int32_t a = -123456;
  const int16_t b = 321;
  std::memcpy(pair, &a, 4);
  std::memcpy(pair + 4, &b, 2);
  ASSERT_EQ(ZV_EcritVrac(handle, kVrac, sizeof pair, pair), 0);
  EXPECT_EQ(std::memcmp(pair + 4, &b, 2), 0) << "the caller's vrac stays in host form";
  // The engine takes a signed length: 32 768 bytes and more are refused and
  // the vrac stays as it was.
  std::vector<uint8_t> big(40000, 0x77);
  // The largest signed 16-bit length is 32767, so 32768 is the first value that no longer fits.
  EXPECT_EQ(ZV_EcritVrac(handle, kVrac, 32768, big.data()), -2419);
  EXPECT_EQ(ZV_EcritVrac(handle, kVrac, 40000, big.data()), -2419);
  EXPECT_EQ(ZV_LitVrac(handle, kVrac, 32768, big.data()), -2419);
  EXPECT_EQ(big[0], 0x77);
  Reopen();
  uint8_t read[6] = {};
  ASSERT_EQ(ZV_LitVrac(handle, kVrac, sizeof read, read), 0);
  EXPECT_EQ(std::memcmp(read, pair, sizeof pair), 0);
  uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
  // A length of 0 succeeds and writes nothing to the buffer.
  EXPECT_EQ(ZV_LitVrac(handle, kVrac, 0, untouched), 0);
  EXPECT_EQ(untouched[0], 9);

  // Every cell once, each converted to host form.
  std::vector<uint8_t> cell(1024);
  // The walk starts at position 0 and each call moves the position on, so the same variable must
  // be passed back unchanged.
  uint32_t position = 0;
  int16_t kind = -1, length = 0, number = -1;
  std::set<int32_t> codes;
  int vracs = 0;
  while (ZV_GetDirect(handle, &kind, &position, &length, cell.data(), &number) == 0) {
    // Kind 1 is a file's record and kind 0 a vrac; number says which file or vrac owns the cell.
    if (kind == 1) {
      EXPECT_EQ(number, kFile);
      const Item item = Parse(cell);
      EXPECT_EQ(item.name, NameOf(item.code));
      codes.insert(item.code);
    } else if (kind == 0 && number == kVrac) {
      ++vracs;
      EXPECT_EQ(std::memcmp(cell.data(), pair, sizeof pair), 0);
    }
  }
  EXPECT_EQ(codes, (std::set<int32_t>{1, 2, 3}));
  EXPECT_EQ(vracs, 1);
}

// Cells of file 1 and vrac 1: their owner number goes to the out argument,
// not the status, so a walk that runs while the status is 0 sees them all,
// each in host form.
TEST_F(DatabaseTest, TheCellWalkAnswersZeroForCellsOfEveryOwner) {
  // Needs two files and two vracs, so it builds on the plain fixture with its own description, and
  // opens and closes the database itself.
  descbuild::Description d = Items();
  d.files.push_back({8, {}, 1, 101});  // of the pair type
  d.vracs.push_back({1, 201});
  d.indexes.push_back({"ByA", 1, 0x02, {{0, 4, 2}}, 302});
  UseDescription(d);
  const std::string path = scratch.At("owners.zv");
  ASSERT_EQ(Create(path, 1 << 20), 0);
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  const auto pair = [](int32_t a, int16_t b) {
    // Eight bytes is the record length of file 1. The pair fills six of them and the last two stay
    // zero; the vracs are written with a length of 6.
    std::vector<uint8_t> r(8, 0);
    std::memcpy(r.data(), &a, 4);
    std::memcpy(r.data() + 4, &b, 2);
    return r;
  };
  std::vector<uint8_t> item = HostItem(7), in_file1 = pair(-70000, 300);
  const std::vector<uint8_t> vrac0 = pair(11, 12), vrac1 = pair(-123456, 321);
  ASSERT_EQ(ZV_Acces(handle, kAccessWrite, 0, item.data()), 0);
  ASSERT_EQ(ZV_Acces(handle, kAccessWrite, 1, in_file1.data()), 0);
  ASSERT_EQ(ZV_EcritVrac(handle, 0, 6, const_cast<uint8_t*>(vrac0.data())), 0);
  ASSERT_EQ(ZV_EcritVrac(handle, 1, 6, const_cast<uint8_t*>(vrac1.data())), 0);

  std::vector<uint8_t> cell(1024);
  uint32_t position = 0;
  int16_t kind = -1, length = 0, number = -1, status = 0;
  std::vector<std::pair<int16_t, int16_t>> seen;  // kind and number
  while ((status = ZV_GetDirect(handle, &kind, &position, &length, cell.data(), &number)) == 0) {
    if (kind != 0 && kind != 1) continue;
    seen.emplace_back(kind, number);
    SCOPED_TRACE(testing::Message() << "kind " << kind << " number " << number);
    // Compares the full 32 bytes of an item but just the six bytes of a pair, which are what its
    // fields cover.
    const std::vector<uint8_t> got(cell.begin(), cell.begin() + (kind == 1 && number == 0 ? 32 : 6));
    const std::vector<uint8_t>& expected =
        kind == 0 ? (number == 0 ? vrac0 : vrac1) : number == 0 ? item : in_file1;
    EXPECT_EQ(got, std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<long>(got.size())));
  }
  EXPECT_EQ(status, 1) << "the walk ends with 1 at the end of the cells";
  // Sorted because the test does not depend on the order in which the cells lie in the database.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

TEST_F(RecordAccessTest, BadCallsAnswerAClearStatusAndChangeNothing) {
  std::vector<uint8_t> record = HostItem(5);
  ASSERT_EQ(ZV_Acces(handle, kAccessWrite, kFile, record.data()), 0);
  const struct {
    // A handle of 0 in this table stands for the open database and is replaced in the call; -1, 30
    // and 1 are passed as they are. Modes 13 and 14 accept a number that names no file or index,
    // while mode 16 still checks its file number.
    int16_t handle, mode, number;
    bool null_buffer;
    int16_t status;
  } cases[] = {
      {-1, kAccessFirst, kByCode, false, -2013},   {30, kAccessFirst, kByCode, false, -2013},
      {1, kAccessWrite, kFile, false, -2013},      {0, 0, kByCode, false, -2430},
      {0, 18, kByCode, false, -2430},        {0, -5, kFile, false, -2430},
      {0, kAccessFirst, 2, false, -2374},          {0, kAccessEqual, -1, false, -2374},
      {0, kAccessWrite, 1, false, -2426},          {0, kAccessDelete, -3, false, -2426},
      {0, kAccessWrite, kFile, true, -100},        {0, kAccessUpdate, kFile, true, -100},
      {0, kAccessExist, kByCode, true, -100},      {0, kAccessGreaterOrEqual, kByCode, true, -100},
      {0, 13, 99, true, 0},                  {0, 14, -7, true, 0},
      {0, 16, kFile, true, 0},               {0, 16, 9, true, -2426},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handle << " mode " << c.mode << " number " << c.number);
    // Code 6 is not in the file, so a write that got through would raise the final count to 2.
    std::vector<uint8_t> buffer = HostItem(6);
    const std::vector<uint8_t> before = buffer;
    EXPECT_EQ(ZV_Acces(c.handle == 0 ? handle : c.handle, c.mode, c.number, c.null_buffer ? nullptr : buffer.data()),
              c.status);
    EXPECT_EQ(buffer, before);
  }
  int32_t count = 0;
  EXPECT_EQ(ZV_GetNbElem(handle, kFile, kByCode, &count), 0);
  EXPECT_EQ(count, 1) << "no bad call wrote or deleted";

  // The cursor and vrac functions.
  std::vector<uint8_t> buffer(kRecordLength);
  int32_t value = 0;
  int16_t word = 0;
  uint8_t vrac[6] = {};
  const struct {
    // The calls run while the array is being filled, from top to bottom; the loop afterwards just
    // compares the statuses they gave.
    const char* call;
    int16_t status, expected;
  } cursor[] = {
      {"LectNb bad index", ZV_LectNb(handle, 5, 1, buffer.data()), -2374},
      {"GetRelative bad handle", ZV_GetRelative(-1, kByCode, 1, buffer.data(), nullptr), -2013},
      {"GetRecordPos bad file", ZV_GetRecordPos(handle, 4, &value), -2426},
      {"GetRecordPos null", ZV_GetRecordPos(handle, kFile, nullptr), -100},
      {"Count null", ZV_Count(handle, kByCode, 0, 0, nullptr), -100},
      {"LastFirst bad position", ZV_LastFirst(handle, kByCode, 7, &word), -2411},
      {"GetNbElem bad file", ZV_GetNbElem(handle, 3, kByCode, &value), -2426},
      {"GetIndMod null", ZV_GetIndMod(handle, kFile, nullptr), -100},
      {"LitVrac past the vracs", ZV_LitVrac(handle, 1, 6, vrac), -2376},
      {"LitVrac temporary", ZV_LitVrac(handle, -1, 6, vrac), -2376},
      {"EcritVrac past the vracs", ZV_EcritVrac(handle, 1, 6, vrac), -2376},
      {"EcritVrac null", ZV_EcritVrac(handle, kVrac, 6, nullptr), -100},
      {"GetDirect null", ZV_GetDirect(handle, nullptr, nullptr, nullptr, buffer.data(), nullptr), -100},
  };
  for (const auto& c : cursor) EXPECT_EQ(c.status, c.expected) << c.call;

  // The end flag answers 1 for any failure.
  EXPECT_EQ(ZV_GetFI(-1, kFile), 1);
  EXPECT_EQ(ZV_GetFI(handle, 9), 1);
  // A move that finds a record gives 0 here, so the 1 in the two lines above does come from the
  // bad handle and file number.
  ASSERT_EQ(ZV_Acces(handle, kAccessFirst, kByCode, nullptr), 0);
  EXPECT_EQ(ZV_GetFI(handle, kFile), 0);
}

}  // namespace
