// The SQL texts of a description, from resources written by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "descriptions/sql_texts.h"
#include "desc_fixture.h"
#include "query_golden.h"
#include "tools/builders/description_module.h"

namespace {

using querygolden::Items;
using querygolden::kId;

// The module is built from the given items under the one id that the tests here pass to each
// getter. The returned owner has to stay in scope for as long as its handle is in use.
std::unique_ptr<platform::ResourceModule> ModuleOf(const Items& items) { return desctest::TempModule(items, kId); }

// Takes the list by value, so the caller's items stay as they were. A type that no item has leaves
// the list unchanged without any error, and the test would then run on the undamaged resource.
Items Replaced(Items items, const std::string& type, const std::vector<uint8_t>& bytes) {
  for (auto& item : items)
    if (item.first == type) item.second = bytes;
  return items;
}

// Lends the raw handle the getters take; the unique_ptr keeps ownership, so the handle must not
// outlive it.
void* M(const std::unique_ptr<platform::ResourceModule>& m) { return m.get(); }

// The reported version is not simply the stamp: 0x10001 is reported as 0x20001, while 0x10000 is
// reported as itself. Stamp 0x20000 is refused with -2001 by both the version getter and the text
// getter.
TEST(SqlTriggers, TheStampSelectsTheForm) {
  struct Case {
    uint32_t stamp;
    int16_t status;
    int32_t version;
  } cases[] = {{0x10001, 0, 0x20001}, {0x10000, 0, 0x10000}, {0x20000, -2001, 0}};
  for (const Case& c : cases) {
    const auto module = ModuleOf(querygolden::SqlDescription(c.stamp));
    // Starts at 77 so that the 0 expected for the refused stamp proves the call wrote its output.
    // The "x" in text does the same for the empty string.
    int32_t version = 77;
    EXPECT_EQ(ZVQ_ResGetSqlVers(M(module), kId, &version), c.status) << std::hex << c.stamp;
    EXPECT_EQ(version, c.version) << std::hex << c.stamp;
    char text[64] = "x";
    EXPECT_EQ(ZVQ_ResGetSqlTrigUpdate(M(module), kId, 0, text), c.status) << std::hex << c.stamp;
    EXPECT_STREQ(text, c.status == 0 ? "UPDATE t0" : "");
  }
}

// One table of expectations serves both accepted stamps, so the two forms must give the same texts
// and statuses. A missing text is status 1 with an empty string, whether the file is out of range,
// the slot is unset or the reference leads nowhere.
TEST(SqlTriggers, EachSlotOfEachFile) {
  for (uint32_t stamp : {0x10001u, 0x10000u}) {
    const auto module = ModuleOf(querygolden::SqlDescription(stamp));
    struct Case {
      int16_t (*f)(void*, int16_t, int16_t, char*);
      int16_t file;
      int16_t status;
      const char* text;
    } cases[] = {
        {ZVQ_ResGetSqlTrigInsert, 0, 0, "INSERT t0"},
        {ZVQ_ResGetSqlTrigDelete, 0, 1, ""},  // a slot of -1
        {ZVQ_ResGetSqlTrigInsert, 1, 0, "INSERT t1"},
        {ZVQ_ResGetSqlTrigUpdate, 1, 1, ""},  // reference -1
        {ZVQ_ResGetSqlTrigDelete, 1, 1, ""},  // a reference past the pool's texts
        {ZVQ_ResGetSqlTrigInsert, 2, 1, ""},  // the entries end at the pool
        {ZVQ_ResGetSqlTrigInsert, -1, 1, ""},
    };
    // Each text starts as "x", so a getter that returns 1 without clearing its output fails here.
    for (const Case& c : cases) {
      char text[64] = "x";
      EXPECT_EQ(c.f(M(module), kId, c.file, text), c.status) << c.file;
      EXPECT_STREQ(text, c.text) << c.file;
    }
  }
}

// The first value 0x20000, refused with -2001 in TheStampSelectsTheForm, is accepted under a
// 0x40000 description. It is then handed back as the version, and the entries are still read.
TEST(SqlTriggers, VersionsBeforeStampsTakeAnyFirstValue) {
  Items items = querygolden::Description(0x40000);
  items.push_back({"ZSTG", querygolden::Zstg(0x20000)});
  const auto module = ModuleOf(items);
  int32_t version = 0;
  EXPECT_EQ(ZVQ_ResGetSqlVers(M(module), kId, &version), 0);
  EXPECT_EQ(version, 0x20000);
  char text[64];
  EXPECT_EQ(ZVQ_ResGetSqlTrigInsert(M(module), kId, 0, text), 0);
  EXPECT_STREQ(text, "INSERT t0");
}

// Keeps two failures apart: -2000 when a needed resource is absent, -100 when an output pointer is
// null although the resource is there.
TEST(SqlTriggers, MissingResourcesAndNullOutputs) {
  const auto module = ModuleOf(querygolden::Description(0x60000));
  char text[64];
  int32_t v = 0;
  EXPECT_EQ(ZVQ_ResGetSqlTrigInsert(M(module), kId, 0, text), -2000);
  EXPECT_EQ(ZVQ_ResGetOracleVers(M(module), kId, &v), -2000);
  Items no_zorv = querygolden::SqlDescription();
  // Relies on SqlDescription placing ZORV first; with another order this would drop a different
  // resource.
  no_zorv.erase(no_zorv.begin());
  const auto headless = ModuleOf(no_zorv);
  EXPECT_EQ(ZVQ_ResGetSqlVers(M(headless), kId, &v), -2000) << "the version comes from the header";
  const auto full = ModuleOf(querygolden::SqlDescription());
  EXPECT_EQ(ZVQ_ResGetSqlTrigInsert(M(full), kId, 0, nullptr), -100);
  // Here only the value pointer is null and the text buffer is valid, so one null output is enough
  // for the refusal.
  EXPECT_EQ(ZVQ_ResGetOracleTrigInsertBefore(M(full), kId, 1, 0, nullptr, text), -100);
}

// The position argument runs over the entries of one file that have the requested slot set, not
// over raw entries. For file 0 and update-after, position 0 skips the empty first entry and gives
// "UA one", position 1 gives "UA two", and position 2 is past the last match and gives 1.
TEST(OracleTriggers, PositionsCountOnlyEntriesWithTheSlotSet) {
  const auto module = ModuleOf(querygolden::SqlDescription());
  int32_t version = 0;
  ASSERT_EQ(ZVQ_ResGetOracleVers(M(module), kId, &version), 0);
  EXPECT_EQ(version, 0x30001);
  struct Case {
    int16_t (*f)(void*, int16_t, int16_t, int16_t, int32_t*, char*);
    int16_t file, i, status;
    uint32_t value;
    const char* text;
  } cases[] = {
      {ZVQ_ResGetOracleTrigUpdateAfter, 0, 0, 0, 0x0A0B0C0D, "UA one"},  // the first entry's slot is empty
      {ZVQ_ResGetOracleTrigUpdateAfter, 0, 1, 0, 0x11121314, "UA two"},
      {ZVQ_ResGetOracleTrigUpdateAfter, 0, 2, 1, 0, ""},
      {ZVQ_ResGetOracleTrigUpdateAfter, 0, -1, 1, 0, ""},
      {ZVQ_ResGetOracleTrigInsertBefore, 1, 0, 0, 0x21222324, "IB file1"},
      {ZVQ_ResGetOracleTrigDeleteBefore, 1, 0, 1, 0, ""},  // a slot of -1
      {ZVQ_ResGetOracleTrigInsertBefore, 0, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigInsertAfter, 1, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigInsertEach, 1, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigUpdateBefore, 0, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigUpdateEach, 0, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigDeleteAfter, 0, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigDeleteEach, 0, 0, 1, 0, ""},
      {ZVQ_ResGetOracleTrigUpdateAfter, 2, 0, 1, 0, ""},
  };
  for (const Case& c : cases) {
    // The 77 and the "x" must both be overwritten, as a lookup that finds nothing has to return
    // value 0 and an empty text.
    int32_t value = 77;
    char text[64] = "x";
    EXPECT_EQ(c.f(M(module), kId, c.file, c.i, &value, text), c.status) << c.file << " " << c.i;
    EXPECT_EQ(static_cast<uint32_t>(value), c.value) << c.file << " " << c.i;
    EXPECT_STREQ(text, c.text) << c.file << " " << c.i;
  }
}

// The count byte claims more entries than the bytes can hold, so the reader has to be bounded by
// the resource size. What is left is 14 + 3 * 42 + 20 = 160 bytes: three whole entries and 20
// bytes of the fourth.
TEST(OracleTriggers, ACountPastTheResourceStopsAtItsEnd) {
  std::vector<uint8_t> zotg = querygolden::Zotg();
  zotg[12] = 0xFF;  // count 255 of 4 entries
  zotg.resize(14 + 3 * 42 + 20);  // the last entry cut, the pool gone
  const auto module = ModuleOf(Replaced(querygolden::SqlDescription(), "ZOTG", zotg));
  int32_t value = 0;
  char text[64];
  // This is the lookup that gives "UA two" on the full resource. With the pool cut off it must end
  // as not found, with value 0.
  EXPECT_EQ(ZVQ_ResGetOracleTrigUpdateAfter(M(module), kId, 0, 1, &value, text), 1) << "its pool is gone";
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ZVQ_ResGetOracleTrigInsertBefore(M(module), kId, 1, 0, &value, text), 1);
}

TEST(SqlMessages, CountAndEntries) {
  const auto module = ModuleOf(querygolden::SqlDescription());
  // The SQL and Oracle getters share their signatures, so one body checks both families against
  // the same two messages.
  for (auto [count_of, message] : {std::pair{&ZVQ_ResGetSqlNbMsg, &ZVQ_ResGetSqlMsg},
                                   std::pair{&ZVQ_ResGetOracleNbMsg, &ZVQ_ResGetOracleMsg}}) {
    int16_t count = 0;
    ASSERT_EQ(count_of(M(module), kId, &count), 0);
    EXPECT_EQ(count, 2);
    int32_t number = 0;
    char text[64];
    ASSERT_EQ(message(M(module), kId, 0, &number, text), 0);
    EXPECT_EQ(number, 5001);
    EXPECT_STREQ(text, "Caf\xE9 inconnu") << "whole, and in ANSI";
    ASSERT_EQ(message(M(module), kId, 1, &number, text), 0);
    EXPECT_EQ(number, 5002);
    EXPECT_STREQ(text, "PK_CUST");
    // Valid indexes run from 0 to count - 1, so 2 is the first one refused. The number and text
    // left by the previous call must be cleared.
    EXPECT_EQ(message(M(module), kId, 2, &number, text), 1) << "at the count";
    EXPECT_EQ(number, 0);
    EXPECT_STREQ(text, "");
  }
}

// The count says 9, but dropping the last byte leaves one whole entry. The count getter must
// report that 1 rather than the stored 9, and index 1 must be refused in agreement with it.
TEST(SqlMessages, ACountPastTheResourceIsCut) {
  std::vector<uint8_t> zsmg = querygolden::Zsmg();
  zsmg[4] = 9;
  zsmg.resize(zsmg.size() - 1);  // the second entry no longer whole
  const auto module = ModuleOf(Replaced(querygolden::SqlDescription(), "ZSMG", zsmg));
  int16_t count = 0;
  ASSERT_EQ(ZVQ_ResGetSqlNbMsg(M(module), kId, &count), 0);
  EXPECT_EQ(count, 1);
  int32_t number = 0;
  char text[64];
  EXPECT_EQ(ZVQ_ResGetSqlMsg(M(module), kId, 1, &number, text), 1);
}

TEST(SqlConstraints, EntriesOfBothSizes) {
  const auto module = ModuleOf(querygolden::SqlDescription());
  // ZSCT has 20-byte entries, ZOCT 16-byte ones.
  for (auto [unique, foreign, second] :
       {std::tuple{&ZVQ_ResGetSqlContrainteUnique, &ZVQ_ResGetSqlContrainteForeign, 0x55667788u},
        std::tuple{&ZVQ_ResGetOracleContrainteUnique, &ZVQ_ResGetOracleContrainteForeign, 0u}}) {
    // The 77 here and in b below shows that a successful call wrote the output, even where the
    // expected result is 0.
    int16_t file = 77;
    char name[64], text[64];
    ASSERT_EQ(unique(M(module), kId, 0, &file, name, text), 0);
    EXPECT_EQ(file, 0);
    EXPECT_STREQ(name, "PK_CUST");
    EXPECT_STREQ(text, "UNIQUE (Code)");
    EXPECT_EQ(unique(M(module), kId, 1, &file, name, text), 1) << "a negative name";
    EXPECT_STREQ(name, "");
    EXPECT_EQ(unique(M(module), kId, 2, &file, name, text), 1);
    // The two values are treated differently: a comes back byte-reversed, b as stored. The 16-byte
    // entries have no second value, so b must be set to 0 for them.
    int32_t a = 0, b = 77;
    ASSERT_EQ(foreign(M(module), kId, 0, &file, &a, &b, name, text), 0);
    EXPECT_EQ(file, 1);
    EXPECT_EQ(static_cast<uint32_t>(a), 0x01020304u) << "byte-reversed";
    EXPECT_EQ(static_cast<uint32_t>(b), second) << "as stored, or none";
    EXPECT_STREQ(name, "Caf\xE9 inconnu");
    EXPECT_STREQ(text, "FOREIGN KEY (Id)");
    EXPECT_EQ(foreign(M(module), kId, 1, &file, &a, &b, name, text), 1);
    EXPECT_EQ(a, 0);
  }
}

// Unlike the trigger getters, which answer -2001 to the stamp 0x20000, the constraint getter
// answers 1 as if the table had no entries. The SQL lookup succeeds without ZORV, so constraints
// do not depend on the header.
TEST(SqlConstraints, AnotherStampFindsNothingAndNeedsNoHeader) {
  Items items = querygolden::SqlDescription();
  items.erase(items.begin());  // no ZORV
  const auto module = ModuleOf(Replaced(items, "ZOCT", querygolden::Zsct(0x20000)));
  int16_t file = 0;
  char name[64], text[64];
  EXPECT_EQ(ZVQ_ResGetSqlContrainteUnique(M(module), kId, 0, &file, name, text), 0);
  EXPECT_EQ(ZVQ_ResGetOracleContrainteUnique(M(module), kId, 0, &file, name, text), 1);
}

// Under either accepted stamp the ordinal is range-checked: 2 gives 0x33, while 3 and -1 give
// status 1. Under 0x20000 the ordinal does not matter, and each call succeeds with flags 0.
TEST(FieldFlags, ByOrdinalUnderAStamp) {
  for (uint32_t stamp : {0x10000u, 0x10001u, 0x20000u}) {
    const auto module = ModuleOf(Replaced(querygolden::SqlDescription(), "ZEXT", querygolden::Zext(stamp)));
    const bool stamped = stamp != 0x20000;
    int32_t flags = 77;
    EXPECT_EQ(ZVQ_ResGetFieldFlag(M(module), kId, 2, &flags), 0);
    EXPECT_EQ(flags, stamped ? 0x33 : 0);
    EXPECT_EQ(ZVQ_ResGetFieldFlag(M(module), kId, 3, &flags), stamped ? 1 : 0) << "past the table";
    EXPECT_EQ(ZVQ_ResGetFieldFlag(M(module), kId, -1, &flags), stamped ? 1 : 0);
    EXPECT_EQ(flags, 0);
  }
}

}  // namespace
