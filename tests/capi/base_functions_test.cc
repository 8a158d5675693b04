// ZV_Create, ZV_Ouvre and ZV_Ferme on real files: a created file against the
// independent test builder's, the checks that keep an existing file whole,
// the notifications of a creation, and the table of 30 handles; then key
// comparison and key building on such a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capi/library_engine.h"
#include "capi/notify.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_keys.h"
#include "capi/zv_versions.h"
#include "engine/key_compare.h"
#include "engine/wal_place.h"
#include "foundation/state_layout.h"
#include "database_fixture.h"
#include "library_fixture.h"
#include "tests/descriptions/desc_fixture.h"
#include "tests/scratch_dir.h"
#include "tools/builders/database_builder.h"
#include "tools/builders/description_builder.h"

namespace {

using namespace dbtest;

struct Notice {
  int16_t handle, phase, a, b;
  int32_t c;
};
// The callback is a plain function with no object to keep state in, so its log and the step to
// cancel at are globals.
std::vector<Notice> notices;
int cancel_at_step = 0;  // 0: never

// Logs the notice, and for a step (phase 2) counts the steps in the log, this one included. With
// cancel_at_step 5 the fifth step answers 1, which cancels; with 0 nothing does, since the count
// is at least 1 by then. The log must be cleared before a creation that is to be cancelled, or
// older steps count too.
int16_t Record(int16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t, int32_t) {
  notices.push_back({handle, phase, a, b, c});
  if (phase != 2) return 0;
  int steps = 0;
  for (const Notice& n : notices) steps += n.phase == 2 ? 1 : 0;
  return steps == cancel_at_step ? 1 : 0;
}

class BaseFunctionsTest : public DatabaseTest {
 protected:
  // The globals outlive a test, so a log or a cancel step left by the one before is dropped first.
  void SetUp() override {
    notices.clear();
    cancel_at_step = 0;
    notify = Record;
    DatabaseTest::SetUp();
  }
};

class CreatedFileTest : public BaseFunctionsTest, public ::testing::WithParamInterface<uint32_t> {};

// Compares a created file byte for byte with one made by separate code, once for each library
// version. What legitimately differs is set to zero beforehand: the builder's sample auxiliary
// fields and the GUID.
TEST_P(CreatedFileTest, MatchesTheTestBuilderExceptTheGuid) {
  testdb::Description d = testdb::SampleDescription(GetParam());
  // The builder has to reach the size that Create uses by default, or the size comparison below
  // fails before any byte is looked at.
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
  // From 0x60000 on the state block holds a GUID that differs from file to file. It is checked to
  // be other than all zeros and then blanked on both sides, so the comparison can cover the rest.
  if (GetParam() >= 0x60000) {
    namespace S = ZorvikCore::StateLayout;
    const auto guid = got.begin() + l.state + S::kGuid;
    EXPECT_NE(std::vector<uint8_t>(guid, guid + S::kGuidSize), std::vector<uint8_t>(S::kGuidSize, 0));
    std::fill(guid, guid + S::kGuidSize, 0);
    std::fill(want.begin() + l.state + S::kGuid, want.begin() + l.state + S::kGuid + S::kGuidSize, 0);
  }
  // Stops at the first difference, since one shifted field would otherwise report thousands of
  // bytes.
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "first difference at byte " << i;

  // And the engine opens it.
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, CreatedFileTest, ::testing::ValuesIn(descbuild::kLibraryVersions));

// The size goes up to the next multiple of 512, and one that is already a multiple gets a whole
// block more: 102399 becomes 102400, but 102400 becomes 102912. The two largest sizes would round
// to 2^32, which 32 bits cannot hold, and are refused with the too small ones.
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
    // The cases share one path, and a file left by the case before would spoil the check that a
    // refused size leaves the folder empty.
    std::filesystem::remove(path);
    ASSERT_EQ(Create(path, c.size), c.status);
    if (c.status == 0)
      EXPECT_EQ(std::filesystem::file_size(path), c.file_size);
    else
      EXPECT_EQ(FolderEntries(), 0u);
  }
}

// A long field must fit its record with its stored size (its length, a
// length byte or two, rounded up to even): a description whose long field
// runs past the record makes no file (-2001, as a description the library
// cannot use); one that just fits makes a file that opens.
TEST_F(BaseFunctionsTest, ALongFieldPastItsRecordCreatesNothing) {
  // The record is 308 bytes long. A maximum of 298 takes 2 length bytes, so 8 + 300 = 308 just
  // fits; 254 takes one and is rounded up to 256, so 52 + 256 = 308 fits too. With 301 the stored
  // size is 303, rounded to 304, and 6 + 304 = 310 runs past.
  const struct {
    uint16_t max_length, offset;
    int16_t status;
  } cases[] = {
      {298, 8, 0}, {300, 6, 0}, {254, 52, 0}, {300, 8, -2001}, {301, 6, -2001}, {255, 53, -2001}, {4000, 8, -2001},
  };
  for (const uint32_t version : {0x30004u, 0x60000u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << version << std::dec << ": " << c.max_length << " at "
                                      << c.offset);
      descbuild::Description d = descbuild::SampleDescription(version);
      // The offsets in the table above are worked out for this length, so a changed sample must
      // stop the test here.
      ASSERT_EQ(d.files[1].record_length, 308);
      d.files[1].long_fields = {{c.max_length, c.offset}};
      UseDescription(d);
      const std::string path = scratch.At("long.zv");
      ASSERT_EQ(Create(path), c.status);
      if (c.status != 0) {
        EXPECT_EQ(FolderEntries(), 0u);
        continue;
      }
      int16_t handle = -1;
      ASSERT_EQ(Open(path, &handle), 0);
      EXPECT_EQ(ZV_Ferme(handle), 0);
      // The next refused case expects an empty folder.
      std::filesystem::remove(path);
    }
  }
}

// A database is open while the second one is created, and the notices of the creation must still
// carry handle 0. They run from phase 1 through the steps to phase 3.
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
  // One step for each 512-byte block between the start of the data and the index area, and one for
  // each index. The begin and end notices make the 2 added below.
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

// A refused mode is found before the begin notice, so the callback never hears of a creation that
// does not start.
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
  // Shared and exclusive are stored under other constants than the application passes, while the
  // reset-users mode is stored as given.
  for (auto [given, stored] : {std::pair<int16_t, uint16_t>{ZorvikCore::kAppOpenShared, ZorvikCore::kOpenShared},
                                 {ZorvikCore::kAppOpenExclusive, ZorvikCore::kOpenExclusive},
                                 {ZorvikCore::kAppOpenResetUsers, ZorvikCore::kAppOpenResetUsers}}) {
    const std::string path = scratch.At("mode" + std::to_string(given) + ".zv");
    ASSERT_EQ(Create(path, 102400, given), 0);
    EXPECT_EQ(testdb::Get16(ReadAll(path), l.state + ZorvikCore::StateLayout::kOpenMode), stored) << given;
  }
}

// Runs one refused creation after another over the same file and compares all its bytes after
// each. The last creation succeeds, which shows that none of the refusals left the path blocked.
TEST_F(BaseFunctionsTest, ExistingFileIsNeverDamaged) {
  UseDescription(testdb::SampleDescription(0x60000));
  const std::string path = scratch.At("kept.zv");
  ASSERT_EQ(Create(path), 0);
  const std::vector<uint8_t> before = ReadAll(path);

  // Held open by a handle.
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  // The size asked for differs from the existing one, so a creation that got through would change
  // the file's length as well as its bytes.
  EXPECT_EQ(Create(path, 200000), -3032);
  ASSERT_EQ(ZV_Ferme(handle), 0);
  EXPECT_EQ(ReadAll(path), before);

  // Cancelled at the fifth step.
  notices.clear();
  // The log was cleared just above because the callback counts all the steps in it, those of the
  // first creation included. A cancelled creation still sends its end notice.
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
  // A user with every right can write despite the mode 0444, and the refusal expected here would
  // not come.
  if (access(path.c_str(), W_OK) != 0) {  // not when the tests run with every right
    EXPECT_EQ(Create(path, 200000), -3005);
    EXPECT_EQ(ReadAll(path), before);
  }
  // Made writable again for the replacement at the end of the test.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);

  // The file itself is the single entry: the failed creations left no partial or temporary file
  // beside it.
  EXPECT_EQ(FolderEntries(), 1u);
  // A free target is replaced by the whole new file.
  ASSERT_EQ(Create(path, 200000), 0);
  // 200000 is 320 bytes past a multiple of 512, so 192 more are added.
  EXPECT_EQ(std::filesystem::file_size(path), 200192u);
}

// A log that an earlier file of the name left (a crash, then the file
// deleted) is never replayed into the new one.
TEST_F(BaseFunctionsTest, ACreationRemovesALogThatAnEarlierFileLeft) {
  UseDescription(testdb::SampleDescription(0x60000));
  const std::string path = scratch.At("again.zv");
  const std::string log = ZorvikCore::FileWalPlace::LogPath(path);
  ASSERT_EQ(Create(path), 0);
  // The log of an open file, and bytes after it, as a crash leaves them.
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  ASSERT_TRUE(std::filesystem::exists(log));
  // Copied while the database is open, to keep the log as a crash would leave it. It goes back
  // under the log's name after the close and the removal of the database.
  std::filesystem::copy_file(log, log + ".kept");
  ASSERT_EQ(ZV_Ferme(handle), 0);
  std::filesystem::remove(path);
  std::filesystem::rename(log + ".kept", log);
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << std::string(600, '\x5A');
  }
  ASSERT_EQ(Create(path), 0);
  // Checked before the next open, because an open database has a log of its own at this path.
  EXPECT_FALSE(std::filesystem::exists(log));
  ASSERT_EQ(Open(path, &handle), 0);
  ASSERT_EQ(ZV_Ferme(handle), 0);
}

TEST_F(BaseFunctionsTest, ThirtyHandlesThenRefusalAndReuse) {
  UseDescription(testdb::SampleDescription(0x30004));
  std::vector<std::string> paths;
  // Two files more than there are handles: one to be refused and later take the freed handle, one
  // to show that the table is full again.
  for (int i = 0; i < 32; ++i) {
    paths.push_back(scratch.At("b" + std::to_string(i) + ".zv"));
    ASSERT_EQ(Create(paths.back(), 20000), 0);
  }
  for (int16_t i = 0; i < 30; ++i) {
    int16_t handle = -1;
    ASSERT_EQ(Open(paths[i], &handle), 0);
    EXPECT_EQ(handle, i);
  }
  // The value 99 is no valid handle, so finding it unchanged shows that a refused open leaves the
  // caller's variable alone.
  int16_t handle = 99;
  EXPECT_EQ(Open(paths[30], &handle), -2418);
  EXPECT_EQ(handle, 99);
  int16_t count = 0;
  ZV_GetNbOpenBase(&count);
  EXPECT_EQ(count, 30);

  ASSERT_EQ(ZV_Ferme(4), 0);
  // A handle closed once counts as not open.
  EXPECT_EQ(ZV_Ferme(4), -2013);
  // A failed open frees its entry again.
  EXPECT_NE(Open(scratch.At("missing.zv"), &handle), 0);
  EXPECT_EQ(handle, 99);
  // This open and the one before fail while entry 4 is the single free one. Had either kept it,
  // the next open would be refused with -2418.
  EXPECT_NE(Open(paths[0], &handle), 0);  // already open under handle 0
  ASSERT_EQ(Open(paths[30], &handle), 0);
  // The freed entry is given out again, and that fills the table.
  EXPECT_EQ(handle, 4);
  EXPECT_EQ(Open(paths[31], &handle), -2418);
}

// A module handle is read through its address: one closed, or one that was
// never a module, is refused before anything reads it, and an open or a
// creation leaves nothing behind.
TEST_F(BaseFunctionsTest, AClosedOrMadeUpModuleIsRefused) {
  UseDescription(testdb::SampleDescription(0x30004));
  const std::string path = scratch.At("base.zv");
  ASSERT_EQ(Create(path, 20000), 0);
  char not_a_module[64] = {};
  const descbuild::Resources resources = descbuild::Build(AsResource(testdb::SampleDescription(0x30004)));
  std::unique_ptr<platform::ResourceModule> other = descbuild::WriteModule(scratch.At("other.res"), resources, kResource);
  // The module was written with valid resources, so the refusal below comes from its being closed
  // and not from its contents. The address is kept just to be passed on as a value.
  void* closed = other.get();
  other.reset();
  for (void* module : {static_cast<void*>(not_a_module), closed}) {
    int16_t handle = 99;
    EXPECT_EQ(ZV_Ouvre(module, path.c_str(), 0, ZorvikCore::kAppOpenExclusive, kResource, &handle), -3006);
    EXPECT_EQ(handle, 99);
    int16_t count = -1;
    // A count of 0 shows that the refused open took no entry in the table of handles.
    ZV_GetNbOpenBase(&count);
    EXPECT_EQ(count, 0);
    const std::string made = scratch.At("made.zv");
    EXPECT_EQ(ZV_Create(module, made.c_str(), 0, ZorvikCore::kAppOpenShared, kType, kCreator, 20000, kResource), -3006);
    EXPECT_FALSE(std::filesystem::exists(made));
    // Starts at 1, so the 0 below shows that the version is written even when the module is
    // refused.
    int32_t version = 1;
    EXPECT_EQ(ZV_GetBaseResVers(module, kResource, &version), -3006);
    EXPECT_EQ(version, 0);
  }
  // The module the database was made with still opens it.
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

// A callback told of the closing that closes the same database itself is
// refused with -2500: the database is not freed under the call that closes
// it, which then closes it once.
int16_t closing_status = 0;
int closings = 0;
int16_t CloseWhenClosing(int16_t handle, int16_t phase, int16_t, int16_t, int32_t, int16_t, int32_t) {
  if (phase == kPhaseClosing) {
    // Counted before the inner close, so a second closing notice sent by that close would show as
    // 2.
    ++closings;
    closing_status = ZV_Ferme(handle);
  }
  return 0;
}

TEST_F(DatabaseTest, AClosingCallbackCannotCloseTheDatabaseUnderTheClose) {
  // The fixture has already started the library with its own callback, so it is ended and started
  // again with this one.
  ZV_End();
  ASSERT_EQ(ZV_Init(CloseWhenClosing, 1, 150, "lib", 0x30001), 0);
  UseDescription(testdb::SampleDescription(0x60000));
  const std::string path = scratch.At("closing.zv");
  ASSERT_EQ(Create(path), 0);
  int16_t handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  closings = 0;
  closing_status = 0;
  EXPECT_EQ(ZV_Ferme(handle), 0);
  // The refused inner close sends no closing notice of its own, so the callback is not entered
  // again.
  EXPECT_EQ(closings, 1);
  EXPECT_EQ(closing_status, -2500);
  int16_t count = -1;
  ZV_GetNbOpenBase(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ZV_Ferme(handle), -2013) << "closed once, by the outer call";
  // The file was closed whole: it opens again.
  ASSERT_EQ(Open(path, &handle), 0);
  EXPECT_EQ(ZV_Ferme(handle), 0);
  // The close on the line above went through the callback as well and was refused inside in the
  // same way.
  EXPECT_EQ(closing_status, -2500);
}

// A database created and opened by a bare name lies in the current folder, and the engine holds
// its full path. The refused modes come first and must not keep the later open of the same file
// from working.
TEST_F(BaseFunctionsTest, OpenResolvesARelativePathAndRefusesModesThreeAndFour) {
  UseDescription(testdb::SampleDescription(0x50000));
  ASSERT_EQ(Create("rel.zv"), 0);  // the current folder is the working folder
  EXPECT_TRUE(std::filesystem::exists(scratch.At("rel.zv")));
  int16_t handle = -1;
  for (int16_t mode : {3, 4}) EXPECT_EQ(Open("rel.zv", &handle, mode), -2720);
  ASSERT_EQ(Open("rel.zv", &handle, ZorvikCore::kAppOpenShared), 0);
  EXPECT_STREQ(GetBaseObject(handle).GetBasePath().path, scratch.At("rel.zv").c_str());
  EXPECT_EQ(ZV_Ferme(handle), 0);
  EXPECT_EQ(ZV_Ferme(-1), -2013);
  // Handles run from 0 to 29, so -1 and 30 are the nearest numbers outside the table.
  EXPECT_EQ(ZV_Ferme(30), -2013);
}

}  // namespace

namespace {

// Keys of the sample's index 1: a 10-byte string of type 16 (descending),
// then a signed 16-bit number, in stored form.
std::vector<uint8_t> Key(const std::string& text, int16_t number) {
  // Byte 0 holds the text's length, bytes 1 to 9 the text padded with zeros, and bytes 10 and 11
  // the number, high byte first. Key("AB", -1) gives 2, 'A', 'B', seven zeros, 0xFF, 0xFF. The
  // text must not exceed 9 letters, or it runs into the number.
  std::vector<uint8_t> key(12, 0);
  key[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), key.begin() + 1);
  // Going through uint16_t first keeps a negative number from being shifted with its sign: -32768
  // gives 0x80 and then 0x00.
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
    // Reduces the result to -1, 0 or 1, because a comparison promises a sign and not a size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
  int16_t result = 0;
  // The sample's indexes are 0 to 2, so 3 is refused; the next line uses a handle that is not
  // open.
  EXPECT_EQ(ZV_CmpIndex(handle, 3, Key("", 0).data(), Key("", 0).data(), &result), -2374);
  EXPECT_EQ(ZV_CmpIndex(handle + 1, 1, Key("", 0).data(), Key("", 0).data(), &result), -2013);
  EXPECT_EQ(ZV_Ferme(handle), 0);
}


// Opens a new database of the sample description for each test. Index 0 has a 4-byte key and index
// 1 the 12-byte key that Key() spells out.
class KeyBuildingTest : public BaseFunctionsTest {
 protected:
  void SetUp() override {
    BaseFunctionsTest::SetUp();
    UseDescription(testdb::SampleDescription(0x60000));
    ASSERT_EQ(Create(scratch.At("keys.zv")), 0);
    ASSERT_EQ(Open(scratch.At("keys.zv"), &handle), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ZV_Ferme(handle), 0);
    BaseFunctionsTest::TearDown();
  }
  std::vector<uint8_t> KeyOf(int16_t index, const std::vector<uint8_t>& record, size_t length = 12) {
    // Bytes that the call leaves alone stay 0xCC, which shows where a key ends. `length` must be
    // at least that of the index's key.
    std::vector<uint8_t> key(length, 0xCC);
    EXPECT_EQ(ZV_GetIndex(handle, index, key.data(), record.data()), 0);
    return key;
  }
  int16_t handle = -1;
};

// The conversion code sees the database through this host. The test checks its answers against the
// open file and the status it raises for a wrong file or index number.
TEST_F(KeyBuildingTest, TheAdapterAnswersFromTheEngineObject) {
  LibraryConversionHost& host = AsLibraryEngine(GetBaseObject(handle)).Conversions();
  const ZorvikDesc::ConversionSettings settings = host.GetConversionSettings();
  EXPECT_EQ(settings.platform_code, static_cast<int16_t>(GetBaseObject(handle).GetPlatform()));
  EXPECT_EQ(settings.interface_kind, 2);
  // Changed and put back, so that the rest of the test runs with the kind it started with.
  host.SetInterfaceKind(4);
  EXPECT_EQ(host.GetConversionSettings().interface_kind, 4);
  host.SetInterfaceKind(2);
  EXPECT_EQ(host.GetDescriptionSource().id, kResource);
  EXPECT_EQ(host.GetDescriptionSource().module, static_cast<ZorvikDesc::DescModule>(module.get()));
  EXPECT_EQ(host.GetFileVersion(), 0x60000u);
  EXPECT_EQ(host.GetRecordLen(0), 40);
  EXPECT_EQ(host.GetRecordLen(1), 100);
  EXPECT_EQ(host.GetFileIndexes(0), (std::vector<int16_t>{0, 1}));
  EXPECT_EQ(host.GetFileIndexes(1), (std::vector<int16_t>{2}));
  EXPECT_EQ(host.GetIndexDesc(1).segments[1].offset, 14);
  EXPECT_TRUE(host.GetAuxFields(1).empty());  // a new file's tables are empty
  EXPECT_TRUE(host.GetTempIndexes().empty());
  const struct {
    std::function<void()> ask;
    int16_t status;
  } bad[] = {
      {[&] { host.GetRecordLen(2); }, -2426},     {[&] { host.GetRecordLen(-3); }, -2426},
      {[&] { host.GetFileIndexes(7); }, -2426},   {[&] { host.GetIndexDesc(3); }, -2374},
      {[&] { host.GetIndexDesc(-2); }, -2374},    {[&] { host.GetAuxFields(9); }, -2426},
  };
  // StatusOf runs the call and gives the status it failed with, which can then be compared like a
  // returned one.
  for (size_t i = 0; i < std::size(bad); ++i) EXPECT_EQ(desctest::StatusOf(bad[i].ask), bad[i].status) << i;
  // File -1 answers with an empty list here, while file 9 in the table above is refused.
  EXPECT_TRUE(host.GetAuxFields(-1).empty());

  // Temporary indexes in slot order, whatever their numbers.
  ZorvikCore::DEFSSINDEX segment{};
  segment.offset = 14, segment.length = 2, segment.type = 1;
  int16_t first = 0, second = 0;
  // The third argument is the index of the last segment: 0 for the one segment here, and 1 where
  // two are passed further down.
  GetBaseObject(handle).CreateTempIndex(0, false, 0, &segment, &first);
  GetBaseObject(handle).CreateTempIndex(0, false, 0, &segment, &second);
  EXPECT_EQ(host.GetTempIndexes(), (std::vector<int16_t>{first, second}));
  EXPECT_EQ(host.GetIndexDesc(second).file, 0);
  GetBaseObject(handle).DeleteTempIndex(first);
  GetBaseObject(handle).DeleteTempIndex(second);
}

TEST_F(KeyBuildingTest, GetIndexBuildsTheStoredKeyAndLeavesTheRecord) {
  const std::vector<uint8_t> record = HostRecord("AB", -1, 0x01020304);
  const std::vector<uint8_t> before = record;
  // The text keeps its length byte and is padded to 10 bytes, and -1 becomes 0xFF 0xFF. Index 0
  // turns the host's 0x01020304 into the bytes 1, 2, 3, 4.
  EXPECT_EQ(KeyOf(1, record), (std::vector<uint8_t>{2, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(KeyOf(0, record, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(record, before);
  // A key writes its own length and not a byte more.
  std::vector<uint8_t> key = KeyOf(0, record, 6);
  // The key of index 0 ends after 4 bytes, so the two bytes behind it in the 6-byte buffer keep
  // their fill.
  EXPECT_EQ(key[4], 0xCC);
  EXPECT_EQ(key[5], 0xCC);
  // A string that fills its field keeps the segment's room for its length.
  EXPECT_EQ(KeyOf(1, HostRecord("ABCDEFGHI", 7)),
            (std::vector<uint8_t>{9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0, 7}));
}

// Writes a key into a record and builds the key again from it. The cases cover an empty text, a
// text that fills its field, and the lowest 16-bit number.
TEST_F(KeyBuildingTest, SetIndexThenGetIndexGivesTheKeyBack) {
  const std::vector<uint8_t> keys[] = {Key("", 0), Key("AB", -1), Key("XYZ", 300), Key("ABCDEFGHI", -32768)};
  for (const std::vector<uint8_t>& key : keys) {
    // The old text and number differ from those of each key, so a part that was not overwritten
    // shows. The 77 belongs to no segment of index 1 and must survive.
    std::vector<uint8_t> record = HostRecord("old", 5, 77);
    ASSERT_EQ(ZV_SetIndex(handle, 1, key.data(), record.data()), 0);
    EXPECT_EQ(KeyOf(1, record), key);
    // The record is in the application's form, and fields of no segment stay.
    const std::string text(reinterpret_cast<const char*>(key.data()) + 1, key[0]);
    // Reads the number back from its two bytes: 300 is stored as 1 and 44, and 1 * 256 + 44 is
    // 300.
    const int16_t number = static_cast<int16_t>((key[10] << 8) | key[11]);
    EXPECT_EQ(record, HostRecord(text, number, 77)) << text;
  }
}

// Keys built from records must sort alike through ZV_CmpIndex and through the engine's own
// CompareKeys. The last case differs in a field that index 1 does not use, and so compares equal.
TEST_F(KeyBuildingTest, BuiltKeysCompareAsTheEngineComparesThem) {
  const ZorvikCore::INDEXDESC desc = *GetBaseObject(handle).GetIndexDesc(1);
  const ZorvikCore::KeyContext context{0x60000, static_cast<int16_t>(GetBaseObject(handle).GetPlatform())};
  const struct {
    std::vector<uint8_t> a, b;
    int sign;
  } cases[] = {
      {HostRecord("AB", 1), HostRecord("AB", 1), 0},
      {HostRecord("AB", 1), HostRecord("ABC", 1), 1},    // descending string: the longer first
      {HostRecord("AB", -1), HostRecord("AB", 1), -1},   // signed number, stored big-endian
      {HostRecord("B", 5), HostRecord("A", -5), -1},     // the first segment decides
      {HostRecord("AB", 1, 9), HostRecord("AB", 1, 3), 0},  // a field of no segment
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> a = KeyOf(1, c.a), b = KeyOf(1, c.b);
    int16_t result = 99;
    ASSERT_EQ(ZV_CmpIndex(handle, 1, a.data(), b.data(), &result), 0);
    // The engine's comparison is handed buffers of its full key size; the bytes added behind the
    // 12 of the key are zeros.
    a.resize(ZorvikCore::kKeyBufferSize), b.resize(ZorvikCore::kKeyBufferSize);
    const int engine = ZorvikCore::CompareKeys(desc, context, a.data(), b.data());
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    EXPECT_EQ((engine > 0) - (engine < 0), c.sign);
  }
}

TEST_F(KeyBuildingTest, TemporaryIndexesBuildKeysToo) {
  ZorvikCore::DEFSSINDEX segments[2] = {};
  // The segments stand in another order than in index 1, the number before the text, which shows
  // that the key follows the segments and not the record.
  segments[0].offset = 14, segments[0].length = 2, segments[0].type = 22;
  segments[1].offset = 4, segments[1].length = 6, segments[1].type = 0;
  int16_t number = 0;
  GetBaseObject(handle).CreateTempIndex(0, false, 1, segments, &number);
  std::vector<uint8_t> key = KeyOf(number, HostRecord("AB", 0x0102), 8);
  // The number 0x0102 gives 1, 2. The text takes the 6 bytes of its segment: its length 2, 'A',
  // 'B' and three zeros.
  EXPECT_EQ(key, (std::vector<uint8_t>{1, 2, 2, 'A', 'B', 0, 0, 0}));
  std::vector<uint8_t> record = HostRecord("", 0);
  ASSERT_EQ(ZV_SetIndex(handle, number, key.data(), record.data()), 0);
  EXPECT_EQ(record, HostRecord("AB", 0x0102));
  GetBaseObject(handle).DeleteTempIndex(number);
  std::vector<uint8_t> out(8);
  // Once deleted, the number is refused like that of an index that never existed.
  EXPECT_EQ(ZV_GetIndex(handle, number, out.data(), record.data()), -2374);
}

// Both directions get the same bad arguments and must answer the same status. The key must be
// untouched after ZV_GetIndex and the record after ZV_SetIndex.
TEST_F(KeyBuildingTest, BadArgumentsGiveClearStatusesAndWriteNothing) {
  std::vector<uint8_t> record = HostRecord("AB", 1);
  const std::vector<uint8_t> before = record;
  std::vector<uint8_t> key = Key("XY", 2);
  const std::vector<uint8_t> key_before = key;
  const struct {
    int16_t handle, index;
    bool null_key, null_record;
    int16_t status;
  } cases[] = {
      {-1, 1, false, false, -2013}, {30, 1, false, false, -2013}, {1, 1, false, false, -2013},
      {0, 3, false, false, -2374},  {0, -1, false, false, -2374}, {0, -20001, false, false, -2374},
      {0, 1, true, false, -100},    {0, 1, false, true, -100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handle << " " << c.index << " " << c.null_key << c.null_record);
    // Handle 0 in the table means the database the fixture opened; the others are passed as they
    // stand.
    const int16_t h = c.handle == 0 ? handle : c.handle;
    void* k = c.null_key ? nullptr : key.data();
    void* r = c.null_record ? nullptr : record.data();
    EXPECT_EQ(ZV_GetIndex(h, c.index, k, r), c.status);
    EXPECT_EQ(key, key_before);
    EXPECT_EQ(ZV_SetIndex(h, c.index, k, r), c.status);
    EXPECT_EQ(record, before);
  }
}

}  // namespace
