// The description questions on an open database give what their resource
// twins give for its description and version; bad handles and databases
// without a description are refused. And the shared library exports every
// question.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capi/zvq_handles.h"
#include "database_fixture.h"
#include "descriptions/desc_queries.h"
#include "zvq_names.h"

namespace {

using dbtest::kResource;

// The builder's sample, without the long field whose stored form does not
// fit its record (the sample serves conversions, which do not mind).
descbuild::Description Sample(uint32_t version) {
  descbuild::Description d = descbuild::SampleDescription(version);
  for (descbuild::File& f : d.files) f.long_fields.clear();
  return d;
}

// One question asked both ways: the answer and the status.
struct Asked {
  int16_t status;
  std::string out;
  bool operator==(const Asked&) const = default;
};

std::string Text(const char* s) { return s; }
std::string Words(const int16_t* w, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(w[i]) + " ";
  return s;
}

// Where the two index-ordinal questions come in AskAll's answers.
constexpr size_t kFirstIIndex = 14;

class HandleQueries : public dbtest::DatabaseTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // A database of the description, open; its handle, or -1.
  int16_t CreateAndOpen(const descbuild::Description& d) {
    UseDescription(d);
    const std::string path = scratch.At("q.zv");
    int16_t h = -1;
    if (Create(path) != 0 || Open(path, &h) != 0) return -1;
    return h;
  }

  // Both forms of each question with argument `n`.
  std::vector<std::pair<Asked, Asked>> AskAll(int16_t h, int16_t n) {
    void* m = module.get();
    const int32_t v = static_cast<int32_t>(GetParam());
    std::vector<std::pair<Asked, Asked>> out;
    using NameRes = int16_t (*)(void*, int16_t, int32_t, int16_t, char*);
    using NameHandle = int16_t (*)(int16_t, int16_t, char*);
    const std::pair<NameRes, NameHandle> names[] = {
        {ZVQ_ResGetFileName, ZVQ_GetFileName},           {ZVQ_ResGetFileShortName, ZVQ_GetFileShortName},
        {ZVQ_ResGetVracName, ZVQ_GetVracName},           {ZVQ_ResGetVracShortName, ZVQ_GetVracShortName},
        {ZVQ_ResGetIndexName, ZVQ_GetIndexName},         {ZVQ_ResGetIndexShortName, ZVQ_GetIndexShortName},
        {ZVQ_ResGetFieldName, ZVQ_GetFieldName},         {ZVQ_ResGetFieldShortName, ZVQ_GetFieldShortName},
        {ZVQ_ResGetIFileName, ZVQ_GetIFileName},         {ZVQ_ResGetIFileShortName, ZVQ_GetIFileShortName},
        {ZVQ_ResGetIFieldName, ZVQ_GetIFieldName},       {ZVQ_ResGetIFieldShortName, ZVQ_GetIFieldShortName},
        {ZVQ_ResGetIVracName, ZVQ_GetIVracName},         {ZVQ_ResGetIVracShortName, ZVQ_GetIVracShortName},
        {ZVQ_ResGetIIndexName, ZVQ_GetIIndexName},       {ZVQ_ResGetIIndexShortName, ZVQ_GetIIndexShortName},
    };
    for (const auto& [res, handle] : names) {
      char a[256] = "", b[256] = "";
      const int16_t sa = res(m, kResource, v, n, a);
      const int16_t sb = handle(h, n, b);
      out.push_back({{sa, Text(a)}, {sb, Text(b)}});
    }
    using WordRes = int16_t (*)(void*, int16_t, int32_t, int16_t, int16_t*);
    using WordHandle = int16_t (*)(int16_t, int16_t, int16_t*);
    const std::tuple<WordRes, WordHandle, int> words[] = {
        {ZVQ_ResGetFileInd, ZVQ_GetFileInd, 1},     {ZVQ_ResGetVracInd, ZVQ_GetVracInd, 1},
        {ZVQ_ResGetIndexInd, ZVQ_GetIndexInd, 1},   {ZVQ_ResGetIFileType, ZVQ_GetIFileType, 1},
        {ZVQ_ResGetIVracType, ZVQ_GetIVracType, 1}, {ZVQ_ResGetFieldType, ZVQ_GetFieldType, 1},
        {ZVQ_ResGetType, ZVQ_GetType, 3},           {ZVQ_ResGetField, ZVQ_GetField, 4},
    };
    for (const auto& [res, handle, count] : words) {
      int16_t a[4] = {}, b[4] = {};
      const int16_t sa = res(m, kResource, v, n, a);
      const int16_t sb = handle(h, n, b);
      out.push_back({{sa, Words(a, count)}, {sb, Words(b, count)}});
    }
    return out;
  }
};

TEST_P(HandleQueries, AnswerAsTheirTwins) {
  const descbuild::Description d = Sample(GetParam());
  const int16_t h = CreateAndOpen(d);
  ASSERT_GE(h, 0);
  // Every number and ordinal the description uses, and some it does not.
  std::vector<int16_t> asked = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17};
  for (const auto& f : d.files) asked.push_back(static_cast<int16_t>(f.number));
  for (const auto& x : d.indexes) asked.push_back(static_cast<int16_t>(x.number));
  for (const auto& vr : d.vracs) asked.push_back(static_cast<int16_t>(vr.number));
  for (const auto& t : d.types)
    for (const auto& f : t.fields) asked.push_back(static_cast<int16_t>(f.number));
  int answered = 0;
  const auto index_count = static_cast<int16_t>(d.indexes.size());
  for (int16_t n : asked) {
    const auto answers = AskAll(h, n);
    for (size_t k = 0; k < answers.size(); ++k) {
      const auto& [res, handle] = answers[k];
      // The index ordinals are checked against the database first.
      if (k == kFirstIIndex || k == kFirstIIndex + 1) {
        if (n < 0 || n >= index_count) {
          EXPECT_EQ(handle, (Asked{-2374, ""})) << n;
          continue;
        }
      }
      EXPECT_EQ(handle, res) << k << " " << n << ": " << res.out << " / " << handle.out;
      answered += res.status == 0;
    }
  }
  EXPECT_GT(answered, 100);

  char name[256];
  ASSERT_EQ(ZVQ_GetBaseName(h, name), 0);
  EXPECT_STREQ(name, "Sample base");
  ASSERT_EQ(ZVQ_GetBaseShortName(h, name), 0);
  EXPECT_STREQ(name, "SAMPLE");
  ASSERT_EQ(ZVQ_GetFileName(h, d.files[1].number, name), 0);
  EXPECT_STREQ(name, "Orders");

  // Field values through the handle.
  std::vector<uint8_t> record(d.files[0].record_length, 0);
  const uint8_t code[4] = {9, 8, 7, 6};
  ASSERT_EQ(ZVQ_SetFieldVal(h, 1, record.data(), code), 0);
  uint8_t back[4] = {};
  ASSERT_EQ(ZVQ_GetFieldVal(h, 1, record.data(), back), 0);
  EXPECT_EQ(std::memcmp(back, code, 4), 0);
  EXPECT_EQ(ZVQ_GetFieldVal(h, 999, record.data(), back), 1);

  ASSERT_EQ(ZV_Ferme(h), 0);
  EXPECT_EQ(ZVQ_GetBaseName(h, name), -2013);
  EXPECT_EQ(ZVQ_GetFileName(h, d.files[0].number, name), -2013);
  EXPECT_EQ(ZVQ_SetFieldVal(h, 1, record.data(), code), -2013);
}

TEST_P(HandleQueries, IndexOrdinalsOutsideTheDatabaseAreRefused) {
  const descbuild::Description d = Sample(GetParam());
  const int16_t h = CreateAndOpen(d);
  ASSERT_GE(h, 0);
  char name[256];
  const auto count = static_cast<int16_t>(d.indexes.size());
  EXPECT_EQ(ZVQ_GetIIndexName(h, count, name), -2374);
  EXPECT_EQ(ZVQ_GetIIndexShortName(h, -1, name), -2374);
  EXPECT_EQ(ZVQ_GetIIndexName(h, count - 1, name), GetParam() >= 0x30003 ? 0 : 1);
  EXPECT_EQ(ZV_Ferme(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, HandleQueries, ::testing::ValuesIn(descbuild::kLibraryVersions));

using QueriesWithoutDescription = dbtest::DatabaseTest;

TEST_F(QueriesWithoutDescription, AreRefusedAsAreBadHandles) {
  UseDescription(Sample(0x60000));
  const std::string path = scratch.At("q.zv");
  ASSERT_EQ(Create(path), 0);
  int16_t h = -1;
  ASSERT_EQ(ZV_Ouvre(module.get(), path.c_str(), 0, ZorvikCore::kAppOpenExclusive, 0, &h), 0);
  char name[256];
  int16_t w[4];
  EXPECT_EQ(ZVQ_GetFileName(h, 100, name), -2000);
  EXPECT_EQ(ZVQ_GetBaseName(h, name), -2000);
  EXPECT_EQ(ZVQ_GetField(h, 0, w), -2000);
  EXPECT_EQ(ZVQ_GetIIndexName(h, 0, name), -2000);
  EXPECT_EQ(ZV_Ferme(h), 0);
  for (int16_t bad : {int16_t(-1), int16_t(0), int16_t(29), int16_t(30)}) {
    EXPECT_EQ(ZVQ_GetFileName(bad, 100, name), -2013) << bad;
    EXPECT_EQ(ZVQ_GetType(bad, 0, w), -2013) << bad;
  }
}

TEST(ZorvikLibrary, ExportsEveryDescriptionQuestion) {
  std::unique_ptr<void, int (*)(void*)> lib(dlopen(ZORVIK32_PATH, RTLD_NOW | RTLD_LOCAL), dlclose);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(std::size(zvqtest::kNames), 86u);
  for (const char* name : zvqtest::kNames) EXPECT_NE(dlsym(lib.get(), name), nullptr) << name;
}

}  // namespace
