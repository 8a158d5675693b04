// Auxiliary-field definitions and each record's auxiliary data through the
// local engine: changes of the definitions move, clear and drop values as
// the table order says, refusals change no byte, and a change that fails
// half way (a file near full) leaves the file as it was. Also the protection
// word and the stamp of a record, by version.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/table_layouts.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "foundation/sdate.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using namespace ZorvikCore;

// The status a call ends with at a guarded entry point.
const auto S = [](auto&& body) { return RecordFile::Status(body); };

// A: 4-byte long (type 2), B: 8-byte string (type 8), C: 2-byte short
// (type 1); room for three more.
constexpr uint16_t kA = 4, kB = 8, kC = 2, kTotal = kA + kB + kC;

// Three fields in use and three spare places give a table of six, which is the limit the refusal
// tests count on.
testdb::Description WithAux(uint32_t version = 0x60000, uint32_t size = 300000) {
  testdb::Description d = RecordDescription(version, size);
  d.aux = {{testdb::AuxField{kA, 2, "A"}, testdb::AuxField{kB, 8, "B"}, testdb::AuxField{kC, 1, "C"}}};
  d.aux_spare = 3;
  return d;
}

// The number is the field's one-based place in the current table, which tells the engine whose
// values to carry over; 0 marks a new field. At most sizeof name - 1 characters of the name are
// copied.
DEFAUXFIELD Field(uint16_t length, uint16_t type, uint16_t number, const char* name) {
  DEFAUXFIELD f;
  f.length = length, f.type = type, f.number = number;
  std::strncpy(f.name, name, sizeof f.name - 1);
  return f;
}

// Fills one record's 14 bytes with seed + 1 to seed + 14. With the fixture's seeds, 0 to 87, no
// byte is 0, so a cleared field cannot be mistaken for a kept one.
std::vector<uint8_t> Values(uint8_t seed) {
  std::vector<uint8_t> v(kTotal);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i + 1);
  return v;
}

// Starts each test with 30 records whose auxiliary data differ: records_[i] holds Values(i * 3).
// The expected bytes of a record can therefore be worked out from its index alone.
class AuxFieldsTest : public testing::Test {
 protected:
  explicit AuxFieldsTest(const testdb::Description& d = WithAux()) : f_(d) {
    for (uint32_t i = 0; i < 30; ++i) {
      Record r = MakeRecord(i + 1, 0, 0, "", 0);
      records_.push_back(f_.Add(r));
      const auto v = Values(static_cast<uint8_t>(i * 3));
      EXPECT_EQ(S([&] { return e().SetAuxData(0, records_.back(), v.data(), 0); }), 0);
    }
  }
  // Goes through f_ on each call, because a test may replace the engine to reopen the file.
  CZVLOCAL& e() { return f_.e(); }
  std::vector<uint8_t> Aux(uint32_t record, short* status = nullptr) {
    // The extra byte keeps the buffer from being empty when the data length is 0; it is dropped
    // again before the result is returned.
    std::vector<uint8_t> out(e().GetAuxDataLen(0) + 1u, 0xEE);
    const short s = S([&] { return e().GetAuxData(0, record, out.data()); });
    if (status) *status = s;
    out.pop_back();
    return out;
  }
  // An empty list is passed as count 0 with a null pointer, which is the request to remove all the
  // fields.
  short Define(std::vector<DEFAUXFIELD> fields) {
    return S([&] {
      return e().SetAuxDataStruct(0, static_cast<int16_t>(fields.size()), fields.empty() ? nullptr : fields.data());
    });
  }
  // The definition whose field number is n + 1: length and name.
  std::pair<uint16_t, std::string> Def(int16_t n) {
    // Zeroed first, so bytes the call does not write read as 0. An index without a definition
    // gives length 0 and an empty name.
    uint8_t d[AuxDefLayout::kSize] = {};
    if (e().GetAuxDataFStruct(0, n, d) != 0) return {0, ""};
    return {LoadU16LE(d + AuxDefLayout::kLength), reinterpret_cast<const char*>(d + AuxDefLayout::kName)};
  }
  // The file's bytes outside its auxiliary-field tables.
  std::vector<uint8_t> OutsideTables() {
    std::vector<uint8_t> b = f_.disk.Bytes();
    const auto& l = f_.disk.layout();
    // Blanks the span from the index through six definitions of 48 bytes, three used and three
    // spare. What remains shows whether a change of definitions touched any record data.
    std::fill(b.begin() + l.aux_index, b.begin() + l.aux_def + size_t{6} * 48, 0);
    return b;
  }

  RecordFile f_;
  std::vector<uint32_t> records_;
};

TEST_F(AuxFieldsTest, ValuesAreReadBack) {
  for (size_t i = 0; i < records_.size(); ++i) EXPECT_EQ(Aux(records_[i]), Values(uint8_t(i * 3)));
  Record r = MakeRecord(99, 0, 0, "", 0);
  // This record is added without SetAuxData, so it has no data although its file defines fields.
  const uint32_t bare = f_.Add(r);
  short s = 0;
  Aux(bare, &s);
  EXPECT_EQ(s, 1) << "a record without auxiliary data";
  EXPECT_EQ(S([&] { return e().SetAuxData(0, records_[0], nullptr, 0); }), 0);
  Aux(records_[0], &s);
  EXPECT_EQ(s, 1) << "null data removes it";
}

// Only the definitions change places: number 1 now names C, but the stored bytes still begin with
// those of A. No record needs rewriting, so the file outside the tables must stay identical.
TEST_F(AuxFieldsTest, AnotherOrderRenumbersAndRewritesNothing) {
  const auto before = OutsideTables();
  ASSERT_EQ(Define({Field(kC, 1, 3, "C"), Field(kA, 2, 1, "A"), Field(kB, 8, 2, "B")}), 0);
  EXPECT_EQ(Def(0).second, "C");
  EXPECT_EQ(Def(1).second, "A");
  EXPECT_EQ(Def(2).second, "B");
  EXPECT_EQ(OutsideTables(), before);
  for (size_t i = 0; i < records_.size(); ++i) EXPECT_EQ(Aux(records_[i]), Values(uint8_t(i * 3)));
}

TEST_F(AuxFieldsTest, ShrinkingAFieldClearsItAndKeepsTheOthers) {
  // B shrinks from 8 bytes to 4, and its old value is cleared rather than cut. Record 0 goes from
  // 1 to 14 in sequence to 1 2 3 4, 0 0 0 0, 13 14.
  ASSERT_EQ(Define({Field(kA, 2, 1, "A"), Field(4, 8, 2, "B"), Field(kC, 1, 3, "C")}), 0);
  EXPECT_EQ(e().GetAuxDataLen(0), kA + 4 + kC);
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto old = Values(uint8_t(i * 3));
    std::vector<uint8_t> want(old.begin(), old.begin() + kA);
    want.insert(want.end(), 4, 0);
    // C is taken from the end of the old data, as it now sits 4 bytes earlier.
    want.insert(want.end(), old.end() - kC, old.end());
    EXPECT_EQ(Aux(records_[i]), want);
  }
}

// Runs through three changes in a row, each starting from the table the one before left: a field
// added, fields dropped, then all dropped.
TEST_F(AuxFieldsTest, AddingAndDroppingFields) {
  // D is new: the values stay where they were and D reads as zero.
  ASSERT_EQ(Define({Field(kA, 2, 1, "A"), Field(kB, 8, 2, "B"), Field(kC, 1, 3, "C"), Field(6, 5, 0, "D")}), 0);
  // The 14 old bytes are followed by 6 zeros for D, 20 in all.
  auto want = Values(0);
  want.insert(want.end(), 6, 0);
  EXPECT_EQ(Aux(records_[0]), want);
  // B goes: the others close up.
  ASSERT_EQ(Define({Field(kA, 2, 1, "A"), Field(kC, 1, 3, "C")}), 0);
  const auto old = Values(0);
  // D is not listed either, so it goes along with B. Record 0 is left with 1 2 3 4 13 14.
  std::vector<uint8_t> two(old.begin(), old.begin() + kA);
  two.insert(two.end(), old.end() - kC, old.end());
  EXPECT_EQ(Aux(records_[0]), two);
  // None: every record loses its data.
  ASSERT_EQ(Define({}), 0);
  EXPECT_EQ(e().GetAuxDataLen(0), 0);
  for (uint32_t r : records_) {
    short s = 0;
    Aux(r, &s);
    EXPECT_EQ(s, 1);
  }
  EXPECT_EQ(e().TotalAuxFields(), 0);
  // The tables as written are those the file opens with.
  e().CloseBase();
  // A new engine on the same disk has to load the tables from the file, so this checks what was
  // written and not what the old engine held in memory.
  f_.engine = testdb::EngineOn(f_.disk);
  ASSERT_EQ(e().OpenBase(ZorvikCore::kOpenExclusive), 0);
  e().LeaveCall();
  EXPECT_EQ(e().GetAuxDataLen(0), 0);
  // The table is empty by now, so there is no old field to refer to and the number is 0.
  ASSERT_EQ(Define({Field(kA, 2, 0, "A2")}), 0);
  e().CloseBase();
  f_.engine = testdb::EngineOn(f_.disk);
  ASSERT_EQ(e().OpenBase(ZorvikCore::kOpenExclusive), 0);
  e().LeaveCall();
  EXPECT_EQ(Def(0), (std::pair<uint16_t, std::string>{kA, "A2"}));
}

// Each case must end with its own code and leave the file and the data length as they were, which
// means the arguments are checked before the first write.
TEST_F(AuxFieldsTest, RefusalsChangeNoByte) {
  int16_t temp = 0;
  // The temporary file is made before the snapshot is taken, so its creation does not count as a
  // change.
  ASSERT_EQ(S([&] { return e().NewFile(8, 0, nullptr, nullptr, &temp); }), 0);
  const auto a = Field(kA, 2, 1, "A"), b = Field(kB, 8, 2, "B"), c = Field(kC, 1, 3, "C");
  struct Case {
    const char* name;
    short code;
    std::function<int16_t()> call;
  };
  // One more than the six places of the table.
  const std::vector<DEFAUXFIELD> seven(7, Field(2, 1, 0, "x"));
  // Both entries claim old field 1, whose values can go to only one new field.
  const std::vector<DEFAUXFIELD> twice = {a, a};
  const std::vector<DEFAUXFIELD> bad_type = {Field(4, 10, 0, "x")};
  // Type 2 is the 4-byte long, so a length of 2 cannot hold it.
  const std::vector<DEFAUXFIELD> too_short = {Field(2, 2, 0, "x")};
  // The two lengths add up to 40000, and the refusal has its own code, kErrAuxLength, instead of
  // the one for a bad field.
  const std::vector<DEFAUXFIELD> too_long = {Field(20000, 5, 0, "x"), Field(20000, 5, 0, "y")};
  const Case cases[] = {
      {"a temporary file", kErrBadFileNumber, [&] { return e().SetAuxDataStruct(temp, 1, &a); }},
      {"no file", kErrBadFileNumber, [&] { return e().SetAuxDataStruct(9, 1, &a); }},
      {"a negative count", kErrNoAuxRoom, [&] { return e().SetAuxDataStruct(0, -1, &a); }},
      {"more than the table holds", kErrNoAuxRoom, [&] { return e().SetAuxDataStruct(0, 7, seven.data()); }},
      {"an old number given twice", kErrBadAuxField, [&] { return e().SetAuxDataStruct(0, 2, twice.data()); }},
      {"a type no field has", kErrBadAuxField, [&] { return e().SetAuxDataStruct(0, 1, bad_type.data()); }},
      {"shorter than its type", kErrBadAuxField, [&] { return e().SetAuxDataStruct(0, 1, too_short.data()); }},
      {"too long together", kErrAuxLength, [&] { return e().SetAuxDataStruct(0, 2, too_long.data()); }},
      {"data of a temporary file", kErrBadFileNumber, [&] { return e().SetAuxData(temp, 600, nullptr, 0); }},
      {"data of no record", kErrBadPosition, [&] { return e().SetAuxData(0, records_[0] + 2, nullptr, 0); }},
      {"data read from no record", kErrBadPosition,
       [&] {
         uint8_t out[kTotal];
         return e().GetAuxData(0, records_[1] + 4, out);
       }},
  };
  (void)b, (void)c;
  const auto before = f_.disk.Bytes();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(S(k.call), k.code);
    EXPECT_EQ(f_.disk.Bytes(), before);
    // The file comparison does not cover the engine's memory, so the length shows that the
    // definitions held there are still the old 14 bytes.
    EXPECT_EQ(e().GetAuxDataLen(0), kTotal);
  }
  // Reading from a temporary file is not an error as writing is: it returns 1, the same status as
  // a record without data.
  uint8_t out[kTotal];
  EXPECT_EQ(S([&] { return e().GetAuxData(temp, 600, out); }), 1) << "a temporary file has none";
}

// This description sets up no auxiliary fields and no spare places, so even a single field is
// refused.
TEST(AuxFieldsRoom, ABaseWithoutRoomRefuses) {
  RecordFile f(RecordDescription(0x60000, 300000));
  const DEFAUXFIELD a = Field(4, 2, 0, "A");
  EXPECT_EQ(S([&] { return f.e().SetAuxDataStruct(0, 1, &a); }), kErrNoAuxRoom);
}

// Near a full file the rewrite runs out of room part way: the file, the
// definitions and every value are as before.
TEST(AuxFieldsNearFull, AFailedRewriteLeavesTheFileByteForByte) {
  RecordFile f(WithAux(0x60000, 120000));
  CZVLOCAL& e = f.e();
  std::vector<uint32_t> records;
  // Fills the file until at most 9000 bytes are free, so that records can still be added but a
  // rewrite of them all will not fit. The loop also ends if a record cannot be written.
  for (uint32_t i = 1; e.GetBaseFree() > 9000; ++i) {
    Record r = MakeRecord(i, 0, 0, "", 0);
    RECORDPOS pos;
    if (S([&] { return e.WriteRecord(0, r.data(), &pos, nullptr, 0); }) != 0) break;
    records.push_back(pos.record);
    // The seed is the record's one-based number, so the last record's seed equals records.size(),
    // which the final check uses.
    const auto v = Values(static_cast<uint8_t>(i));
    ASSERT_EQ(S([&] { return e.SetAuxData(0, pos.record, v.data(), 0); }), 0);
  }
  // With this many records the larger chains cannot all fit in the space left, so the change gets
  // under way before it fails.
  ASSERT_GT(records.size(), 20u);
  const auto before = f.disk.Bytes();
  const uint32_t free_before = e.GetBaseFree();
  // B grows to 200 bytes: every record needs a larger chain.
  const DEFAUXFIELD grown[3] = {Field(kA, 2, 1, "A"), Field(200, 8, 2, "B"), Field(kC, 1, 3, "C")};
  EXPECT_EQ(S([&] { return e.SetAuxDataStruct(0, 3, grown); }), kErrNoCellRoom);
  EXPECT_EQ(f.disk.Bytes(), before);
  // The free space is compared separately, since the engine's own count has to be restored along
  // with the bytes of the file.
  EXPECT_EQ(e.GetBaseFree(), free_before);
  EXPECT_EQ(e.GetAuxDataLen(0), kTotal);
  std::vector<uint8_t> out(kTotal);
  ASSERT_EQ(e.GetAuxData(0, records.back(), out.data()), 0);
  EXPECT_EQ(out, Values(static_cast<uint8_t>(records.size())));
}

// Protection needs version 0x30002 or later and stamps need 0x40000 or later, so a 0x30002 file
// has the first without the second. On older files setting them fails with kErrUnavailable, while
// reading succeeds and gives zeros.
TEST(RecordWords, ProtectionAndStampsByVersion) {
  for (const uint32_t v : testdb::kAllVersions) {
    SCOPED_TRACE(v);
    RecordFile f(RecordDescription(v, 300000));
    Record r = MakeRecord(1, 0, 1, "", 0);
    const uint32_t p = f.Add(r);
    const bool protection = v >= 0x30002, stamps = v >= 0x40000;
    EXPECT_EQ(S([&] { return f.e().SetRecordProt(0, p, 0x1234); }), protection ? 0 : kErrUnavailable);
    // Starts at 7 so that the 0 expected from an older version must have been written by the call.
    uint16_t word = 7;
    EXPECT_EQ(S([&] { return f.e().GetRecordProt(0, p, &word); }), 0);
    EXPECT_EQ(word, protection ? 0x1234 : 0);
    const CDATE date(MakeSDate(2001, 2, 3));
    EXPECT_EQ(S([&] { f.e().SetRecordModification(0, p, &date, 0x41424344, 77); }), stamps ? 0 : kErrUnavailable);
    CDATE got;
    uint32_t creator = 0, replication = 0;
    // A null date, creator 0 and replication 0 keep what the record has.
    const CDATE none;
    if (stamps) {
      // Done only where stamps exist, as the call would otherwise fail. The reads below must still
      // find the earlier date, creator and replication.
      EXPECT_EQ(S([&] { f.e().SetRecordModification(0, p, &none, 0, 0); }), 0);
    }
    EXPECT_EQ(S([&] { f.e().GetRecordModification(0, p, &got, &creator, &replication); }), 0);
    EXPECT_EQ(got.ToSDate(), stamps ? date.ToSDate() : 0);
    EXPECT_EQ(creator, stamps ? 0x41424344u : 0u);
    EXPECT_EQ(replication, stamps ? 77u : 0u);
    // An offset of 2 lands inside the record and not at its start, so it is no valid position.
    // GetRecordProt reports this as an error, whereas IsValidPos answers 0, also for a file number
    // that does not exist.
    EXPECT_EQ(S([&] { return f.e().GetRecordProt(0, p + 2, &word); }), kErrBadPosition);
    EXPECT_EQ(f.e().IsValidPos(0, p), 1);
    EXPECT_EQ(f.e().IsValidPos(0, p + 2), 0);
    EXPECT_EQ(f.e().IsValidPos(0, 4), 0);
    EXPECT_EQ(f.e().IsValidPos(5, p), 0);
  }
}

}  // namespace
