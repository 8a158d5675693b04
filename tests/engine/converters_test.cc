// Each converter swaps exactly the fields of its structure, and only those.
#include "engine/structure_converters.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "tests/byte_diff.h"

#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace ZorvikCore;

// Fields given as {offset, width}.
std::set<size_t> Fields(std::initializer_list<std::pair<size_t, size_t>> fields) {
  // Spreads each pair into single byte offsets, so {4, 2} becomes 4 and 5, the form in which Moved
  // reports the bytes that changed.
  std::set<size_t> s;
  for (auto [at, width] : fields)
    for (size_t i = 0; i < width; ++i) s.insert(at + i);
  return s;
}

// `fields` holds the offsets expected to change in a buffer of `size` bytes.
struct Case {
  const char* name;
  size_t size;
  std::function<void(uint8_t*)> convert;
  std::set<size_t> fields;
};

TEST(StructureConverters, EachSwapsItsFieldsAndNothingElse) {
  DOSSIERHEADER h;
  // The table converters take their number of entries from the header: two size classes of 6 bytes
  // make the 12 bytes used below.
  h.file_count = 1;
  h.size_class_count = 2;
  // Some buffers are longer than their last field, so that a swap running too far shows. The
  // record header has 40 bytes and its last field ends at 36.
  const Case cases[] = {
      {"file layout", 38, [&](uint8_t* p) { CvtFileLayouts(h, p); },
       Fields({{0, 2}, {2, 36}})},
      {"key segments", 16, [](uint8_t* p) { CvtKeySegments(p, 2); },
       Fields({{0, 2}, {4, 2}, {8, 2}})},
      {"size classes", 12, [&](uint8_t* p) { CvtSizeClasses(h, p); },
       Fields({{0, 2}, {2, 4}, {6, 2}, {8, 4}})},
      {"aux index", 4, CvtAuxFieldIndex, Fields({{0, 2}, {2, 2}})},
      {"subscription", 8, CvtSubscription, Fields({{0, 2}, {2, 4}, {6, 2}})},
      {"cell header", 8, CvtCellHeader, Fields({{0, 2}, {4, 2}})},
      {"free cell", 10, CvtFreeCellHeader, Fields({{0, 2}, {4, 4}})},
      {"aux cell", 12, CvtAuxCellHeader, Fields({{0, 2}, {4, 2}, {6, 4}})},
      {"record header", 40, [](uint8_t* p) { CvtRecordHeader(p, 2); },
       Fields({{0, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 2}, {14, 4}, {18, 4}, {22, 2}, {24, 4},
               {28, 4}, {32, 4}})},
      {"log entry", 62, CvtLogEntry,
       Fields({{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 2}, {18, 2}, {20, 4}, {24, 2}, {26, 4}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = Pattern(c.size);
    const auto before = bytes;
    c.convert(bytes.data());
    // The sets must be equal: a field left alone drops offsets and a stray swap adds some, and
    // either fails.
    EXPECT_EQ(Moved(before, bytes), c.fields);
    c.convert(bytes.data());
    EXPECT_EQ(bytes, before) << "a swap is its own inverse";
  }
}

TEST(StructureConverters, AuxDefinitionOf38BytesNeverTouchesTheRest) {
  // The buffer is 48 bytes for both sizes, so with 38 a write to the last ten bytes is seen by the
  // comparison instead of landing outside the buffer.
  for (int size : {38, 48}) {
    SCOPED_TRACE(size);
    auto def = Pattern(48);
    std::fill(def.begin() + 6, def.begin() + 38, 'a');  // a plain name translates to itself
    const auto before = def;
    CvtAuxFieldDefFromDisk(def.data(), size);
    std::set<size_t> want = Fields({{0, 2}, {2, 2}, {4, 2}});
    if (size == 48)
      for (size_t i : Fields({{38, 2}, {40, 4}, {44, 4}})) want.insert(i);
    EXPECT_EQ(Moved(before, def), want);
    CvtAuxFieldDefToDisk(def.data(), size);
    EXPECT_EQ(def, before);
  }
}

TEST(StructureConverters, TextFieldsAreTranslated) {
  std::vector<uint8_t> site(272, 0);
  site[0] = 0x8E;  // GUID bytes stay as they are
  // The same byte in both places shows where the text starts. 0x8E is e-acute in Mac Roman and
  // 0xE9 is the same letter in Latin-1.
  site[16] = 0x8E;  // stored e-acute
  CvtSiteFromDisk(site.data());
  EXPECT_EQ(site[0], 0x8E);
  EXPECT_EQ(site[16], 0xE9);
  CvtSiteToDisk(site.data());
  EXPECT_EQ(site[16], 0x8E);
}

TEST(IndexBlockConverter, FlagsDecideTheHeaderAndWhereEntriesStart) {
  struct FlagCase {
    uint8_t flags;
    std::set<size_t> header;
    size_t first_entry;
  };
  // The fixed header is 18 bytes. Flag 1 adds a 4-byte field at 18, and flags 3 add 2 more bytes
  // at 22, which moves the first entry to 22 and then 24.
  const FlagCase cases[] = {
      {0, Fields({{4, 2}, {6, 4}, {10, 4}, {14, 4}}), 18},
      {1, Fields({{4, 2}, {6, 4}, {10, 4}, {14, 4}, {18, 4}}), 22},
      {3, Fields({{4, 2}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 2}}), 24},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(int{c.flags});
    testdb::Block b;
    b.flags = c.flags;
    b.index = 0x0102;
    // An entry is a 4-byte position and the key, 7 bytes here, so the second entry starts 7 bytes
    // after the first. The key bytes must not move.
    b.key_length = 3;
    b.parent = 0x11223344;
    b.next = 0x55667788;
    b.previous = 0x99AABBCC;
    b.count = 0x01020304;
    b.entries = {{0xA1A2A3A4, {1, 2, 3}}, {0xB1B2B3B4, {4, 5, 6}}};
    auto stored = testdb::BlockBytes(b);
    const auto before = stored;
    CvtIndexBlockFromDisk(stored.data());
    std::set<size_t> want = c.header;
    for (size_t i : Fields({{c.first_entry, 4}, {c.first_entry + 7, 4}})) want.insert(i);
    EXPECT_EQ(Moved(before, stored), want);
    EXPECT_EQ(LoadU32LE(stored.data() + c.first_entry + 7), 0xB1B2B3B4u);
    // The used length counts entries only, 2 * 7 = 14, whatever the size of the header.
    EXPECT_EQ(LoadU16LE(stored.data() + 4), 14);
    CvtIndexBlockToDisk(stored.data());
    EXPECT_EQ(stored, before);

    // The header alone never reaches past the header.
    auto header = before;
    CvtIndexBlockHeader(header.data());
    EXPECT_EQ(Moved(before, header), c.header);
  }
}

TEST(IndexBlockConverter, AClaimedLengthPastTheBlockStopsAtItsEnd) {
  testdb::Block b;
  b.key_length = 0;
  b.used = -1;
  auto stored = testdb::BlockBytes(b);
  // 0xFFFF reads the same in both byte orders, so both directions meet a claimed length of 65535
  // in a block of 512 bytes.
  testdb::Put16(stored, 4, 0xFFFF);
  // Under the sanitizers this is where a walk past 512 bytes would show.
  CvtIndexBlockFromDisk(stored.data());
  CvtIndexBlockToDisk(stored.data());
  EXPECT_EQ(testdb::Get16(stored, 4), 0xFFFF);
}

TEST(StoredStringSize, OneOrTwoBytePrefixRoundedToEven) {
  // Up to 255 the prefix is one byte: 253 + 1 = 254, while 254 + 1 = 255 is rounded to 256. From
  // 256 it is two bytes: 256 + 2 = 258, and 257 + 2 = 259 becomes 260.
  const std::pair<int16_t, int16_t> cases[] = {{1, 2}, {2, 4}, {253, 254}, {254, 256},
                                               {255, 256}, {256, 258}, {257, 260}};
  for (auto [declared, size] : cases) EXPECT_EQ(StoredStringSize(declared), size) << declared;
}

TEST(RecordLongFields, EachPositionSitsWhereEarlierFieldsGaveUpRoom) {
  FILEDESC f;
  f.record_length = 200;
  // S = 22 at 10 and S = 2 at 50: in the cell the first takes 4 bytes (18
  // given up), the second at 50 - 18 = 32 takes 4 for its 2 (2 more).
  f.long_fields[0] = {20, 10};
  f.long_fields[1] = {1, 50};
  f.long_fields[2] = {30, 60};  // at 60 - 18 + 2 = 44
  auto cell = Pattern(100);
  const auto before = cell;
  CvtRecordLongFields(f, cell.data(), 100);
  EXPECT_EQ(Moved(before, cell), Fields({{10, 4}, {32, 4}, {44, 4}}));
  // The third position takes bytes 44 to 47, so a cell of 47 bytes cuts off its last byte and is
  // refused.
  EXPECT_EQ(GuardedStatus([&] { CvtRecordLongFields(f, cell.data(), 47); }), -2017);
}

}  // namespace
