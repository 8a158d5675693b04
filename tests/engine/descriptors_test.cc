// Widening then narrowing every stored descriptor layout gives the stored
// bytes back, and loading then storing gives the tables of every version
// back.
#include "engine/stored_descriptors.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/dossier_tables.h"
#include "foundation/byte_order.h"
#include "tests/fault_storage.h"
#include "tests/engine/test_builder.h"

namespace {

using namespace ZorvikCore;

// Copies n bytes of b from offset at into a new vector. Nothing checks the range, so at + n must
// not exceed b.size().
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)};
}

// One layout pair to test. The sizes are bytes per table entry, and both functions take a buffer
// and an entry count and convert the entries in place.
struct RoundTrip {
  const char* name;
  uint32_t version;  // whose builder file supplies the stored table
  bool index_table;  // else the file table
  size_t narrow_size, wide_size;
  std::function<void(uint8_t*, int)> widen, narrow;
};

TEST(StoredDescriptors, WideningThenNarrowingGivesTheStoredBytesBack) {
  // The 34 to 68 case has no single step: it goes through the 36-byte form, and from68 undoes the
  // two steps in the opposite order because each step expects entries of exactly its starting
  // size.
  const auto to68 = [](uint8_t* t, int n) {
    WidenIndexDescs34To36(t, n);
    WidenIndexDescs36To68(t, n);
  };
  const auto from68 = [](uint8_t* t, int n) {
    NarrowIndexDescs68To36(t, n);
    NarrowIndexDescs36To34(t, n);
  };
  const RoundTrip cases[] = {
      {"files 56-72", 0x30001, false, 56, 72, WidenFileDescs56To72, NarrowFileDescs72To56},
      {"indexes 34-36", 0x30000, true, 34, 36, WidenIndexDescs34To36, NarrowIndexDescs36To34},
      {"indexes 36-68", 0x30003, true, 36, 68, WidenIndexDescs36To68, NarrowIndexDescs68To36},
      {"indexes 34-68", 0x20003, true, 34, 68, to68, from68},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    testdb::Database db(testdb::SampleDescription(c.version));
    // The sample base has three indexes and two files, so the count follows from which table the
    // case reads.
    const int count = c.index_table ? 3 : 2;
    const size_t at = c.index_table ? db.layout().index_desc : db.layout().file_desc;
    const auto stored = Slice(db.bytes(), at, count * c.narrow_size);
    // Widening happens in place, so the buffer must already have room for the wide form. For
    // indexes 34-68 that is 3 * 68 = 204 bytes, with the 102 stored bytes packed at the front.
    std::vector<uint8_t> buffer(count * c.wide_size, 0xEE);
    std::copy(stored.begin(), stored.end(), buffer.begin());
    c.widen(buffer.data(), count);
    c.narrow(buffer.data(), count);
    // Only the narrow table at the front is compared; the bytes behind it are left over from the
    // wide form.
    EXPECT_EQ(Slice(buffer, 0, stored.size()), stored);
  }
}

TEST(StoredDescriptors, WideningPlacesEveryField) {
  testdb::Database db(testdb::SampleDescription(0x20003));
  // The filler is not zero, so a zero found later in an entry was written by the widening and was
  // not there beforehand.
  std::vector<uint8_t> t(3 * 68, 0xEE);
  std::copy_n(db.bytes().begin() + db.layout().index_desc, 3 * 34, t.begin());
  WidenIndexDescs34To36(t.data(), 3);
  WidenIndexDescs36To68(t.data(), 3);
  // Index 1: file 0, last segment 1, flags 0, segments {4,10,16} {14,2,1}.
  const uint8_t* e = t.data() + 68;
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 1);
  EXPECT_EQ(LoadU16BE(e + 2), 0);
  // A segment takes four bytes: a big-endian offset, then one byte of length and one of type. The
  // first starts at byte 4 and the second at byte 8.
  EXPECT_EQ(LoadU16BE(e + 4), 4);
  EXPECT_EQ(e[6], 10);
  EXPECT_EQ(e[7], 16);
  EXPECT_EQ(LoadU16BE(e + 8), 14);
  // Four bytes of head and eight segments of four end at 36, so segment 8 starts there, and
  // sixteen segments end at 68.
  for (int k = 36; k < 68; ++k) EXPECT_EQ(e[k], 0) << "segments 8 to 15 unused";

  std::vector<uint8_t> f(2 * 72, 0xEE);
  std::copy_n(db.bytes().begin() + db.layout().file_desc, 2 * 56, f.begin());
  WidenFileDescs56To72(f.data(), 2);
  // File 0 holds indexes 0 and 1: u8 numbers become big-endian words.
  EXPECT_EQ(LoadU16BE(f.data() + 40), 0);
  EXPECT_EQ(LoadU16BE(f.data() + 42), 1);
  // Entry 1 starts at 72 and its index list at byte 40 within it. File 1 owns index 2 alone, so
  // that number comes first.
  EXPECT_EQ(LoadU16BE(f.data() + 72 + 40), 2);
  EXPECT_EQ(LoadU16BE(f.data() + 72), 100);
  EXPECT_EQ(LoadU16BE(f.data() + 72 + 4), 20) << "long field of file 1";
}

TEST(StoredDescriptors, AuxDefinitionsWidenWithZerosAndNarrowBack) {
  testdb::Database db(testdb::SampleDescription(0x50000));
  const auto stored = Slice(db.bytes(), db.layout().aux_def, 2 * 38);
  std::vector<uint8_t> t(2 * 48, 0xEE);
  std::copy(stored.begin(), stored.end(), t.begin());
  WidenAuxDefs38To48(t.data(), 2);
  for (int i = 0; i < 2; ++i)
    for (int k = 38; k < 48; ++k) EXPECT_EQ(t[i * 48 + k], 0);
  // Entry 1 has to move from byte 38 to byte 48. If entry 0 were padded first, its ten zeros would
  // overwrite the first ten bytes of entry 1, which this comparison would show.
  EXPECT_EQ(Slice(t, 48, 38), Slice(stored, 38, 38));
  NarrowAuxDefs48To38(t.data(), 2);
  EXPECT_EQ(Slice(t, 0, stored.size()), stored);
}

TEST(StoredDescriptors, LoadThenStoreGivesEveryVersionsTablesBack) {
  for (uint32_t v : testdb::kAllVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    testdb::Database db(testdb::SampleDescription(v));
    testdb::FaultPlanStorage s(db.bytes());
    const DossierTables t = ReadDossierTables(s);
    const testdb::Layout& l = db.layout();
    // The expected slice takes its entry size from the layout of the version under test, so a
    // table stored in another version's entry size fails here.
    EXPECT_EQ(StoreFileDescs(t.header, t.files), Slice(db.bytes(), l.file_desc, 2 * l.file_desc_size));
    EXPECT_EQ(StoreIndexDescs(t.header, t.indexes),
              Slice(db.bytes(), l.index_desc, 3 * l.index_desc_size));
  }
}

TEST(StoredDescriptors, FileLayoutsRoundTripThroughTheInMemoryDescriptors) {
  testdb::Database db(testdb::SampleDescription(0x70000));
  testdb::FaultPlanStorage s(db.bytes());
  const DossierTables t = ReadDossierTables(s);
  // A layout entry takes 38 bytes and the sample has two files. The caller supplies this buffer at
  // full size, while the vector for the way back starts empty.
  std::vector<uint8_t> layouts(2 * 38);
  FileDescToLayouts(t.header, t.files, layouts.data());
  std::vector<FILEDESC> back;
  LayoutsToFileDesc(t.header, t.indexes, back, layouts.data());
  // Stops the test here if fewer than two descriptors came back, since the lines below index both.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].record_length, 100);
  EXPECT_EQ(back[1].long_fields[0].offset, 30);
  EXPECT_EQ(back[0].index_count, 2);
  EXPECT_EQ(back[1].indexes[0], 2);
}

}  // namespace
