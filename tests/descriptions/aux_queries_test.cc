// The questions on auxiliary fields, identifier indexes and sites, on
// databases the test builder writes and the local engine opens; the stored
// definitions are patched where a case needs numbers or names no
// definition set would give.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "descriptions/aux_queries.h"
#include "engine/czvlocal.h"
#include "engine/descriptors.h"
#include "engine/open_modes.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "foundation/table_layouts.h"
#include "tests/engine/disk_database.h"

namespace {

using namespace ZorvikCore;
namespace Def = AuxDefLayout;
using ZorvikFile::CZVLOCAL;

// Counts the definition sets the engine is given.
class SpyEngine : public CZVLOCAL {
 public:
  using CZVLOCAL::CZVLOCAL;
  int16_t SetAuxDataStruct(int16_t file, int16_t count, const DEFAUXFIELD* fields) override {
    ++defined;
    return CZVLOCAL::SetAuxDataStruct(file, count, fields);
  }
  int defined = 0;
};

// File 0: MY_FIELD long, NOM text 8, C short (numbers 1, 2, 3 unless
// patched), room for three more; file 1 none. Index 1 (file 0) has the
// identifier flag, index 2 (file 1) none.
testdb::Description AuxDescription(uint32_t version = 0x60000) {
  testdb::Description d;
  d.version = version;
  d.files = {testdb::File{24, {}}, testdb::File{8, {}}};
  d.indexes = {
      testdb::Index{0, 0x02, {testdb::Segment{0, 4, 24}}},
      testdb::Index{0, ZorvikCore::kIndexIdentifier, {testdb::Segment{4, 4, 24}}},
      testdb::Index{1, 0x00, {testdb::Segment{0, 4, 24}}},
  };
  d.size_classes = {16, 32, 64, 128, 256};
  d.aux = {{testdb::AuxField{4, 2, "MY_FIELD"}, testdb::AuxField{8, 8, "NOM"}, testdb::AuxField{2, 1, "C"}}, {}};
  d.aux_spare = 3;
  return d;
}

// The database open in a local engine; `patch` changes the stored
// definitions of file 0 first (48 bytes each, in table order).
struct AuxBase {
  using Patch = std::function<void(uint8_t* defs)>;
  explicit AuxBase(const testdb::Description& d, const Patch& patch = {}) : disk(d) {
    if (patch) {
      patch(disk.db().bytes().data() + disk.layout().aux_def);
      disk.Save();
    }
    engine = testdb::EngineOn<SpyEngine>(disk);
    EXPECT_EQ(engine->OpenBase(kOpenExclusive), 0);
    engine->LeaveCall();
  }
  ~AuxBase() { engine->CloseBase(); }
  SpyEngine& e() { return *engine; }

  testdb::DiskDatabase disk;
  std::unique_ptr<SpyEngine> engine;
};

// Stored definitions are big-endian.
void SetNumber(uint8_t* defs, int i, uint16_t number) { StoreU16BE(defs + i * Def::kSize + Def::kNumber, number); }

template <class Body>
short Status(Body&& body) {
  return GuardedStatus(body);
}

DEFAUXFIELD Field(uint16_t length, uint16_t type, uint16_t number, const char* name) {
  DEFAUXFIELD f;
  f.length = length, f.type = type, f.number = number;
  std::strncpy(f.name, name, sizeof f.name);
  return f;
}

TEST(AuxQueries, DefinitionsComeInNumberOrderAndValuesInTableOrder) {
  // Table order MY_FIELD, NOM, C numbered 2, 1, 3.
  AuxBase b(AuxDescription(), [](uint8_t* defs) {
    SetNumber(defs, 0, 2);
    SetNumber(defs, 1, 1);
  });
  EXPECT_EQ(ZorvikDesc::GetAuxDataNbField(b.e(), 0), 3);
  EXPECT_EQ(ZorvikDesc::GetAuxDataNbField(b.e(), 1), 0);
  DEFAUXFIELD out[3];
  ZorvikDesc::GetAuxDataStruct(b.e(), 0, out);
  EXPECT_STREQ(out[0].name, "NOM");
  EXPECT_EQ(out[0].number, 1);
  EXPECT_EQ(out[0].length, 8);
  EXPECT_STREQ(out[1].name, "MY_FIELD");
  EXPECT_EQ(out[2].type, 1);
  uint8_t buffer[14] = {1, 2, 3, 4, 'a', 'b', 'c', 0, 0, 0, 0, 0, 9, 9};
  // Ordinal 0 is the field numbered 1, after the 4 bytes of the one numbered 2.
  EXPECT_EQ(ZorvikDesc::GetAuxDataFieldPtr(b.e(), 0, 0, buffer), buffer + 4);
  EXPECT_EQ(ZorvikDesc::GetAuxDataFieldPtr(b.e(), 0, 1, buffer), buffer);
  EXPECT_EQ(ZorvikDesc::GetAuxDataFieldPtr(b.e(), 0, 2, buffer), buffer + 12);
  char text[8];
  ZorvikDesc::GetAuxDataField(b.e(), 0, 0, buffer, text);
  EXPECT_STREQ(text, "abc");
  const uint16_t c = 0x4241;
  ZorvikDesc::SetAuxDataField(b.e(), 0, 2, buffer, &c);
  EXPECT_EQ(LoadU16LE(buffer + 12), 0x4241);
  EXPECT_EQ(buffer[11], 0) << "nothing before the field";
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataField(b.e(), 0, 3, buffer, text); }), -2430) << "at the count";
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataFieldPtr(b.e(), 0, -1, buffer); }), -2430);
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataFieldPtr(b.e(), 1, 0, buffer); }), -2430) << "a file without fields";
}

TEST(AuxQueries, NamesMatchWithBlanksAsUnderscoresInEitherCase) {
  AuxBase b(AuxDescription());
  struct Case {
    const char* name;
    int16_t status, ordinal;
  } cases[] = {{"my field", 0, 0}, {"MY_FIELD", 0, 0}, {"nom", 0, 1}, {"No m", 1, -1},
               {"c", 0, 2},        {"", 1, -1},         {"MY FIELDS", 1, -1}};
  for (const Case& c : cases) {
    int16_t ordinal = -1;
    EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, c.name, &ordinal), c.status) << c.name;
    EXPECT_EQ(ordinal, c.ordinal) << c.name;
  }
  int16_t ordinal = 0;
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 1, "C", &ordinal), 1) << "another file's field";
}

TEST(AuxQueries, AccentedLettersMatchInEitherCase) {
  AuxBase b(AuxDescription());
  DEFAUXFIELD fields[3] = {Field(4, 2, 1, "MY_FIELD"), Field(8, 8, 2, "pr\xE9nom \x9C"), Field(2, 1, 3, "C")};
  ASSERT_EQ(Status([&] { return ZorvikDesc::DefineAuxDataStruct(b.e(), 0, 3, fields); }), 0);
  int16_t ordinal = -1;
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, "PR\xC9NOM_\x8C", &ordinal), 0);
  EXPECT_EQ(ordinal, 1);
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, "PRENOM_\x8C", &ordinal), 1) << "an accent is a letter of its own";
}

TEST(AuxQueries, NamesAreReadToThirtyTwoBytesAtMost) {
  AuxBase b(AuxDescription(), [](uint8_t* defs) { std::memset(defs + Def::kSize + Def::kName, 'X', Def::kNameSize); });
  // A given name of 32 bytes without a zero, in a block of exactly that size.
  auto given = std::make_unique<char[]>(Def::kNameSize);
  std::memset(given.get(), 'x', Def::kNameSize);
  int16_t ordinal = -1;
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, given.get(), &ordinal), 0);
  EXPECT_EQ(ordinal, 1);
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, std::string(40, 'X').c_str(), &ordinal), 0) << "cut at 32";
}

TEST(AuxQueries, ANumberNoDefinitionHoldsNamesNoValue) {
  // Numbers 1, 1, 3: no field is numbered 2.
  AuxBase b(AuxDescription(), [](uint8_t* defs) { SetNumber(defs, 1, 1); });
  uint8_t buffer[14] = {};
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataFieldPtr(b.e(), 0, 1, buffer); }), -2430);
  char out[16];
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataField(b.e(), 0, 1, buffer, out); }), -2430);
  DEFAUXFIELD defs[3];
  defs[1] = Field(77, 77, 77, "left over");
  ZorvikDesc::GetAuxDataStruct(b.e(), 0, defs);
  EXPECT_EQ(defs[1].length, 0);
  EXPECT_EQ(defs[1].number, 0);
  EXPECT_STREQ(defs[1].name, "");
  EXPECT_STREQ(defs[0].name, "MY_FIELD") << "the first of number 1";
}

TEST(AuxQueries, ADefinitionSetIsCheckedAndOnlyAChangeReachesTheEngine) {
  AuxBase b(AuxDescription());
  const std::vector<DEFAUXFIELD> same = {Field(4, 2, 1, "MY_FIELD"), Field(8, 8, 2, "NOM"), Field(2, 1, 3, "C")};
  EXPECT_EQ(ZorvikDesc::DefineAuxDataStruct(b.e(), 0, 3, same.data()), 0);
  EXPECT_EQ(b.e().defined, 0) << "an unchanged set calls nothing";
  struct Case {
    std::vector<DEFAUXFIELD> fields;
    int16_t count;
    int16_t status;
  } refused[] = {
      {{Field(4, 2, 1, "a b"), Field(4, 2, 2, "A_B")}, 2, -2615},
      {{Field(4, 2, 1, "X"), Field(4, 2, 2, "")}, 2, -2614},
      {{Field(4, 2, 1, "X")}, -1, -2611},
  };
  for (const Case& c : refused)
    EXPECT_EQ(Status([&] { return ZorvikDesc::DefineAuxDataStruct(b.e(), 0, c.count, c.fields.data()); }), c.status);
  EXPECT_EQ(b.e().defined, 0) << "refused before the engine";
  // A changed name goes to the engine, which stores it.
  std::vector<DEFAUXFIELD> renamed = same;
  std::strncpy(renamed[2].name, "D", sizeof renamed[2].name);
  EXPECT_EQ(Status([&] { return ZorvikDesc::DefineAuxDataStruct(b.e(), 0, 3, renamed.data()); }), 0);
  EXPECT_EQ(b.e().defined, 1);
  int16_t ordinal = -1;
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, "D", &ordinal), 0);
  EXPECT_EQ(ordinal, 2);
  EXPECT_EQ(ZorvikDesc::DefineAuxDataStruct(b.e(), 0, 3, renamed.data()), 0);
  EXPECT_EQ(b.e().defined, 1);
}

TEST(AuxQueries, TemporaryAndBadFiles) {
  AuxBase b(AuxDescription());
  DEFAUXFIELD out[1];
  EXPECT_EQ(Status([&] { return ZorvikDesc::GetAuxDataNbField(b.e(), -1); }), -2430);
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataStruct(b.e(), -3, out); }), -2430);
  EXPECT_EQ(Status([&] { return ZorvikDesc::GetAuxDataNbField(b.e(), 2); }), -2426);
}

TEST(AuxQueries, ADatabaseWithoutTablesHasNoFields) {
  testdb::Description d = AuxDescription(0x30001);
  d.aux.clear();
  d.aux_spare = 0;
  AuxBase b(d);
  EXPECT_EQ(ZorvikDesc::GetAuxDataNbField(b.e(), 0), 0);
  int16_t ordinal = 0;
  EXPECT_EQ(ZorvikDesc::GetAuxFieldInd(b.e(), 0, "C", &ordinal), 1);
  uint8_t buffer[4];
  EXPECT_EQ(Status([&] { ZorvikDesc::GetAuxDataFieldPtr(b.e(), 0, 0, buffer); }), -2430);
  EXPECT_EQ(Status([&] { return ZorvikDesc::DefineAuxDataStruct(b.e(), 0, 0, nullptr); }), 0);
  EXPECT_EQ(b.e().defined, 0);
}

TEST(IdentifierIndexes, FlagEightOrSixteen) {
  for (uint16_t flag : {ZorvikCore::kIndexIdentifier, ZorvikCore::kIndexExternalId}) {
    testdb::Description d = AuxDescription();
    d.indexes[1].flags = flag;
    AuxBase b(d);
    EXPECT_EQ(ZorvikDesc::HasIdentifiant(b.e(), 0), 1) << flag;
    EXPECT_EQ(ZorvikDesc::GetIdentifiantIndex(b.e(), 0), 1) << flag;
    EXPECT_EQ(ZorvikDesc::HasIdentifiant(b.e(), 1), 0);
    EXPECT_EQ(Status([&] { return ZorvikDesc::GetIdentifiantIndex(b.e(), 1); }), -2627);
  }
}

TEST(Sites, ByGuid) {
  AuxBase b(AuxDescription());
  GUID paris;
  paris.bytes[0] = 0x11;
  paris.bytes[15] = 0x22;
  ASSERT_GE(Status([&] { return b.e().SetSite(&paris, "Paris"); }), 0);
  char name[256];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(ZorvikDesc::GetSite(b.e(), &paris, name), 0);
  EXPECT_STREQ(name, "Paris");
  EXPECT_EQ(ZorvikDesc::GetSite(b.e(), &paris, nullptr), 0);
  GUID other;
  other.bytes[3] = 7;
  EXPECT_EQ(Status([&] { return ZorvikDesc::GetSite(b.e(), &other, name); }), -2623);
  // An all-zero GUID is the first free entry's.
  const GUID zero;
  EXPECT_EQ(ZorvikDesc::GetSite(b.e(), &zero, name), 0);
  EXPECT_STREQ(name, "");

  AuxBase old(AuxDescription(0x50000));
  EXPECT_EQ(Status([&] { return ZorvikDesc::GetSite(old.e(), &paris, name); }), -2430) << "no site table";
}

}  // namespace
