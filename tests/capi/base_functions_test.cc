// ZV_Create, ZV_Ouvre and ZV_Ferme on real files: a created file against the
// independent test builder's, the checks that keep an existing file whole,
// the notifications of a creation, and the table of 30 handles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_keys.h"
#include "library_fixture.h"
#include "tests/descriptions/desc_builder.h"
#include "tests/descriptions/desc_fixture.h"
#include "tests/engine/test_builder.h"
#include "tests/scratch_dir.h"

namespace {

constexpr int16_t kResource = 7;
constexpr uint32_t kType = 0x44415441, kCreator = 0x5A565443;

// The engine test builder's description, given to the description builder.
descbuild::Description AsResource(const testdb::Description& t) {
  descbuild::Description d;
  d.version = t.version;
  d.creator = t.creator;
  d.file_type = t.file_type;
  d.description_byte = t.description_byte;
  d.description_version = t.description_version;
  for (const testdb::File& f : t.files) {
    descbuild::File file{f.record_length, {}, 0, 0};
    for (const testdb::LongField& l : f.long_fields) file.long_fields.push_back({l.max_length, l.offset});
    d.files.push_back(file);
  }
  for (const testdb::Index& x : t.indexes) {
    descbuild::Index index{"I", x.file, x.flags, {}, 0};
    for (const testdb::Segment& s : x.segments) index.segments.push_back({s.offset, s.length, s.type});
    d.indexes.push_back(index);
  }
  d.size_classes = t.size_classes;
  d.vracs.assign(t.version >= 0x30001 ? t.vrac_count : 7, descbuild::Vrac{});
  d.aux.clear();
  for (const auto& per_file : t.aux)
    for (const testdb::AuxField& a : per_file) d.aux.push_back({a.length, static_cast<int16_t>(a.type), a.name});
  return d;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The scratch folder inside the library fixture; the other tests of this
// program get their temporary folder back.
struct Scratch : zvtest::ScratchDir {
  void SetUp() override {
    const char* t = std::getenv("TMPDIR");
    had_tmpdir = t != nullptr;
    if (t) tmpdir = t;
    ScratchDir::SetUp();
  }
  void TearDown() override {
    ScratchDir::TearDown();
    if (had_tmpdir)
      setenv("TMPDIR", tmpdir.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  bool had_tmpdir = false;
  std::string tmpdir;
  using ScratchDir::At;
  using ScratchDir::Work;
  void TestBody() override {}
};

struct Notice {
  int16_t handle, phase, a, b;
  int32_t c;
};
std::vector<Notice> notices;
int cancel_at_step = 0;  // 0: never

int16_t Record(int16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t, int32_t) {
  notices.push_back({handle, phase, a, b, c});
  if (phase != 2) return 0;
  int steps = 0;
  for (const Notice& n : notices) steps += n.phase == 2 ? 1 : 0;
  return steps == cancel_at_step ? 1 : 0;
}

class BaseFunctionsTest : public testlib::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    scratch.SetUp();
    notices.clear();
    cancel_at_step = 0;
    ASSERT_EQ(ZV_Init(Record, 1, 150, "lib", 0x30001), 0);
  }
  void TearDown() override {
    ZV_End();
    module.reset();
    scratch.TearDown();
    LibraryTest::TearDown();
  }

  void UseDescription(const testdb::Description& d) {
    module = desctest::WriteModule(scratch.At("desc.res"), descbuild::Build(AsResource(d)), kResource);
  }
  int16_t Create(const std::string& path, uint32_t size = 102400, int16_t mode = 6) {
    return ZV_Create(module.get(), path.c_str(), 0, mode, kType, kCreator, size, kResource);
  }
  int16_t Open(const std::string& path, int16_t* handle, int16_t mode = 7) {
    return ZV_Ouvre(module.get(), path.c_str(), 0, mode, kResource, handle);
  }
  // Entries of the working folder, to see that nothing is left behind.
  size_t FolderEntries() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(scratch.Work())) n += e.path().filename() != "desc.res";
    return n;
  }

  Scratch scratch;
  std::unique_ptr<platform::ResourceModule> module;
};

class CreatedFileTest : public BaseFunctionsTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CreatedFileTest, MatchesTheTestBuilderExceptTheGuid) {
  testdb::Description d = testdb::SampleDescription(GetParam());
  d.min_size = 102400;
  UseDescription(d);
  const std::string path = scratch.At("new.zv");
  ASSERT_EQ(Create(path), 0);

  testdb::Database expected(d);
  std::vector<uint8_t> want = expected.bytes();
  const testdb::Layout& l = expected.layout();
  // A new file's auxiliary-field tables are empty; the builder fills them
  // for the engine's tests.
  if (l.aux_def_size) std::fill(want.begin() + l.aux_index, want.begin() + l.state, 0);
  std::vector<uint8_t> got = ReadAll(path);
  ASSERT_EQ(got.size(), want.size());
  if (GetParam() >= 0x60000) {
    const auto guid = got.begin() + l.state + 24;
    EXPECT_NE(std::vector<uint8_t>(guid, guid + 16), std::vector<uint8_t>(16, 0));
    std::fill(guid, guid + 16, 0);
    std::fill(want.begin() + l.state + 24, want.begin() + l.state + 40, 0);
  }
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "first difference at byte " << i;

  // And the engine opens it.
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, CreatedFileTest, ::testing::ValuesIn(descbuild::kLibraryVersions));

TEST_F(BaseFunctionsTest, SizesRoundUpAndOutOfRangeSizesCreateNothing) {
  UseDescription(testdb::SampleDescription(0x30004));
  const struct {
    uint32_t size;
    int16_t status;
    uint32_t file_size;
  } cases[] = {
      {102400, 0, 102912}, {102401, 0, 102912}, {102399, 0, 102400},
      {9999, -2002, 0},    {10100, -2002, 0},   {0xFFFFFE00u, -2002, 0}, {0xFFFFFFFFu, -2002, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = scratch.At("sized.zv");
    std::filesystem::remove(path);
    ASSERT_EQ(Create(path, c.size), c.status);
    if (c.status == 0)
      EXPECT_EQ(std::filesystem::file_size(path), c.file_size);
    else
      EXPECT_EQ(FolderEntries(), 0u);
  }
}

TEST_F(BaseFunctionsTest, NotifiesBeginStepsAndEndUnderHandleZero) {
  UseDescription(testdb::SampleDescription(0x60000));
  int16_t other = -1;
  ASSERT_EQ(Create(scratch.At("first.zv")), 0);
  ASSERT_EQ(Open(scratch.At("first.zv"), &other), 0);
  notices.clear();
  ASSERT_EQ(Create(scratch.At("second.zv"), 40000), 0);
  ASSERT_GE(notices.size(), 3u);
  EXPECT_EQ(notices.front().phase, 1);
  EXPECT_EQ(notices.back().phase, 3);
  testdb::Description d = testdb::SampleDescription(0x60000);
  d.min_size = 40000;
  const testdb::Database expected(d);
  const testdb::Layout& l = expected.layout();
  const size_t steps = (l.file_size - l.index_area - l.data_start) / 512 + d.indexes.size();
  EXPECT_EQ(notices.size(), steps + 2);
  for (const Notice& n : notices) {
    EXPECT_EQ(n.handle, 0);
    EXPECT_EQ(n.a, 0);
    EXPECT_EQ(n.b, 100);
    EXPECT_EQ(n.c, -1);
  }
  EXPECT_EQ(ZV_Ferme(other), 0);
}

TEST_F(BaseFunctionsTest, RefusedModesSendNothing) {
  UseDescription(testdb::SampleDescription(0x60000));
  for (int16_t mode : {3, 4, 5, 9}) EXPECT_EQ(Create(scratch.At("m.zv"), 102400, mode), -2720) << mode;
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(FolderEntries(), 0u);
}

TEST_F(BaseFunctionsTest, CreationModeIsRecordedInTheStateBlock) {
  UseDescription(testdb::SampleDescription(0x40000));
  const testdb::Database expected(testdb::SampleDescription(0x40000));
  const testdb::Layout& l = expected.layout();
  for (auto [given, stored] : {std::pair<int16_t, uint16_t>{6, 0}, {7, 1}, {8, 8}}) {
    const std::string path = scratch.At("mode" + std::to_string(given) + ".zv");
    ASSERT_EQ(Create(path, 102400, given), 0);
    EXPECT_EQ(testdb::Get16(ReadAll(path), l.state + 16), stored) << given;
  }
}

TEST_F(BaseFunctionsTest, ExistingFileIsNeverDamaged) {
  UseDescription(testdb::SampleDescription(0x60000));
  const std::string path = scratch.At("kept.zv");
  ASSERT_EQ(Create(path), 0);
  const std::vector<uint8_t> before = ReadAll(path);

  // Held open by a handle.
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  EXPECT_EQ(Create(path, 200000), -3032);
  ASSERT_EQ(ZV_Ferme(handle), 0);
  EXPECT_EQ(ReadAll(path), before);

  // Cancelled at the fifth step.
  notices.clear();
  cancel_at_step = 5;
  EXPECT_EQ(Create(path, 200000), -2602);
  EXPECT_EQ(notices.back().phase, 3);
  EXPECT_EQ(ReadAll(path), before);
  cancel_at_step = 0;

  // A description that is missing.
  EXPECT_EQ(ZV_Create(module.get(), path.c_str(), 0, 6, kType, kCreator, 200000, kResource + 1), -2000);
  EXPECT_EQ(ReadAll(path), before);

  // Read-only.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  if (access(path.c_str(), W_OK) != 0) {  // not when the tests run with every right
    EXPECT_EQ(Create(path, 200000), -3005);
    EXPECT_EQ(ReadAll(path), before);
  }
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);

  EXPECT_EQ(FolderEntries(), 1u);
  // A free target is replaced by the whole new file.
  ASSERT_EQ(Create(path, 200000), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 200192u);
}

TEST_F(BaseFunctionsTest, ThirtyHandlesThenRefusalAndReuse) {
  UseDescription(testdb::SampleDescription(0x30004));
  std::vector<std::string> paths;
  for (int i = 0; i < 32; ++i) {
    paths.push_back(scratch.At("b" + std::to_string(i) + ".zv"));
    ASSERT_EQ(Create(paths.back(), 20000), 0);
  }
  for (int16_t i = 0; i < 30; ++i) {
    int16_t handle = -1;
    ASSERT_EQ(Open(paths[i], &handle), 0);
    EXPECT_EQ(handle, i);
  }
  int16_t handle = 99;
  EXPECT_EQ(Open(paths[30], &handle), -2418);
  EXPECT_EQ(handle, 99);
  int16_t count = 0;
  ZV_GetNbOpenBase(&count);
  EXPECT_EQ(count, 30);

  ASSERT_EQ(ZV_Ferme(4), 0);
  EXPECT_EQ(ZV_Ferme(4), -2013);
  // A failed open frees its entry again.
  EXPECT_NE(Open(scratch.At("missing.zv"), &handle), 0);
  EXPECT_EQ(handle, 99);
  EXPECT_NE(Open(paths[0], &handle), 0);  // already open under handle 0
  ASSERT_EQ(Open(paths[30], &handle), 0);
  EXPECT_EQ(handle, 4);
  EXPECT_EQ(Open(paths[31], &handle), -2418);
}

TEST_F(BaseFunctionsTest, OpenResolvesARelativePathAndRefusesModesThreeAndFour) {
  UseDescription(testdb::SampleDescription(0x50000));
  ASSERT_EQ(Create("rel.zv"), 0);  // the current folder is the working folder
  EXPECT_TRUE(std::filesystem::exists(scratch.At("rel.zv")));
  int16_t handle = -1;
  for (int16_t mode : {3, 4}) EXPECT_EQ(Open("rel.zv", &handle, mode), -2720);
  ASSERT_EQ(Open("rel.zv", &handle, 6), 0);
  EXPECT_STREQ(GetBaseObject(handle).GetBasePath().path, scratch.At("rel.zv").c_str());
  EXPECT_EQ(ZV_Ferme(handle), 0);
  EXPECT_EQ(ZV_Ferme(-1), -2013);
  EXPECT_EQ(ZV_Ferme(30), -2013);
}

}  // namespace

namespace {

// Keys of the sample's index 1: a 10-byte string of type 16 (descending),
// then a signed 16-bit number, in stored form.
std::vector<uint8_t> Key(const std::string& text, int16_t number) {
  std::vector<uint8_t> key(12, 0);
  key[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), key.begin() + 1);
  key[10] = static_cast<uint8_t>(static_cast<uint16_t>(number) >> 8);
  key[11] = static_cast<uint8_t>(number);
  return key;
}

TEST_F(BaseFunctionsTest, CmpIndexComparesInTheEnginesOrder) {
  UseDescription(testdb::SampleDescription(0x60000));
  ASSERT_EQ(Create(scratch.At("keys.zv")), 0);
  int16_t handle = -1;
  ASSERT_EQ(Open(scratch.At("keys.zv"), &handle), 0);
  const struct {
    std::vector<uint8_t> a, b;
    int sign;
  } cases[] = {
      {Key("AB", 1), Key("AB", 1), 0},
      {Key("AB", 1), Key("ABC", 1), 1},   // descending string
      {Key("AB", -1), Key("AB", 1), -1},  // signed number decides next
      {Key("B", 5), Key("A", -5), -1},    // the first segment decides
  };
  for (const auto& c : cases) {
    int16_t result = 99;
    ASSERT_EQ(ZV_CmpIndex(handle, 1, c.a.data(), c.b.data(), &result), 0);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
  int16_t result = 0;
  EXPECT_EQ(ZV_CmpIndex(handle, 3, Key("", 0).data(), Key("", 0).data(), &result), -2374);
  EXPECT_EQ(ZV_CmpIndex(handle + 1, 1, Key("", 0).data(), Key("", 0).data(), &result), -2013);
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

}  // namespace
