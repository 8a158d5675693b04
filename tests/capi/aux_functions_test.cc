// The auxiliary-field functions on databases the builder writes, stored
// definitions patched where a case needs numbers no definition set gives:
// definitions in number order, names, refused sets, fields of a buffer, and
// values set and read back in every interface kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api_description.h"
#include "capi/library_engine.h"
#include "capi/library_entry.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_settings.h"
#include "capi/zv_temp.h"
#include "foundation/byte_order.h"
#include "foundation/scope_guard.h"
#include "foundation/table_layouts.h"

namespace {

namespace Def = ZorvikCore::AuxDefLayout;

// The structure starts zeroed, so a name shorter than the field ends in zeros. One that fills the
// field has no terminator, and a longer one is cut.
ZVDEFAUXFIELD Field(uint16_t length, uint16_t type, uint16_t number, const char* name) {
  ZVDEFAUXFIELD f{};
  f.length = length, f.type = type, f.number = number;
  std::memcpy(f.name, name, std::min(std::strlen(name), sizeof f.name));
  return f;
}

// The stored numbers of file 0's definitions, in table order.
auto Numbers(std::vector<uint16_t> numbers) {
  // The list is captured by value because the returned patch outlives this call's parameter.
  return [numbers](testdb::DiskDatabase& disk) {
    uint8_t* defs = disk.db().bytes().data() + disk.layout().aux_def;
    // Definition i starts i * kSize bytes into the table. File 0 is the one with definitions in
    // this description, so its own start there.
    for (size_t i = 0; i < numbers.size(); ++i) StoreU16BE(defs + i * Def::kSize + Def::kNumber, numbers[i]);
  };
}

class AuxFunctions : public apitest::ApiDatabaseTest {};

// The table order is MY_FIELD, NOM, C. With the stored numbers 2, 1, 3 the list must come out as
// NOM, MY_FIELD, C, which tells number order from table order.
TEST_F(AuxFunctions, DefinitionsComeInNumberOrder) {
  OpenApi(apitest::ApiDescription(), Numbers({2, 1, 3}));
  int16_t n = 0;
  ASSERT_EQ(ZV_GetAuxDataNbField(handle, 0, &n), 0);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(ZV_GetAuxDataNbField(handle, 1, &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(ZV_GetAuxDataLen(handle, 0, &n), 0);
  // 4 bytes of MY_FIELD, 8 of NOM and 2 of C; the numbering has no part in the sum.
  EXPECT_EQ(n, 14);
  ZVDEFAUXFIELD list[3];
  ASSERT_EQ(ZV_GetAuxDataStruct(handle, 0, list), 0);
  EXPECT_STREQ(list[0].name, "NOM");
  EXPECT_EQ(list[0].number, 1);
  EXPECT_STREQ(list[1].name, "MY_FIELD");
  EXPECT_EQ(list[1].length, 4);
  EXPECT_EQ(list[2].type, 1);
  ZVDEFAUXFIELD one{};
  ASSERT_EQ(ZV_GetAuxDataFStruct(handle, 0, 0, &one), 0);
  EXPECT_STREQ(one.name, "NOM");
  EXPECT_EQ(one.length, 8);
  // Ordinals count from 0 and numbers from 1, so ordinal 3 asks for number 4. This call answers 1
  // for it, while ZV_GetAuxDataField below answers -2430 for the same ordinal.
  EXPECT_EQ(ZV_GetAuxDataFStruct(handle, 0, 3, &one), 1) << "no field numbered 4";
  // Values lie in table order: the field numbered 1 after the 4 bytes of the
  // one numbered 2.
  uint8_t buffer[14] = {1, 2, 3, 4, 'a', 'b', 'c', 0, 0, 0, 0, 0, 9, 9};
  char text[8] = {};
  // Ordinal 0 is NOM, whose value starts at offset 4, so the text read is "abc" and not the bytes
  // 1 to 4 in front of it.
  ASSERT_EQ(ZV_GetAuxDataField(handle, 0, 0, buffer, text), 0);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(ZV_GetAuxDataField(handle, 0, 3, buffer, text), -2430) << "ordinal = count";
  EXPECT_EQ(ZV_GetAuxDataField(handle, 0, -1, buffer, text), -2430);
  const int16_t c = 0x4241;
  // Ordinal 2 is C, at offset 4 + 8 = 12, where the two bytes 9, 9 are overwritten. The cast is
  // there because the parameter is a pointer to non-const.
  ASSERT_EQ(ZV_SetAuxDataField(handle, 0, 2, buffer, const_cast<int16_t*>(&c)), 0);
  int16_t back = 0;
  std::memcpy(&back, buffer + 12, 2);
  EXPECT_EQ(back, c);
}

// A search that finds no name answers 1, and the ordinal is then not looked at. "MY FIELDS" has
// one letter more than a stored name, so a match on the beginning alone would show.
TEST_F(AuxFunctions, NamesMatchWithBlanksAsUnderscoresInEitherCase) {
  OpenApi(apitest::ApiDescription());
  struct Case {
    const char* name;
    int16_t status, ordinal;
  } cases[] = {{"my field", 0, 0}, {"MY_FIELD", 0, 0}, {"nom", 0, 1}, {"c", 0, 2}, {"MY FIELDS", 1, 0}};
  for (const Case& k : cases) {
    // The search goes by the name; length, type and number are left 0 and match no stored
    // definition.
    const ZVDEFAUXFIELD by = Field(0, 0, 0, k.name);
    int16_t ordinal = -5;
    EXPECT_EQ(ZV_GetAuxFieldInd(handle, 0, &by, &ordinal), k.status) << k.name;
    if (k.status == 0) {
      EXPECT_EQ(ordinal, k.ordinal) << k.name;
    }
  }
}

TEST_F(AuxFunctions, AccentedAndFullLengthNames) {
  OpenApi(apitest::ApiDescription());
  const std::string full(32, 'Z');
  // The bytes E9 and C9 are the small and the capital form of one accented letter in Latin-1, so
  // the search below needs case folding beyond ASCII. The escape ends before the n, which is no
  // hexadecimal digit.
  ZVDEFAUXFIELD set[2] = {Field(4, 2, 0, "pr\xE9nom"), Field(2, 1, 0, "")};
  std::memcpy(set[1].name, full.data(), 32);  // no zero inside the field
  ASSERT_EQ(ZV_SetAuxDataStruct(handle, 0, 2, set), 0);
  int16_t ordinal = -1;
  const ZVDEFAUXFIELD accented = Field(0, 0, 0, "PR\xC9NOM");
  ASSERT_EQ(ZV_GetAuxFieldInd(handle, 0, &accented, &ordinal), 0);
  EXPECT_EQ(ordinal, 0);
  // An exact heap block: a read past the 32 bytes of the name is caught.
  auto by = std::make_unique<ZVDEFAUXFIELD>();
  std::memcpy(by->name, std::string(32, 'z').data(), 32);
  ASSERT_EQ(ZV_GetAuxFieldInd(handle, 0, by.get(), &ordinal), 0);
  EXPECT_EQ(ordinal, 1);
  ZVDEFAUXFIELD list[2];
  ASSERT_EQ(ZV_GetAuxDataStruct(handle, 0, list), 0);
  // The string is made from a counted 32 bytes because the name has no zero at its end; a C string
  // comparison would read on into what follows.
  EXPECT_EQ(std::string(list[1].name, 32), full);
}

TEST_F(AuxFunctions, RefusedSetsChangeNothing) {
  OpenApi(apitest::ApiDescription());
  // Blanks count as underscores and case is ignored, so these two spellings are one name.
  const ZVDEFAUXFIELD twice[2] = {Field(4, 2, 0, "a b"), Field(4, 2, 0, "A_B")};
  const ZVDEFAUXFIELD empty[1] = {Field(4, 2, 0, "")};
  const ZVDEFAUXFIELD number_twice[2] = {Field(4, 2, 1, "ONE"), Field(4, 2, 1, "TWO")};
  struct Case {
    const char* what;
    int16_t count;
    const ZVDEFAUXFIELD* list;
    int16_t status;
  } cases[] = {{"a name given twice", 2, twice, -2615},
               {"an empty name", 1, empty, -2614},
               {"a negative count", -1, twice, -2611},
               {"an existing number twice", 2, number_twice, -2612}};
  // The four sets go to the same open file one after another, so the original definitions read
  // below must have outlasted all four refusals.
  for (const Case& k : cases) EXPECT_EQ(ZV_SetAuxDataStruct(handle, 0, k.count, k.list), k.status) << k.what;
  ZVDEFAUXFIELD list[3];
  ASSERT_EQ(ZV_GetAuxDataStruct(handle, 0, list), 0);
  EXPECT_STREQ(list[0].name, "MY_FIELD");
  EXPECT_STREQ(list[2].name, "C");
}

TEST_F(AuxFunctions, DuplicateStoredNumbersNameNoValue) {
  OpenApi(apitest::ApiDescription(), Numbers({1, 1, 3}));
  ZVDEFAUXFIELD list[3];
  // The fill makes untouched memory visible: the zeros expected in entry 1 must have been written
  // by the call.
  std::memset(list, 0xEE, sizeof list);
  ASSERT_EQ(ZV_GetAuxDataStruct(handle, 0, list), 0);
  EXPECT_EQ(list[1].number, 0) << "no definition holds number 2";
  EXPECT_EQ(list[1].length, 0);
  EXPECT_EQ(list[1].name[0], 0);
  // An exact block of the data's length, for the sanitizers.
  auto data = std::make_unique<uint8_t[]>(14);
  std::memset(data.get(), 0, 14);
  char out[64];
  // Ordinal 1 means number 2, which no definition holds, so reading and setting are both refused.
  // Ordinal 2 means number 3 and still works, although another number is stored twice.
  EXPECT_EQ(ZV_GetAuxDataField(handle, 0, 1, data.get(), out), -2430);
  EXPECT_EQ(ZV_SetAuxDataField(handle, 0, 1, data.get(), out), -2430);
  EXPECT_EQ(ZV_GetAuxDataField(handle, 0, 2, data.get(), out), 0);
}

TEST_F(AuxFunctions, TemporaryFilesHaveNone) {
  OpenApi(apitest::ApiDescription());
  ZVDEFFILEINDEX def{};
  // This is the index of the last segment, so 0 makes an index of one segment.
  def.lastSegment = 0;
  def.segments[0] = {0, 4, 24};
  int16_t indexes[1] = {}, temp = 0;
  ASSERT_EQ(ZV_NewFile(handle, 8, 1, &def, indexes, &temp), 0);
  // Starts at a value other than 0, so the 0 checked below shows that the count is written even
  // when the call fails.
  int16_t n = 5;
  uint8_t buffer[16];
  ZVDEFAUXFIELD list[1];
  EXPECT_EQ(ZV_GetAuxDataNbField(handle, temp, &n), -2430);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ZV_GetAuxDataStruct(handle, temp, list), -2430);
  EXPECT_EQ(ZV_SetAuxDataStruct(handle, temp, 1, list), -2430);
  EXPECT_EQ(ZV_GetAuxData(handle, temp, 1, buffer), -2430);
  EXPECT_EQ(ZV_SetAuxData(handle, temp, 1, buffer), -2430);
  EXPECT_EQ(ZV_GetAuxDataField(handle, temp, 0, buffer, buffer), -2430);
  // The length is the exception: a temporary file answers status 0 and length 0, where the calls
  // above refuse it. The number -40, which names no file, gives -2426 instead of -2430.
  EXPECT_EQ(ZV_GetAuxDataLen(handle, temp, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ZV_GetAuxDataNbField(handle, -40, &n), -2426);
  EXPECT_EQ(ZV_DisposeFile(handle, temp), 0);
}

// The application's values: MY_FIELD a host long, NOM a C string, C a host
// short, laid end to end.
std::vector<uint8_t> Values(int32_t number, const char* text, int16_t small) {
  std::vector<uint8_t> v(14, 0);
  std::memcpy(v.data(), &number, 4);
  // strncpy fills the rest of the 8 bytes with zeros and adds no terminator to a text of 8 letters
  // or more.
  std::strncpy(reinterpret_cast<char*>(v.data() + 4), text, 8);
  std::memcpy(v.data() + 12, &small, 2);
  return v;
}

// One record is rewritten under the interface kinds 1 to 4. The application must read back its own
// bytes in all of them, while the stored form stays big-endian.
TEST_F(AuxFunctions, ValuesComeBackInEveryInterfaceKind) {
  OpenApi(apitest::ApiDescription());
  const int32_t p = apitest::WriteRecord(handle, 0, 7);
  const int32_t bare = apitest::WriteRecord(handle, 0, 8);
  ASSERT_NE(p, 0);
  // With a null buffer the call just tells whether the record has data: 1 for none, and 0 once
  // some is set.
  EXPECT_EQ(ZV_GetAuxData(handle, 0, bare, nullptr), 1) << "no auxiliary data yet";
  for (int16_t kind = 1; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(ZV_SetInterface(handle, kind), 0);
    // The values change with the kind, as 0x01020305 and -1 for kind 1, so data left from the
    // round before cannot pass for this round's.
    std::vector<uint8_t> given = Values(0x01020304 + kind, "cafe", static_cast<int16_t>(-kind));
    const std::vector<uint8_t> kept = given;
    ASSERT_EQ(ZV_SetAuxData(handle, 0, p, given.data()), 0);
    EXPECT_EQ(given, kept) << "the caller's buffer is not converted in place";
    std::vector<uint8_t> back(14, 0xEE);
    ASSERT_EQ(ZV_GetAuxData(handle, 0, p, back.data()), 0);
    EXPECT_EQ(back, kept);
    EXPECT_EQ(ZV_GetAuxData(handle, 0, p, nullptr), 0);
    // Stored big-endian: the buffer was converted on its way.
    uint8_t stored[14];
    // Asking the engine object directly gives the stored bytes, without the conversion that
    // ZV_GetAuxData applies for the application.
    ASSERT_EQ(Engine().GetAuxData(0, static_cast<uint32_t>(p), stored), 0);
    EXPECT_EQ(LoadU32BE(stored), static_cast<uint32_t>(0x01020304 + kind));
    int32_t number = 0;
    ASSERT_EQ(ZV_GetAuxDataField(handle, 0, 0, back.data(), &number), 0);
    EXPECT_EQ(number, 0x01020304 + kind);
  }
  // Null has another meaning here than in the reading call: it takes the record's data away, and
  // the next query answers 1 again.
  ASSERT_EQ(ZV_SetAuxData(handle, 0, p, nullptr), 0);
  EXPECT_EQ(ZV_GetAuxData(handle, 0, p, nullptr), 1) << "a null buffer removes the data";
}

// Counts the definition sets the engine is given.
class SpyLibrary : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  // Counts before forwarding, so a set that the engine itself refused would be counted as well.
  int16_t SetAuxDataStruct(int16_t file, int16_t count, const ZorvikCore::DEFAUXFIELD* fields) override {
    ++defined;
    return LibraryEngine::SetAuxDataStruct(file, count, fields);
  }
  int defined = 0;
};

TEST_F(AuxFunctions, AnUnchangedSetReachesNoEngine) {
  // ZV_Ouvre makes the spy as the engine object.
  SetLibraryEntryMaker([](int16_t h) { return MakeBaseEntry<SpyLibrary>(h, GetInitContext()); });
  // Runs on each way out of the test, including an ASSERT that returns early; otherwise later
  // tests would open their databases with the spy.
  const ScopeExit restore([] { SetLibraryEntryMaker(nullptr); });
  OpenApi(apitest::ApiDescription());
  // A cast to a reference throws when the engine is no spy, so a maker that was not used cannot
  // pass as a count of 0.
  auto& spy = dynamic_cast<SpyLibrary&>(Engine());

  ZVDEFAUXFIELD list[3];
  ASSERT_EQ(ZV_GetAuxDataStruct(handle, 0, list), 0);
  // The list goes back just as it was read, and the call succeeds without the engine's
  // SetAuxDataStruct being reached.
  ASSERT_EQ(ZV_SetAuxDataStruct(handle, 0, 3, list), 0);
  EXPECT_EQ(spy.defined, 0);
  const ZVDEFAUXFIELD twice[2] = {Field(4, 2, 0, "a b"), Field(4, 2, 0, "A_B")};
  EXPECT_EQ(ZV_SetAuxDataStruct(handle, 0, 2, twice), -2615);
  // The repeated name is refused before the engine is asked.
  EXPECT_EQ(spy.defined, 0);
  // C was 2 bytes long; this one changed length is enough to make the set a new one.
  list[2].length = 4;
  ASSERT_EQ(ZV_SetAuxDataStruct(handle, 0, 3, list), 0);
  EXPECT_EQ(spy.defined, 1);
}

}  // namespace
