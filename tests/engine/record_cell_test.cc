/*
 * Checks how record cells are encoded, written, read, updated and freed, largely by comparing
 * stored bytes with what the record calls return. A record with long fields is kept in parts:
 * MoveLongFieldsOut moves the texts into cells of their own and returns shorter data with a 4-byte
 * position for each field, which WriteRecordCell stores behind the header and leaves. Reading puts
 * the texts back, so a round trip must give the original 600 bytes. Several tests alter the stored
 * bytes or the free space directly to see which calls refuse. Header size and the handling of
 * empty fields depend on the database version, which the fixture takes as a parameter.
 */
#include "engine/record_cell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/cell_layouts.h"
#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/cell_harness.h"

namespace {

using namespace ZorvikCore;
using testdb::CellHarness;
using testdb::Get16;
using testdb::Get32;

// Turns an error raised by the call into its code, so that a refusal can be compared like any
// other value.
short Status(const std::function<void()>& f) { return GuardedStatus(f); }

// File 1 has long fields on both sides of the one-byte prefix limit:
// declared 20 (S 22), 253 (S 254, one-byte prefix) and 254 (S 256, two).
testdb::Description LongFieldDescription(uint32_t version) {
  // File 0 keeps the plain layout of CellDescription; only file 1 is replaced, so tests of both
  // kinds of record can share one database.
  testdb::Description d = testdb::CellDescription(version);
  d.files[1] = testdb::File{600, {{20, 10}, {253, 40}, {254, 300}}};
  return d;
}

// Each field of S bytes shrinks to a 4-byte cell position: 600 - 18 - 250 - 252 leaves 80 bytes in
// the record cell.
constexpr uint32_t kLongCellLength = 600 - (22 - 4) - (254 - 4) - (256 - 4);
// Where the three cell positions lie in the record cell's data.
constexpr uint32_t kSlotA = 10, kSlotB = 40 - 18, kSlotC = 300 - 18 - 250;

// The field values use a different number in each byte, so a swapped byte order or a shifted
// offset shows up in a comparison. `capacity` must be that of the cell written to, because reads
// check the data against it, and `leaves` must match the index count of the file.
RECORDHEADER SampleHeader(uint16_t capacity, uint8_t owner, uint16_t length, size_t leaves) {
  RECORDHEADER h;
  h.cell = {capacity, CellLayout::kRecord, owner, length};
  h.protection = 0x0102;
  h.aux_head = 0x03040506;
  h.date = 0x0708;
  h.replication = 0x090A0B0C;
  h.creator = 0x0D0E0F10;
  h.flags = 0x1112;
  h.log_entry = 0x13141516;
  for (size_t i = 0; i < leaves; ++i) h.leaves.push_back(0x2000u + 512u * static_cast<uint32_t>(i));
  return h;
}

// Walks the header through its four sizes, 6, 12, 22 and 28 bytes, each followed by 4 bytes for
// each leaf. With two leaves, the newest layout takes 36 bytes.
TEST(RecordHeader, EachVersionStoresItsFieldsAndLeavesAndReadsTheRestAsZero) {
  for (uint32_t v : testdb::kAllVersions) {
    SCOPED_TRACE(v);
    const RECORDHEADER in = SampleHeader(300, 1, 40, 2);
    // The leaves start right after the fixed part, so a wrong size here would make a reader take
    // header fields for leaf positions.
    const uint32_t base = v < 0x30002 ? 6 : v < 0x40000 ? 12 : v < 0x60000 ? 22 : 28;
    ASSERT_EQ(RecordHeaderSize(v, 2), base + 8);
    std::vector<uint8_t> stored(base + 8);
    EncodeRecordHeader(v, in, 2, stored.data());
    EXPECT_EQ(Get16(stored, 0), 300);
    EXPECT_EQ(stored[2], 1);
    EXPECT_EQ(stored[3], 1);
    EXPECT_EQ(Get16(stored, 4), 40);
    // The 12-byte form adds the protection word at 6 and aux_head at 8; the fields of later
    // versions follow without moving these.
    if (base >= 12) {
      EXPECT_EQ(Get32(stored, 8), 0x03040506u);
    }
    if (base >= 22) {
      EXPECT_EQ(Get32(stored, 18), 0x0D0E0F10u);
    }
    if (base >= 28) {
      EXPECT_EQ(Get32(stored, 24), 0x13141516u);
    }
    EXPECT_EQ(Get32(stored, base), 0x2000u);
    EXPECT_EQ(Get32(stored, base + 4), 0x2200u);

    // Decoding an older header must leave the fields it lacks at zero, while the leaves come back
    // whole in every version.
    RECORDHEADER out;
    DecodeRecordHeader(v, stored.data(), 2, out);
    EXPECT_EQ(out.leaves, in.leaves);
    EXPECT_EQ(out.aux_head, base >= 12 ? in.aux_head : 0u);
    EXPECT_EQ(out.protection, base >= 12 ? in.protection : 0u);
    EXPECT_EQ(out.replication, base >= 22 ? in.replication : 0u);
    EXPECT_EQ(out.date, base >= 22 ? in.date : 0u);
    EXPECT_EQ(out.log_entry, base >= 28 ? in.log_entry : 0u);
    EXPECT_EQ(out.flags, base >= 28 ? in.flags : 0u);
  }
}

class RecordCellTest : public testing::Test {
 protected:
  // The default version has the 28-byte header, so a record of file 0 starts its data at 28 + 2 *
  // 4 = 36 and one of file 1 at 32.
  explicit RecordCellTest(uint32_t version = 0x60000) : h_(LongFieldDescription(version)) {}
  RecordCells& records() { return *h_.records; }
  std::vector<uint8_t>& file() { return h_.bytes(); }

  // A record of file 0 (length 40, indexes 0 and 1) written in a new cell.
  uint32_t WritePlain(const std::vector<uint8_t>& data) {
    // The cell must hold header, leaves and data together, so 40 bytes of data ask for 76.
    const uint32_t size = records().HeaderSize(0);
    const CellRef c = h_.cells->AllocCell(size + static_cast<uint32_t>(data.size()));
    records().WriteRecordCell(c.position, 0, SampleHeader(c.capacity, 0, uint16_t(data.size()), 2),
                              data.data());
    return c.position;
  }

  // A record of file 1 with texts in its three long fields.
  std::vector<uint8_t> LongRecord(const std::string& a, const std::string& b, const std::string& c) {
    // Bytes outside the three fields carry marks, at the start and in the last byte, so that a
    // wrong offset while cutting out or putting back a field changes them. Unused room in a field
    // stays zero, which is also how a read fills it; otherwise whole records could not be
    // compared.
    std::vector<uint8_t> r(600, 0);
    for (int i = 0; i < 10; ++i) r[i] = uint8_t(0x30 + i);
    r[10] = uint8_t(a.size());
    std::copy(a.begin(), a.end(), r.begin() + 11);
    r[40] = uint8_t(b.size());
    std::copy(b.begin(), b.end(), r.begin() + 41);
    // The third field counts its text in two bytes, so the text starts at 302; the other two have
    // a one-byte prefix.
    testdb::Put16(r, 300, uint16_t(c.size()));
    std::copy(c.begin(), c.end(), r.begin() + 302);
    r[599] = 0x99;
    return r;
  }

  // Goes through the same steps as a real write: the fields get their cells first, because the
  // record data must already contain their positions when its own cell is written.
  uint32_t WriteLong(const std::vector<uint8_t>& record) {
    const std::vector<uint8_t> data = records().MoveLongFieldsOut(1, record.data());
    const CellRef c = h_.cells->AllocCell(records().HeaderSize(1) + uint32_t(data.size()));
    records().WriteRecordCell(c.position, 1, SampleHeader(c.capacity, 1, uint16_t(data.size()), 1),
                              data.data());
    return c.position;
  }

  // Drops the header and returns the full record with long fields put back; `check` false asks for
  // the tolerant read.
  std::vector<uint8_t> Read(uint32_t position, int16_t file, bool check = true) {
    RECORDHEADER h;
    std::vector<uint8_t> r;
    records().ReadRecordCell(position, file, h, &r, check);
    return r;
  }

  // The long-field cell position stored in the record cell at `slot`.
  uint32_t FieldCell(uint32_t record, uint32_t slot) {
    // A slot counts from the start of the data, so the header and leaves are skipped first: slot
    // 10 lies 42 bytes into the cell in version 0x60000.
    return Get32(file(), record + records().HeaderSize(1) + slot);
  }

  CellHarness h_;
};

TEST_F(RecordCellTest, APlainRecordRoundTripsWithItsHeader) {
  std::vector<uint8_t> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  const uint32_t p = WritePlain(data);
  RECORDHEADER h;
  std::vector<uint8_t> r;
  records().ReadRecordCell(p, 0, h, &r, true);
  EXPECT_EQ(r, data);
  EXPECT_EQ(h.creator, 0x0D0E0F10u);
  EXPECT_EQ(h.leaves, (std::vector<uint32_t>{0x2000, 0x2200}));
  // The second leaf lies behind the 28 fixed bytes and the first 4-byte leaf.
  EXPECT_EQ(Get32(file(), p + 28 + 4), 0x2200u);  // stored big-endian after the header

  EXPECT_EQ(records().GetRecordLeaf(p, 0, 1), 0x2200u);
  // Changing one leaf must leave its neighbour alone, hence both are read back.
  records().SetRecordLeaf(p, 0, 1, 0x4400);
  EXPECT_EQ(records().ReadRecordHeader(p, 0).leaves[1], 0x4400u);
  EXPECT_EQ(records().ReadRecordHeader(p, 0).leaves[0], 0x2000u);
  // File 0 has indexes 0 and 1, so 2 is out of range; the next call names file 1 for a cell whose
  // owner byte says 0.
  EXPECT_EQ(Status([&] { records().GetRecordLeaf(p, 0, 2); }), kErrBadIndexNumber);
  EXPECT_EQ(Status([&] { records().GetRecordLeaf(p, 1, 0); }), kErrBadBlock);
}

TEST_F(RecordCellTest, AnUncheckedReadTakesTheFileFromTheOwnerByte) {
  const uint32_t p = WriteLong(LongRecord("ab", "cd", "ef"));
  RECORDHEADER h;
  std::vector<uint8_t> r;
  // File 0 is passed on purpose. Had it been believed, the read would expect two leaves and 40
  // bytes of data, and would not fetch the long fields.
  records().ReadRecordCell(p, 0, h, &r, false);
  EXPECT_EQ(h.cell.owner, 1);
  EXPECT_EQ(h.leaves.size(), 1u);
  EXPECT_EQ(r, LongRecord("ab", "cd", "ef"));
}

TEST_F(RecordCellTest, DamagedOrForeignRecordCellsAreRefused) {
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, uint32_t)> apply;
    short code;
  };
  // Each entry breaks one header field of a sound cell: the kind at 2, the owner at 3, the length
  // at 4 or the capacity at 0. A freed cell has a code of its own; the rest share kErrBadBlock.
  const Damage damages[] = {
      {"freed", [](std::vector<uint8_t>& f, uint32_t p) { f[p + 2] = CellLayout::kFree; }, kErrCellFreed},
      {"another kind", [](std::vector<uint8_t>& f, uint32_t p) { f[p + 2] = CellLayout::kString; }, kErrBadBlock},
      {"another file", [](std::vector<uint8_t>& f, uint32_t p) { f[p + 3] = 1; }, kErrBadBlock},
      {"longer than the record", [](std::vector<uint8_t>& f, uint32_t p) { testdb::Put16(f, p + 4, 41); },
       kErrBadBlock},
      {"data past the cell", [](std::vector<uint8_t>& f, uint32_t p) { testdb::Put16(f, p, 16); }, kErrBadBlock},
      {"cell past the data end", [](std::vector<uint8_t>& f, uint32_t p) { testdb::Put16(f, p, 16384); },
       kErrBadBlock},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A new database for each case keeps one damage from hiding the next.
    CellHarness h(LongFieldDescription(0x60000));
    const CellRef c = h.cells->AllocCell(36 + 40);
    std::vector<uint8_t> data(40, 1);
    h.records->WriteRecordCell(c.position, 0, SampleHeader(c.capacity, 0, 40, 2), data.data());
    d.apply(h.bytes(), c.position);
    RECORDHEADER head;
    std::vector<uint8_t> r;
    EXPECT_EQ(GuardedStatus([&] { h.records->ReadRecordCell(c.position, 0, head, &r, true); }), d.code);
  }
  // Nothing is written that its cell cannot hold.
  const CellRef c = h_.cells->AllocCell(50);
  std::vector<uint8_t> data(40, 1);
  EXPECT_EQ(Status([&] { records().WriteRecordCell(c.position, 0, SampleHeader(c.capacity, 0, 40, 2), data.data()); }),
            kErrBadBlock);
}

TEST_F(RecordCellTest, LongFieldsAroundThePrefixLimitMoveOutAndBack) {
  const struct {
    const char* name;
    // The full case fills each field to its declared length, which puts 254 bytes in the second
    // cell (1 + 253) and 256 in the third (2 + 254).
    size_t a, b, c;
  } cases[] = {{"short", 3, 5, 7}, {"full", 20, 253, 254}, {"empty first", 0, 253, 1}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const std::string c(t.c, 'c');
    const std::vector<uint8_t> record = LongRecord(std::string(t.a, 'a'), std::string(t.b, 'b'), c);
    // The length in the record cell stays at 80 whatever the texts hold, since only positions
    // remain there.
    EXPECT_EQ(records().CellDataLength(1, record.data()), kLongCellLength);
    const uint32_t p = WriteLong(record);
    EXPECT_EQ(records().ReadRecordHeader(p, 1).cell.length, kLongCellLength);
    EXPECT_EQ(Read(p, 1), record);

    // The field of declared length 254 holds a two-byte prefix in its cell.
    const uint32_t third = FieldCell(p, kSlotC);
    // A long-field cell keeps its length at 4 and its contents at 8; the length includes the
    // prefix, so a text of 7 is stored as 9.
    EXPECT_EQ(file()[third + 2], CellLayout::kData);
    EXPECT_EQ(Get16(file(), third + 4), c.size() + 2);
    EXPECT_EQ(Get16(file(), third + 8), c.size());
    const uint32_t second = FieldCell(p, kSlotB);
    EXPECT_EQ(Get16(file(), second + 4), t.b + 1);
    EXPECT_EQ(file()[second + 8], t.b);
  }
}

TEST_F(RecordCellTest, APrefixBeyondTheFieldIsRefusedBeforeAnyCellIsTaken) {
  std::vector<uint8_t> record = LongRecord("a", "b", "c");
  testdb::Put16(record, 300, 255);  // S is 256: 255 + 2 does not fit
  // An unchanged data end shows that the lengths are checked before the first cell is carved, even
  // though the first two fields are valid.
  const uint32_t end = h_.DataEnd();
  EXPECT_EQ(Status([&] { records().CellDataLength(1, record.data()); }), kErrLongFieldLength);
  EXPECT_EQ(Status([&] { records().MoveLongFieldsOut(1, record.data()); }), kErrLongFieldLength);
  EXPECT_EQ(h_.DataEnd(), end);
  record = LongRecord("a", "b", "c");
  record[10] = 22;  // S is 22: 22 + 1 does not fit
  EXPECT_EQ(Status([&] { records().MoveLongFieldsOut(1, record.data()); }), kErrLongFieldLength);
}

TEST_F(RecordCellTest, ALongFieldCellThatIsNotTextFailsOnlyAStrictRead) {
  const uint32_t p = WriteLong(LongRecord("abc", "def", "ghi"));
  // Only the kind byte of the second field's cell is changed, so the record cell itself and the
  // other two fields stay readable.
  file()[FieldCell(p, kSlotB) + 2] = CellLayout::kString;
  EXPECT_EQ(Status([&] { Read(p, 1); }), kErrBadBlock);
  // The tolerant read gives the unusable field back as zeros and still fills in the others.
  const std::vector<uint8_t> loose = Read(p, 1, false);
  std::vector<uint8_t> expected = LongRecord("abc", "", "ghi");
  expected[40] = 0;
  EXPECT_EQ(loose, expected);
}

TEST_F(RecordCellTest, AnUpdateKeepsCellsThatFitAndFreesReplacedOnesOnlyAfterTheRecordIsWritten) {
  const uint32_t p = WriteLong(LongRecord("abc", "short", "x"));
  const uint32_t a = FieldCell(p, kSlotA), b = FieldCell(p, kSlotB);
  RECORDHEADER h = records().ReadRecordHeader(p, 1);

  const std::vector<uint8_t> longer = LongRecord("abcdefghij", std::string(200, 'L'), "x");
  // Called alone, UpdateLongFields only reports which cells were newly taken and which are no
  // longer needed; the record cell still names the old ones.
  const LongFieldRewrite rewrite = records().UpdateLongFields(p, 1, longer.data());
  ASSERT_EQ(rewrite.retired.size(), 1u);
  EXPECT_EQ(rewrite.retired[0].position, b);
  EXPECT_EQ(file()[b + 2], CellLayout::kData);  // still named by the stored record
  // Gives the new cells back, as no stored record will name them; RewriteRecordCell below goes
  // through the whole update itself.
  for (const CellRef& c : rewrite.fresh) h_.cells->FreeCell(c.position, c.capacity);

  records().RewriteRecordCell(p, 1, h, longer.data());
  EXPECT_EQ(FieldCell(p, kSlotA), a);  // 11 bytes still fit its class of 16
  EXPECT_NE(FieldCell(p, kSlotB), b);
  // By now the stored record names the new cell, so the old one can be freed without leaving a
  // dangling position behind.
  EXPECT_EQ(file()[b + 2], CellLayout::kFree);
  EXPECT_EQ(Read(p, 1), longer);
}

// A field that shrinks into a smaller size class moves to a cell of that
// class; the old cell goes back to its own chain.
TEST_F(RecordCellTest, AnUpdateMovesAFieldThatShrinksIntoASmallerClass) {
  const uint32_t p = WriteLong(LongRecord("abc", std::string(200, 'L'), "x"));
  const uint32_t b = FieldCell(p, kSlotB);
  // The prefix and 200 letters take 201 bytes, which puts the field in the class of 256; the 6
  // bytes of "short" need only 16.
  ASSERT_EQ(testdb::Get16(file(), b), 256);
  RECORDHEADER h = records().ReadRecordHeader(p, 1);

  const std::vector<uint8_t> shorter = LongRecord("abc", "short", "x");
  const LongFieldRewrite rewrite = records().UpdateLongFields(p, 1, shorter.data());
  ASSERT_EQ(rewrite.retired.size(), 1u);
  EXPECT_EQ(rewrite.retired[0].position, b);
  EXPECT_EQ(rewrite.retired[0].capacity, 256);
  for (const CellRef& c : rewrite.fresh) h_.cells->FreeCell(c.position, c.capacity);

  records().RewriteRecordCell(p, 1, h, shorter.data());
  const uint32_t moved = FieldCell(p, kSlotB);
  EXPECT_NE(moved, b);
  EXPECT_EQ(testdb::Get16(file(), moved), 16);
  EXPECT_EQ(file()[b + 2], CellLayout::kFree);
  EXPECT_EQ(Read(p, 1), shorter);
}

TEST_F(RecordCellTest, AFullFileLeavesTheRecordAndItsLongFieldsAsTheyWere) {
  const std::vector<uint8_t> before = LongRecord("abc", "short", "x");
  const uint32_t p = WriteLong(before);
  // Leaves too little free space to carve the cell that 200 letters need.
  h_.SetGap(8 + kCarveReserve);
  RECORDHEADER h = records().ReadRecordHeader(p, 1);
  // The first field would fit its cell; the second needs a new one.
  const std::vector<uint8_t> after = LongRecord("abcdefghij", std::string(200, 'L'), "x");
  EXPECT_EQ(Status([&] { records().RewriteRecordCell(p, 1, h, after.data()); }), kErrNoCellRoom);
  // The first field must not have been overwritten either, although its new text fits: the whole
  // old record has to read back.
  EXPECT_EQ(Read(p, 1), before);
  // A head of zero in each size class means that no cell was put on a free chain by the failed
  // update.
  for (size_t i = 0; i < h_.page.tables.size_classes.size(); ++i) EXPECT_EQ(h_.StoredHead(i), 0u);
}

TEST_F(RecordCellTest, FreeingALongRecordFreesItsFieldCells) {
  const uint32_t p = WriteLong(LongRecord("abc", "def", "ghi"));
  // The positions are read before the call, while the record is known to name its three cells.
  const uint32_t cellsOf[] = {FieldCell(p, kSlotA), FieldCell(p, kSlotB), FieldCell(p, kSlotC)};
  records().FreeLongFields(1, p);
  for (uint32_t c : cellsOf) EXPECT_EQ(file()[c + 2], CellLayout::kFree);
}

TEST_F(RecordCellTest, TemporaryFileRecordsLiveInTheirOwnStorage) {
  FILEDESC temp;
  // Temporary files have negative numbers; this one needs its own description and a zeroed storage
  // before a cell can be allocated in it.
  temp.record_length = 20;
  temp.index_count = 1;
  h_.files.temps[-1] = temp;
  h_.page.temps.storages[-1].bytes.assign(512, 0);
  const CellRef c = h_.cells->AllocTempCell(-1, records().HeaderSize(-1) + 20);
  std::vector<uint8_t> data(20, 0x5A);
  records().WriteRecordCell(c.position, -1, SampleHeader(c.capacity, OwnerByte(-1), 20, 1), data.data());
  EXPECT_EQ(Read(c.position, -1), data);
  EXPECT_EQ(records().GetRecordLeaf(c.position, -1, 0), 0x2000u);
  // The owner byte cannot hold -1 as such; OwnerByte(-1) stores it as 1.
  EXPECT_EQ(h_.page.temps.storages[-1].bytes[c.position + 3], 1);
  EXPECT_EQ(Status([&] { Read(c.position, 0); }), kErrBadBlock);  // not a cell of the database
}

class OldRecordCellTest : public RecordCellTest {
 protected:
  // 0x30001 is the last version before the change at 0x30002, so the limit itself is tested.
  OldRecordCellTest() : RecordCellTest(0x30001) {}
};

TEST_F(OldRecordCellTest, BeforeVersion30002AnEmptyLongFieldStillGetsACell) {
  const uint32_t p = WriteLong(LongRecord("", "b", ""));
  // A nonzero slot means that the field has a cell even though its text is empty.
  EXPECT_NE(FieldCell(p, kSlotA), 0u);
  EXPECT_NE(FieldCell(p, kSlotC), 0u);
  EXPECT_EQ(Read(p, 1), LongRecord("", "b", ""));
}

TEST_F(RecordCellTest, FromVersion30002AnEmptyLongFieldHasNoCellAndReadsZeroed) {
  const uint32_t p = WriteLong(LongRecord("", "b", ""));
  // Position 0 stands for an empty field, so a read must not follow it but fill the field with
  // zeros.
  EXPECT_EQ(FieldCell(p, kSlotA), 0u);
  EXPECT_EQ(FieldCell(p, kSlotC), 0u);
  EXPECT_EQ(Read(p, 1), LongRecord("", "b", ""));

  // Emptying a field on update gives its cell back.
  const uint32_t b = FieldCell(p, kSlotB);
  RECORDHEADER h = records().ReadRecordHeader(p, 1);
  records().RewriteRecordCell(p, 1, h, LongRecord("", "", "").data());
  EXPECT_EQ(FieldCell(p, kSlotB), 0u);
  EXPECT_EQ(file()[b + 2], CellLayout::kFree);
}

}  // namespace
