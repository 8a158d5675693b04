// The query functions against descriptions written by hand for four
// versions, each answer checked in one table; the faults of unbounded
// strings and tables; and descriptions made by the builder for every
// version giving back everything put in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "descriptions/desc_queries.h"
#include "platform/resource_module.h"
#include "desc_fixture.h"
#include "query_golden.h"
#include "tools/builders/description_builder.h"
#include "tools/builders/description_module.h"

namespace {

using querygolden::Items;
using querygolden::kId;

std::unique_ptr<platform::ResourceModule> ModuleOf(const Items& items) { return desctest::TempModule(items, kId); }

// The items with one resource replaced or dropped (empty bytes).
Items With(Items items, const std::string& type, std::vector<uint8_t> bytes) {
  // Erasing makes the iterator invalid, so the function returns at once and the first match is the
  // one that changes. The list is a copy, and the caller's stays as it was.
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->first != type) continue;
    if (bytes.empty()) items.erase(it);
    else it->second = std::move(bytes);
    return items;
  }
  items.push_back({type, std::move(bytes)});
  return items;
}

using Call = std::function<int16_t(void* m, int32_t v, std::string& out)>;

// The wrappers from here on give query functions of different signatures the one shape of Call,
// with the output as text, so that a single table can hold them. The buffer starts full of x, so a
// function that leaves it untouched on failure cannot pass for one that gives an empty name. 256
// bytes is the room a name may fill, its zero included.
Call Name(int16_t (*f)(void*, int16_t, int32_t, char*)) {
  return [f](void* m, int32_t v, std::string& out) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    const int16_t s = f(m, kId, v, buf);
    out = buf;
    return s;
  };
}
Call Name(int16_t (*f)(void*, int16_t, int32_t, int16_t, char*), int16_t n) {
  return [f, n](void* m, int32_t v, std::string& out) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    const int16_t s = f(m, kId, v, n, buf);
    out = buf;
    return s;
  };
}
Call Word(int16_t (*f)(void*, int16_t, int32_t, int16_t, int16_t*), int16_t n) {
  return [f, n](void* m, int32_t v, std::string& out) {
    // The table expects 77 nowhere, so an output left unwritten shows up. Failing rows expect 0,
    // which the function itself has to store.
    int16_t w = 77;
    const int16_t s = f(m, kId, v, n, &w);
    out = std::to_string(w);
    return s;
  };
}
// The count says how many of the four words are shown: three for a type entry and four for a field
// entry. A word past the count is not checked.
Call Words(int16_t (*f)(void*, int16_t, int32_t, int16_t, int16_t*), int16_t n, int count) {
  return [f, n, count](void* m, int32_t v, std::string& out) {
    int16_t w[4] = {77, 77, 77, 77};
    const int16_t s = f(m, kId, v, n, w);
    out.clear();
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(w[i]);
    return s;
  };
}
// The structural questions take no version.
Call Count(int16_t (*f)(void*, int16_t, int16_t*)) {
  return [f](void* m, int32_t, std::string& out) {
    int16_t w = 77;
    const int16_t s = f(m, kId, &w);
    out = std::to_string(w);
    return s;
  };
}
Call Count(int16_t (*f)(void*, int16_t, int16_t, int16_t*), int16_t n) {
  return [f, n](void* m, int32_t, std::string& out) {
    int16_t w = 77;
    const int16_t s = f(m, kId, n, &w);
    out = std::to_string(w);
    return s;
  };
}
// Goes from a file and a position in its list to the index's ordinal; ZVQ_ResGetIndexIndice goes
// the other way.
Call IndiceIndex(int16_t file, int16_t i) {
  return [file, i](void* m, int32_t, std::string& out) {
    int16_t w = 77;
    const int16_t s = ZVQ_ResGetIndiceIndex(m, kId, file, i, &w);
    out = std::to_string(w);
    return s;
  };
}
// The file, last segment and flags words, then the used segments.
Call IndexDesc(int16_t index) {
  return [index](void* m, int32_t, std::string& out) {
    // Three words and sixteen segments of 4 bytes make 70. The 0xEE fill shows bytes that were not
    // written, and the text covers the first two segments: "0 1 0 | 4 20 0 | 0 4 2" is file 0,
    // last segment 1, no flags, then offset 4, length 20, type 0 and offset 0, length 4, type 2.
    uint8_t d[70];
    std::memset(d, 0xEE, sizeof d);
    const int16_t s = ZVQ_ResGetIndexDesc(m, kId, index, d);
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d | %d %d %d | %d %d %d", d[0] | d[1] << 8, d[2] | d[3] << 8,
                  d[4] | d[5] << 8, d[6] | d[7] << 8, d[8], d[9], d[10] | d[11] << 8, d[12], d[13]);
    out = text;
    return s;
  };
}
Call BaseType() {
  return [](void* m, int32_t v, std::string& out) {
    int32_t t = 77;
    const int16_t s = ZVQ_ResGetBaseType(m, kId, v, &t);
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(t));
    out = text;
    return s;
  };
}

// Marks a row without an old answer of its own, so it must stay a number that no row expects as a
// status.
constexpr int16_t kSame = 99;

// The old text counts only once the old status is set. A row whose status is the same but whose
// text differs therefore repeats the status, as the vrac count does with 0 and "7".
struct Row {
  const char* what;
  Call call;
  int16_t status;
  std::string out;
  // What a version 0x30000 description answers instead, when it differs.
  int16_t old_status = kSame;
  std::string old_out = {};
};

// A number missing from the map gives 1. A bad ordinal gives -2426 for a file, -2376 for a vrac
// and -2374 for an index name or a position in a file, but 1 for a field, a type or an index
// description. Failing rows also expect an empty or zeroed output, so both halves of an answer are
// checked.
std::vector<Row> Rows() {
  const std::string caf = "Caf\xE9";
  // Type entries read as value, field count and first field: "3 1 5" is a type of one field, the
  // one with ordinal 5. Field entries read as offset, length, count and type: "24 2 3 1" is three
  // items of 2 bytes from byte 24.
  return {
      {"base name", Name(ZVQ_ResGetBaseName), 0, "Shop"},
      {"base short name", Name(ZVQ_ResGetBaseShortName), 0, "SHP"},
      {"base type reversed", BaseType(), 0, "11223344"},
      {"file name", Name(ZVQ_ResGetFileName, 100), 0, "Customers"},
      {"file short name", Name(ZVQ_ResGetFileShortName, 100), 0, "CUST"},
      {"name without ; is both", Name(ZVQ_ResGetFileShortName, 101), 0, "Orders"},
      {"file not in the map", Name(ZVQ_ResGetFileName, 102), 1, ""},
      {"vrac name", Name(ZVQ_ResGetVracName, 200), 0, "Settings"},
      {"vrac short name", Name(ZVQ_ResGetVracShortName, 200), 0, "SET"},
      {"vrac not in the map", Name(ZVQ_ResGetVracName, 201), 1, ""},
      {"index name", Name(ZVQ_ResGetIndexName, 300), 0, "ByCode", 1, ""},
      {"index short name", Name(ZVQ_ResGetIndexShortName, 300), 0, "BC", 1, ""},
      {"index short name alone", Name(ZVQ_ResGetIndexShortName, 301), 0, "ByName", 1, ""},
      {"index without a name", Name(ZVQ_ResGetIndexName, 302), 0, "", 1, ""},
      {"index not in the map", Name(ZVQ_ResGetIndexName, 303), 1, ""},
      {"OEM field name to ANSI", Name(ZVQ_ResGetFieldName, 12), 0, caf},
      {"field short name", Name(ZVQ_ResGetFieldShortName, 12), 0, "CAF"},
      {"field of the second type", Name(ZVQ_ResGetFieldName, 14), 0, "Amount"},
      {"field not in the map", Name(ZVQ_ResGetFieldName, 16), 1, ""},
      {"file ordinal", Word(ZVQ_ResGetFileInd, 101), 0, "1"},
      {"file number missing", Word(ZVQ_ResGetFileInd, 5), 1, "0"},
      {"vrac ordinal", Word(ZVQ_ResGetVracInd, 200), 0, "0"},
      {"index ordinal", Word(ZVQ_ResGetIndexInd, 302), 0, "2"},
      {"field ordinal", Word(ZVQ_ResGetFieldType, 15), 0, "5"},
      {"file by ordinal", Name(ZVQ_ResGetIFileName, 1), 0, "Orders"},
      {"file short by ordinal", Name(ZVQ_ResGetIFileShortName, 0), 0, "CUST"},
      {"file ordinal at the count", Name(ZVQ_ResGetIFileName, 2), -2426, ""},
      {"negative file ordinal", Name(ZVQ_ResGetIFileName, -1), -2426, ""},
      {"vrac by ordinal", Name(ZVQ_ResGetIVracName, 0), 0, "Settings"},
      {"vrac ordinal at the count", Name(ZVQ_ResGetIVracShortName, 1), -2376, ""},
      {"index by ordinal", Name(ZVQ_ResGetIIndexName, 1), 0, "ByName", 1, ""},
      {"index short by ordinal", Name(ZVQ_ResGetIIndexShortName, 0), 0, "BC", 1, ""},
      {"index ordinal past the table", Name(ZVQ_ResGetIIndexName, 3), -2374, "", 1, ""},
      {"negative index ordinal", Name(ZVQ_ResGetIIndexName, -1), -2374, "", 1, ""},
      {"field by ordinal", Name(ZVQ_ResGetIFieldName, 3), 0, "Id"},
      {"field short by ordinal", Name(ZVQ_ResGetIFieldShortName, 4), 0, "AMT"},
      {"field ordinal past the table", Name(ZVQ_ResGetIFieldName, 6), 1, ""},
      {"negative field ordinal", Name(ZVQ_ResGetIFieldName, -1), 1, ""},
      {"type of a file", Word(ZVQ_ResGetIFileType, 1), 0, "1"},
      {"type of a file past the count", Word(ZVQ_ResGetIFileType, 2), -2426, "0"},
      {"type of a vrac", Word(ZVQ_ResGetIVracType, 0), 0, "2"},
      {"type of a vrac past the count", Word(ZVQ_ResGetIVracType, 1), -2376, "0"},
      {"type entry", Words(ZVQ_ResGetType, 0, 3), 0, "7 3 0"},
      {"last type entry", Words(ZVQ_ResGetType, 2, 3), 0, "3 1 5"},
      {"type past the table", Words(ZVQ_ResGetType, 3, 3), 1, "0 0 0"},
      {"field entry", Words(ZVQ_ResGetField, 2, 4), 0, "24 2 3 1"},
      {"field entry of a text", Words(ZVQ_ResGetField, 1, 4), 0, "4 20 1 8"},
      {"field entry past the table", Words(ZVQ_ResGetField, 6, 4), 1, "0 0 0 0"},
      {"files", Count(ZVQ_ResGetRecordNb), 0, "2"},
      {"vracs", Count(ZVQ_ResGetVracNb), 0, "1", 0, "7"},
      {"index description", IndexDesc(1), 0, "0 1 0 | 4 20 0 | 0 4 2"},
      {"index description with flags", IndexDesc(2), 0, "1 0 1 | 0 4 12 | 0 0 0", 0, "1 0 0 | 0 4 12 | 0 0 0"},
      {"index description at the count", IndexDesc(3), 1, "0 0 0 | 0 0 0 | 0 0 0"},
      {"negative index description", IndexDesc(-1), 1, "0 0 0 | 0 0 0 | 0 0 0"},
      {"indexes of a file", Count(ZVQ_ResGetIndexNb, 0), 0, "2"},
      {"indexes of a file at the count", Count(ZVQ_ResGetIndexNb, 2), -2426, "0"},
      {"second index of a file", IndiceIndex(0, 1), 0, "1"},
      {"first index of file 1", IndiceIndex(1, 0), 0, "2"},
      {"position at the file's count", IndiceIndex(0, 2), -2374, "0"},
      {"negative position", IndiceIndex(0, -1), -2374, "0"},
      {"position in a bad file", IndiceIndex(2, 0), -2426, "0"},
      {"position of an index", Count(ZVQ_ResGetIndexIndice, 1), 0, "1"},
      {"position of a file's first index", Count(ZVQ_ResGetIndexIndice, 2), 0, "0"},
      {"position of an index at the count", Count(ZVQ_ResGetIndexIndice, 3), 1, "0"},
  };
}

class GoldenQueries : public ::testing::TestWithParam<uint32_t> {};

// EXPECT keeps the loop going, so one run lists the rows that fail, with the name of the row to
// tell them apart.
TEST_P(GoldenQueries, EveryFunctionGivesItsAnswer) {
  const uint32_t v = GetParam();
  const auto module = ModuleOf(querygolden::Description(v));
  for (const Row& row : Rows()) {
    std::string out;
    const int16_t status = row.call(module.get(), static_cast<int32_t>(v), out);
    const bool old = v == 0x30000 && row.old_status != kSame;
    EXPECT_EQ(status, old ? row.old_status : row.status) << row.what;
    EXPECT_EQ(out, old ? row.old_out : row.out) << row.what;
  }
}

TEST_P(GoldenQueries, FieldValuesGoInAndOutOfTheRecord) {
  const uint32_t v = GetParam();
  const auto module = ModuleOf(querygolden::Description(v));
  // Field 12 is three items of 2 bytes at 24, so it ends at 30, the size of this record. The zeros
  // before it and back[6] after the copy catch a wrong place or a wrong length.
  uint8_t record[30] = {};
  const uint8_t shorts[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(ZVQ_ResSetFieldVal(module.get(), kId, v, 12, record, shorts), 0);
  EXPECT_EQ(std::vector<uint8_t>(record + 24, record + 30), std::vector<uint8_t>(shorts, shorts + 6));
  EXPECT_EQ(std::count(record, record + 24, 0), 24) << "nothing before the field";
  uint8_t back[8] = {};
  ASSERT_EQ(ZVQ_ResGetFieldVal(module.get(), kId, v, 12, record, back), 0);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(shorts, shorts + 6));
  EXPECT_EQ(back[6], 0) << "no byte past the field";
  // A field not in the map gives 1, while a null record or value gives -100.
  EXPECT_EQ(ZVQ_ResGetFieldVal(module.get(), kId, v, 16, record, back), 1);
  EXPECT_EQ(ZVQ_ResGetFieldVal(module.get(), kId, v, 12, nullptr, back), -100);
  EXPECT_EQ(ZVQ_ResSetFieldVal(module.get(), kId, v, 12, record, nullptr), -100);
}

TEST_P(GoldenQueries, MissingResourcesNullOutputsAndWrongVersions) {
  const uint32_t v = GetParam();
  const Items items = querygolden::Description(v);
  char name[256];
  int16_t w = 0;
  // A name asked for by number needs the map to find the ordinal, the layout for the string
  // reference and the pool for the string. Without one of them the status is -2000, the same as
  // for an identifier the module does not hold.
  for (const char* type : {"ZTDS", "ZSTR", "ZTID"}) {
    const auto without = ModuleOf(With(items, type, {}));
    EXPECT_EQ(ZVQ_ResGetFileName(without.get(), kId, v, 100, name), -2000) << type;
  }
  const auto without_zorv = ModuleOf(With(items, "ZORV", {}));
  EXPECT_EQ(ZVQ_ResGetRecordNb(without_zorv.get(), kId, &w), -2000);
  const auto module = ModuleOf(items);
  EXPECT_EQ(ZVQ_ResGetBaseName(module.get(), kId + 1, v, name), -2000) << "another identifier";
  EXPECT_EQ(ZVQ_ResGetBaseName(module.get(), kId, v, nullptr), -100);
  EXPECT_EQ(ZVQ_ResGetFileInd(module.get(), kId, v, 100, nullptr), -100);
  EXPECT_EQ(ZVQ_ResGetRecordNb(module.get(), kId, nullptr), -100);
  // 0x70000 lies above the versions used in these tests and 0x12345 below them; both give -2001,
  // the status for data and version that do not fit.
  EXPECT_EQ(ZVQ_ResGetBaseName(module.get(), kId, 0x70000, name), -2001);
  EXPECT_EQ(ZVQ_ResGetBaseName(module.get(), kId, 0x12345, name), -2001);
  // A stamped version asked of resources without a stamp.
  if (v < 0x50000) {
    EXPECT_EQ(ZVQ_ResGetBaseName(module.get(), kId, 0x50000, name), -2001);
    EXPECT_EQ(ZVQ_ResGetFileInd(module.get(), kId, 0x60000, 100, &w), -2001);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, GoldenQueries, ::testing::ValuesIn(querygolden::kVersions),
                         [](const auto& info) {
                           // Test names may not hold punctuation, so the version goes in as plain
                           // hex: 0x30003 becomes V30003.
                           char name[16];
                           std::snprintf(name, sizeof name, "V%X", info.param);
                           return std::string(name);
                         });

// --- The identifier map and the string pool of stamped versions ----------

TEST(StampedQueries, AMapUnderTheOldStampHasNoEntries) {
  // Stamp 0x10000 makes lookups by number answer 1, as for a number not in the map. This is in
  // step with BuildLayouts, which writes a zero count in stamped versions unless the stamp is
  // 0x10001.
  const auto module = ModuleOf(With(querygolden::Description(0x60000), "ZTID", querygolden::Ztid(0x60000, 0x10000)));
  char name[256];
  int16_t w = 5;
  EXPECT_EQ(ZVQ_ResGetFileName(module.get(), kId, 0x60000, 100, name), 1);
  EXPECT_EQ(ZVQ_ResGetFieldType(module.get(), kId, 0x60000, 10, &w), 1);
  EXPECT_EQ(ZVQ_ResGetIFileName(module.get(), kId, 0x60000, 0, name), 0) << "ordinals need no map";
  EXPECT_STREQ(name, "Customers");
}

TEST(StampedQueries, AMapWithAnotherStampDoesNotFit) {
  // 0x20000 is refused with -2001, where 0x10000 above gives 1: one stamp is a misfit, the other
  // just an empty map.
  const auto module = ModuleOf(With(querygolden::Description(0x60000), "ZTID", querygolden::Ztid(0x60000, 0x20000)));
  char name[256];
  EXPECT_EQ(ZVQ_ResGetFileName(module.get(), kId, 0x60000, 100, name), -2001);
}

TEST(StampedQueries, AStringPoolWithoutItsStampStartsAtByteZero) {
  std::vector<uint8_t> zstr = querygolden::Zstr(0x60000);
  // Drops the 4 byte stamp. The name is still found because this version counts strings from the
  // first one and not by byte offset. BuildLayouts writes its pool without a stamp too.
  zstr.erase(zstr.begin(), zstr.begin() + 4);
  const auto module = ModuleOf(With(querygolden::Description(0x60000), "ZSTR", zstr));
  char name[256];
  EXPECT_EQ(ZVQ_ResGetFieldName(module.get(), kId, 0x60000, 12, name), 0);
  EXPECT_STREQ(name, "Caf\xE9");
}

// --- References and tables that end with the resource ---------------------

// The golden description of `v` with the name reference of field 5 set.
Items WithFieldName(uint32_t v, int16_t reference) {
  std::vector<uint8_t> ztds = querygolden::Ztds(v);
  // Offsets in the layout's head are 4 bytes wide from 0x30004 and follow a stamp from 0x50000,
  // and the field table is the second one listed: its offset stands at byte 2 for 0x30003 and at
  // byte 8 for 0x60000.
  const bool wide = v >= 0x30004;
  const size_t head = v >= 0x50000 ? 4 : 0;
  const size_t at = head + (wide ? 4 : 2);  // the field table's offset
  const uint32_t fields = wide ? (ztds[at] | ztds[at + 1] << 8 | ztds[at + 2] << 16 | uint32_t(ztds[at + 3]) << 24)
                               : (ztds[at] | ztds[at + 1] << 8);
  // Field entries are 12 bytes and begin with the name reference, so the entry of field 5 starts
  // 60 bytes in. A reference of -1 is stored as FF FF.
  ztds[fields + 5 * 12] = static_cast<uint8_t>(reference);
  ztds[fields + 5 * 12 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(reference) >> 8);
  return With(querygolden::Description(v), "ZTDS", ztds);
}

TEST(BoundedQueries, ReferencesOutsideThePoolDoNotFit) {
  // Field number 15 has ordinal 5, the one WithFieldName changes. In 0x30003 a reference counts
  // strings, here 0 to 13. In 0x30000 it counts bytes: "Shop;SHP" and its zero take 9, so 9 is the
  // start of Customers and 13 is four letters into it. A refused reference also has to leave the
  // name empty.
  struct Case {
    uint32_t version;
    int16_t reference;
    int16_t status;
    const char* name;
  } cases[] = {
      {0x30003, -1, 0, ""},          // no string
      {0x30003, -2, -2001, ""},      // no reference means that
      {0x30003, 13, 0, "PK_CUST"},   // the last string
      {0x30003, 14, -2001, ""},      // past the last string
      {0x30000, 9, 0, "Customers"},  // a byte offset
      {0x30000, 13, 0, "omers"},     // inside a string: from there
      {0x30000, 123, -2001, ""},     // the last zero of the pool
      {0x30000, 500, -2001, ""},     // outside the resource
  };
  for (const Case& c : cases) {
    const auto module = ModuleOf(WithFieldName(c.version, c.reference));
    char name[256];
    EXPECT_EQ(ZVQ_ResGetFieldName(module.get(), kId, c.version, 15, name), c.status) << c.reference;
    EXPECT_STREQ(name, c.name) << c.reference;
  }
}

TEST(BoundedQueries, AStringWithoutItsZeroDoesNotFit) {
  std::vector<uint8_t> zstr = querygolden::Zstr(0x30003);
  // Takes the zero off the last string, number 13. The field that refers to it is refused, while
  // field 14, whose string comes earlier, still gives its name: the check is made for the string
  // asked for and not for the pool as a whole.
  zstr.pop_back();
  const auto module = ModuleOf(With(WithFieldName(0x30003, 13), "ZSTR", zstr));
  char name[256];
  EXPECT_EQ(ZVQ_ResGetFieldName(module.get(), kId, 0x30003, 15, name), -2001);
  EXPECT_EQ(ZVQ_ResGetFieldName(module.get(), kId, 0x30003, 14, name), 0);
}

TEST(BoundedQueries, ALongNameIsCutAtTheBuffer) {
  Items items = querygolden::Description(0x30003);
  // This version refers to strings by ordinal, so the first one can change its length without
  // upsetting the references to the rest.
  std::vector<uint8_t> zstr = querygolden::Zstr(0x30003);
  std::vector<uint8_t> long_name(300, 'A');
  long_name.push_back(0);
  zstr.erase(zstr.begin(), zstr.begin() + 9);  // "Shop;SHP" out, 300 A in
  zstr.insert(zstr.begin(), long_name.begin(), long_name.end());
  const auto module = ModuleOf(With(items, "ZSTR", zstr));
  // Guard bytes on both sides of the name buffer.
  std::vector<char> guarded(16 + 256 + 16, '\x5A');
  // The 300 letters are cut and not refused: 255 of them and the zero fill the 256 bytes, and
  // neither guard may change.
  ASSERT_EQ(ZVQ_ResGetBaseName(module.get(), kId, 0x30003, guarded.data() + 16), 0);
  EXPECT_EQ(std::string(guarded.data() + 16), std::string(255, 'A'));
  EXPECT_EQ(std::count(guarded.begin(), guarded.begin() + 16, '\x5A'), 16);
  EXPECT_EQ(std::count(guarded.end() - 16, guarded.end(), '\x5A'), 16);
  // A buffer of exactly 256 bytes, for the address sanitizer.
  auto exact = std::make_unique<char[]>(256);
  // The long name has no semicolon, so it is its own short name and is cut in the same way.
  ASSERT_EQ(ZVQ_ResGetBaseShortName(module.get(), kId, 0x30003, exact.get()), 0);
  EXPECT_EQ(std::strlen(exact.get()), 255u);
}

TEST(BoundedQueries, AFileClaimingMoreThanSixteenIndexes) {
  std::vector<uint8_t> zorv = querygolden::Zorv(0x60000);
  // The 78 byte header and file 0's 72 byte descriptor come first, and the count is byte 2 of the
  // next one. It is reported as stored, 20, but a descriptor has room for sixteen index numbers,
  // so positions from 16 up are refused even though they are below the count.
  zorv[78 + 72 + 2] = 20;  // file 1's index count
  const auto module = ModuleOf(With(querygolden::Description(0x60000), "ZORV", zorv));
  int16_t w = 0;
  EXPECT_EQ(ZVQ_ResGetIndexNb(module.get(), kId, 1, &w), 0);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(ZVQ_ResGetIndiceIndex(module.get(), kId, 1, 15, &w), 0);
  EXPECT_EQ(ZVQ_ResGetIndiceIndex(module.get(), kId, 1, 16, &w), -2374);
  EXPECT_EQ(ZVQ_ResGetIndiceIndex(module.get(), kId, 1, 19, &w), -2374);
}

TEST(BoundedQueries, AnIndexOfAFileThatDoesNotExist) {
  std::vector<uint8_t> zorv = querygolden::Zorv(0x60000);
  // 78 + 144 + 136 = 358 is the first byte of index 2's descriptor, which now names file 5 where
  // there are two files. Finding the position needs that file's list, so index 2 gives -2426,
  // while index 1 still gets its answer.
  zorv[78 + 2 * 72 + 2 * 68] = 5;  // index 2's file
  const auto module = ModuleOf(With(querygolden::Description(0x60000), "ZORV", zorv));
  int16_t w = 0;
  EXPECT_EQ(ZVQ_ResGetIndexIndice(module.get(), kId, 2, &w), -2426);
  EXPECT_EQ(ZVQ_ResGetIndexIndice(module.get(), kId, 1, &w), 0);
}

TEST(BoundedQueries, AMapRunningPastItsEndDoesNotFit) {
  std::vector<uint8_t> ztid = querygolden::Ztid(0x30003);
  // Map entries are three words, so this cuts the last one in half while the count still includes
  // it. The lookup has to give -2001 and not 1, the answer for a number that is merely absent.
  ztid.resize(ztid.size() - 3);
  const auto module = ModuleOf(With(querygolden::Description(0x30003), "ZTID", ztid));
  int16_t w = 0;
  EXPECT_EQ(ZVQ_ResGetFileInd(module.get(), kId, 0x30003, 100, &w), -2001);
}

// --- Descriptions made by the builder --------------------------------------

class BuiltQueries : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BuiltQueries, EveryNameOrdinalTypeAndLayoutComesBack) {
  const uint32_t v = GetParam();
  const descbuild::Description d = descbuild::SampleDescription(v);
  const descbuild::Resources r = descbuild::Build(d);
  const auto built = ModuleOf({{"ZORV", r.zorv}, {"ZTDS", r.ztds}, {"ZSTR", r.zstr}, {"ZTID", r.ztid}});
  void* m = const_cast<platform::ResourceModule*>(built.get());
  // Follows the rule the queries use: "Customers;CUST" gives Customers and CUST, and a string
  // without a semicolon gives itself for both.
  const auto split = [](const std::string& s, bool shrt) {
    const size_t semi = s.find(';');
    if (semi == std::string::npos) return s;
    return shrt ? s.substr(semi + 1) : s.substr(0, semi);
  };
  char name[256];
  int16_t w = 0;
  int16_t values[4];
  ASSERT_EQ(ZVQ_ResGetBaseName(m, kId, v, name), 0);
  EXPECT_EQ(name, split(d.base_name, false));
  ASSERT_EQ(ZVQ_ResGetBaseShortName(m, kId, v, name), 0);
  EXPECT_EQ(name, split(d.base_name, true));
  for (size_t f = 0; f < d.files.size(); ++f) {
    // A file has no name of its own in the description; it goes by the name of its layout type, so
    // file 100 is expected as Customers.
    const std::string& type = d.types[d.files[f].type].name;
    ASSERT_EQ(ZVQ_ResGetFileName(m, kId, v, d.files[f].number, name), 0);
    EXPECT_EQ(name, split(type, false));
    ASSERT_EQ(ZVQ_ResGetIFileShortName(m, kId, v, static_cast<int16_t>(f), name), 0);
    EXPECT_EQ(name, split(type, true));
    ASSERT_EQ(ZVQ_ResGetFileInd(m, kId, v, d.files[f].number, &w), 0);
    EXPECT_EQ(w, static_cast<int16_t>(f));
    ASSERT_EQ(ZVQ_ResGetIFileType(m, kId, v, static_cast<int16_t>(f), &w), 0);
    EXPECT_EQ(w, d.files[f].type);
  }
  for (size_t k = 0; k < d.vracs.size(); ++k) {
    ASSERT_EQ(ZVQ_ResGetVracShortName(m, kId, v, d.vracs[k].number, name), 0);
    EXPECT_EQ(name, split(d.types[d.vracs[k].type].name, true));
    ASSERT_EQ(ZVQ_ResGetVracInd(m, kId, v, d.vracs[k].number, &w), 0);
    EXPECT_EQ(w, static_cast<int16_t>(k));
    ASSERT_EQ(ZVQ_ResGetIVracType(m, kId, v, static_cast<int16_t>(k), &w), 0);
    EXPECT_EQ(w, d.vracs[k].type);
  }
  // Below 0x30003 the queries answer 1 for an index name, though BuildLayouts puts the names in
  // the pool. The buffer still holds the text of an earlier query, so comparing it with an empty
  // string also checks that it was cleared. The ordinal of an index number is expected in every
  // version tested.
  const bool index_names = v >= 0x30003;
  for (size_t i = 0; i < d.indexes.size(); ++i) {
    EXPECT_EQ(ZVQ_ResGetIndexName(m, kId, v, d.indexes[i].number, name), index_names ? 0 : 1);
    EXPECT_EQ(name, index_names ? split(d.indexes[i].name, false) : "");
    EXPECT_EQ(ZVQ_ResGetIIndexShortName(m, kId, v, static_cast<int16_t>(i), name), index_names ? 0 : 1);
    EXPECT_EQ(name, index_names ? split(d.indexes[i].name, true) : "");
    ASSERT_EQ(ZVQ_ResGetIndexInd(m, kId, v, d.indexes[i].number, &w), 0);
    EXPECT_EQ(w, static_cast<int16_t>(i));
  }
  // Runs on over the types as in BuildLayouts and ends at 18 for the sample, one past the last
  // field.
  int16_t ordinal = 0;
  for (size_t t = 0; t < d.types.size(); ++t) {
    ASSERT_EQ(ZVQ_ResGetType(m, kId, v, static_cast<int16_t>(t), values), 0);
    EXPECT_EQ(values[0], d.types[t].value);
    EXPECT_EQ(values[1], static_cast<int16_t>(d.types[t].fields.size()));
    EXPECT_EQ(values[2], ordinal);
    for (const descbuild::Field& f : d.types[t].fields) {
      ASSERT_EQ(ZVQ_ResGetField(m, kId, v, ordinal, values), 0);
      EXPECT_EQ(std::vector<int16_t>(values, values + 4),
                (std::vector<int16_t>{int16_t(f.offset), int16_t(f.length), int16_t(f.count), f.type}));
      ASSERT_EQ(ZVQ_ResGetIFieldName(m, kId, v, ordinal, name), 0);
      EXPECT_EQ(name, split(f.name, false));
      // A lookup by number needs a map entry, which the builder leaves out for number 0; the
      // sample's field numbers are all nonzero.
      ASSERT_EQ(ZVQ_ResGetFieldShortName(m, kId, v, f.number, name), 0);
      EXPECT_EQ(name, split(f.name, true));
      ASSERT_EQ(ZVQ_ResGetFieldType(m, kId, v, f.number, &w), 0);
      EXPECT_EQ(w, ordinal);
      ++ordinal;
    }
  }
  EXPECT_EQ(ZVQ_ResGetIFieldName(m, kId, v, ordinal, name), 1) << "past the field table";
}

TEST_P(BuiltQueries, FieldValuesComeBackAndStructureMatches) {
  const uint32_t v = GetParam();
  const descbuild::Description d = descbuild::SampleDescription(v);
  const descbuild::Resources r = descbuild::Build(d);
  const auto built = ModuleOf({{"ZORV", r.zorv}, {"ZTDS", r.ztds}, {"ZSTR", r.zstr}, {"ZTID", r.ztid}});
  void* m = const_cast<platform::ResourceModule*>(built.get());
  std::vector<uint8_t> record(d.files[0].record_length, 0);
  uint8_t value[64];
  // The fields are all written before the first is read back, so a write that runs into a
  // neighbour is seen. A field's pattern starts at sixteen times its number: Code, number 1, gets
  // 16 to 19. The longest field here, Name, takes 21 of the 64 bytes in value.
  for (const descbuild::Field& f : d.types[0].fields) {
    const size_t size = size_t{f.length} * f.count;
    for (size_t k = 0; k < size; ++k) value[k] = static_cast<uint8_t>(f.number * 16 + k);
    ASSERT_EQ(ZVQ_ResSetFieldVal(m, kId, v, f.number, record.data(), value), 0) << f.name;
  }
  for (const descbuild::Field& f : d.types[0].fields) {
    const size_t size = size_t{f.length} * f.count;
    uint8_t back[64] = {};
    ASSERT_EQ(ZVQ_ResGetFieldVal(m, kId, v, f.number, record.data(), back), 0) << f.name;
    for (size_t k = 0; k < size; ++k) EXPECT_EQ(back[k], static_cast<uint8_t>(f.number * 16 + k)) << f.name;
  }
  int16_t w = 0;
  ASSERT_EQ(ZVQ_ResGetRecordNb(m, kId, &w), 0);
  EXPECT_EQ(w, static_cast<int16_t>(d.files.size()));
  ASSERT_EQ(ZVQ_ResGetVracNb(m, kId, &w), 0);
  // A header before 0x30001 has no vrac count, and the query is expected to give 7 there, whatever
  // the description holds.
  EXPECT_EQ(w, v >= 0x30001 ? static_cast<int16_t>(d.vracs.size()) : 7);
  for (size_t f = 0; f < d.files.size(); ++f) {
    std::vector<int16_t> own;
    for (size_t i = 0; i < d.indexes.size(); ++i)
      if (d.indexes[i].file == f) own.push_back(static_cast<int16_t>(i));
    ASSERT_EQ(ZVQ_ResGetIndexNb(m, kId, static_cast<int16_t>(f), &w), 0);
    EXPECT_EQ(w, static_cast<int16_t>(own.size()));
    for (size_t k = 0; k < own.size(); ++k) {
      ASSERT_EQ(ZVQ_ResGetIndiceIndex(m, kId, static_cast<int16_t>(f), static_cast<int16_t>(k), &w), 0);
      EXPECT_EQ(w, own[k]);
      ASSERT_EQ(ZVQ_ResGetIndexIndice(m, kId, own[k], &w), 0);
      // Holds because the indexes of a file stand together in the sample: index 4 is at 4 - 3 = 1
      // in file 1. A sample that mixed the files' indexes would need the position k here instead.
      EXPECT_EQ(w, own[k] - own[0]);
    }
  }
  for (size_t i = 0; i < d.indexes.size(); ++i) {
    uint8_t desc[70];
    ASSERT_EQ(ZVQ_ResGetIndexDesc(m, kId, static_cast<int16_t>(i), desc), 0);
    const descbuild::Index& x = d.indexes[i];
    EXPECT_EQ(desc[0] | desc[1] << 8, x.file);
    EXPECT_EQ(desc[2] | desc[3] << 8, static_cast<int>(x.segments.size() - 1));
    // A 34 byte descriptor has no room for flags, so 0 is expected up to 0x30000 even where the
    // description sets some.
    EXPECT_EQ(desc[4] | desc[5] << 8, v >= 0x30001 ? x.flags : 0);
    for (size_t s = 0; s < x.segments.size(); ++s) {
      // Three words come before the segments, so segment 1 starts at 6 + 4 = 10.
      const uint8_t* seg = desc + 6 + 4 * s;
      EXPECT_EQ(seg[0] | seg[1] << 8, x.segments[s].offset);
      EXPECT_EQ(seg[2], x.segments[s].length);
      EXPECT_EQ(seg[3], x.segments[s].type);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, BuiltQueries, ::testing::ValuesIn(descbuild::kLibraryVersions),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "V%X", info.param);
                           return std::string(name);
                         });

}  // namespace
