// The questions on an open database against the bytes the builder wrote,
// for each version the library opens; the settings, the index questions
// and the versions of descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "built_database_fixture.h"
#include "capi/open_modes.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_indexes.h"
#include "capi/zv_info.h"
#include "capi/zv_settings.h"
#include "capi/zv_stamps.h"
#include "capi/zv_users.h"
#include "capi/zv_versions.h"
#include "foundation/header_layout.h"
#include "foundation/state_layout.h"
#include "tools/builders/description_module.h"

namespace {

namespace H = ZorvikCore::HeaderLayout;
namespace S = ZorvikCore::StateLayout;
using testdb::Get16;
using testdb::Get32;

// The parameter is the database version. The TEST_F tests on this class choose their version
// themselves and must not call GetParam, which has no value there.
class DatabaseInfo : public dbtest::BuiltDatabaseTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DatabaseInfo, EachAnswerIsWhatTheHeaderHolds) {
  const uint32_t v = GetParam();
  const testdb::Description d = testdb::SampleDescription(v);
  OpenBuilt(d);
  // The expected values are read from these bytes at the layout's offsets, so they do not depend
  // on the library's own reading of the header.
  const std::vector<uint8_t> written = disk->db().bytes();
  const testdb::Layout& l = disk->layout();

  int32_t word = -1;
  uint32_t length = 0;
  int16_t count = -1;
  ASSERT_EQ(ZV_GetBaseVers(handle, &word), 0);
  EXPECT_EQ(static_cast<uint32_t>(word), Get32(written, H::kVersion));
  ASSERT_EQ(ZV_GetBaseCreator(handle, &word), 0);
  EXPECT_EQ(static_cast<uint32_t>(word), Get32(written, H::kCreator));
  ASSERT_EQ(ZV_GetBaseType(handle, &word), 0);
  EXPECT_EQ(static_cast<uint32_t>(word), Get32(written, H::kFileType));
  ASSERT_EQ(ZV_GetFileVers(handle, &word), 0);
  // Versions below 0x30000 have no description version to read. The call still succeeds and
  // answers 0, as for 0x20003.
  EXPECT_EQ(static_cast<uint32_t>(word), v >= 0x30000 ? Get32(written, H::kDescriptionVersion) : 0u);
  ASSERT_EQ(ZV_GetBaseLen(handle, &length), 0);
  EXPECT_EQ(length, Get32(written, H::kFileSize));
  ASSERT_EQ(ZV_GetBaseFree(handle, &length), 0);
  // The exact free space is not worked out here, only bounded: something is free, but less than
  // the whole data area, since part of it is in use.
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, l.file_size - l.data_start);
  ASSERT_EQ(ZV_GetRecordNb(handle, &count), 0);
  EXPECT_EQ(count, written[H::kFileCount]);
  ASSERT_EQ(ZV_GetVracNb(handle, &count), 0);
  // The count stands in the header from 0x30001 on; for 0x20003 the fixed old count is the answer.
  EXPECT_EQ(count, v >= 0x30001 ? Get16(written, H::kVracCount) : H::kOldVracCount);
  ASSERT_EQ(ZV_GetAuxMaxField(handle, &count), 0);
  // The two auxiliary counts start with 0x30002, so 0x20003 answers 0 to both without an error.
  EXPECT_EQ(count, v >= 0x30002 ? Get16(written, H::kAuxFieldCount) : 0);
  ASSERT_EQ(ZV_GetAuxNbField(handle, &count), 0);
  EXPECT_EQ(count, v >= 0x30002 ? 2 : 0);
  for (int16_t file : {0, 1}) {
    ASSERT_EQ(ZV_GetRecordLen(handle, file, &count), 0);
    EXPECT_EQ(count, d.files[file].record_length);
  }

  ZVGUID guid;
  ASSERT_EQ(ZV_GetBaseGUID(handle, &guid), 0);
  // Before 0x60000 there is no GUID in the file and the answer is 16 zero bytes with status 0.
  // From then on it lies in the state area, whose start the layout gives.
  std::vector<uint8_t> want(16, 0);
  if (v >= 0x60000) want.assign(written.begin() + l.state + S::kGuid, written.begin() + l.state + S::kGuid + 16);
  EXPECT_EQ(std::vector<uint8_t>(guid.bytes, guid.bytes + 16), want);

  // What this open recorded: the mode the file held, one user.
  ASSERT_EQ(ZV_GetCreatMode(handle, &count), 0);
  EXPECT_EQ(count, Get16(written, l.state + S::kOpenMode));
  ASSERT_EQ(ZV_GetUserNb(handle, &count), 0);
  EXPECT_EQ(count, disk->UserCount());
}

TEST_P(DatabaseInfo, NamesAndTheDescriptionSource) {
  OpenBuilt(testdb::SampleDescription(GetParam()));
  // Filled beforehand, as are the outputs below, so that a call which succeeds without writing its
  // answer is noticed.
  char name[260] = "x";
  ASSERT_EQ(ZV_GetBaseFullName(handle, name), 0);
  EXPECT_EQ(std::string(name), disk->path());
  ASSERT_EQ(ZV_GetBaseName(handle, name), 0);
  EXPECT_EQ(std::string(name), std::filesystem::path(disk->path()).filename().string());
  void* m = nullptr;
  int16_t id = 0;
  ASSERT_EQ(ZV_GetBaseResId(handle, &m, &id), 0);
  EXPECT_EQ(m, module.get());
  EXPECT_EQ(id, dbtest::kResource);
  EXPECT_EQ(ZV_GetBaseResId(handle, nullptr, nullptr), 0) << "either output may be null";
  int16_t access = 0;
  ASSERT_EQ(ZV_GetAcces(handle, &access), 0);
  EXPECT_EQ(access, 1);
  int32_t modif = -1;
  ASSERT_EQ(ZV_GetModif(handle, &modif), 0);
  EXPECT_EQ(modif, 0);
}

TEST_P(DatabaseInfo, IndexesOfEachFile) {
  const testdb::Description d = testdb::SampleDescription(GetParam());
  OpenBuilt(d);
  int16_t n = -1;
  ASSERT_EQ(ZV_GetIndexNb(handle, 0, &n), 0);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(ZV_GetIndexNb(handle, 1, &n), 0);
  EXPECT_EQ(n, 1);
  struct Case {
    int16_t file, i, status, index;
  } cases[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, -2374, 0}, {0, -1, -2374, 0}, {1, 0, 0, 2}, {1, 1, -2374, 0},
               {2, 0, -2426, 0}};
  // The second number counts within one file, from 0, and the answer is the index's number in the
  // whole database: file 1, position 0 gives index 2. A position outside the file's indexes is
  // -2374, a file that does not exist -2426, and in both cases the marker 99 is replaced by 0.
  for (const Case& c : cases) {
    int16_t index = 99;
    EXPECT_EQ(ZV_GetIndIndex(handle, c.file, c.i, &index), c.status) << c.file << " " << c.i;
    EXPECT_EQ(index, c.index) << c.file << " " << c.i;
  }
  for (int16_t index = 0; index < 3; ++index) {
    const testdb::Index& x = d.indexes[index];
    int16_t value = -1;
    ASSERT_EQ(ZV_GetIndexRecord(handle, index, &value), 0);
    EXPECT_EQ(value, x.file);
    ASSERT_EQ(ZV_GetIndexInd(handle, index, &value), 0);
    // The reverse of ZV_GetIndIndex: the position within the index's own file. Index 1 is the
    // second of file 0, while index 2 is the first of file 1 and so answers 0.
    EXPECT_EQ(value, index == 1 ? 1 : 0);
    // Zeroed for each index, so that the check past the last segment sees what this call wrote and
    // not what an earlier index left.
    ZVDEFSSINDEX segments[16] = {};
    ASSERT_EQ(ZV_GetIndexDesc(handle, index, segments, &value), 0);
    // The call gives the number of the last segment, not how many there are: a key of one segment
    // answers 0. The check stops the test on a mismatch, before the loop compares segments that
    // were not filled.
    ASSERT_EQ(value + 1, static_cast<int>(x.segments.size()));
    int total = 0;
    for (size_t s = 0; s < x.segments.size(); ++s) {
      EXPECT_EQ(segments[s].offset, x.segments[s].offset);
      EXPECT_EQ(segments[s].length, x.segments[s].length);
      EXPECT_EQ(segments[s].type, x.segments[s].type);
      total += x.segments[s].length;
    }
    EXPECT_EQ(segments[x.segments.size()].length, 0) << "nothing past the last segment";
    ASSERT_EQ(ZV_GetIndexLen(handle, index, &value), 0);
    EXPECT_EQ(value, total);
    // The flags are asked for only from 0x30001 on, which leaves out 0x20003.
    if (GetParam() >= 0x30001) {
      ASSERT_EQ(ZV_GetIndexFlag(handle, index, &value), 0);
      EXPECT_EQ(value, x.flags);
    }
  }
  int16_t last = 5;
  ZVDEFSSINDEX segments[16];
  // Three indexes are numbered 0 to 2, so 3 is the first bad one. The failure also sets the last
  // segment's number from 5 to 0.
  EXPECT_EQ(ZV_GetIndexDesc(handle, 3, segments, &last), -2374);
  EXPECT_EQ(last, 0);
}

// Chosen to fall on both sides of the limits used above: 0x20003 is below all of them, 0x30004 and
// 0x40000 have the header counts but no GUID, and 0x60000 has everything.
INSTANTIATE_TEST_SUITE_P(Versions, DatabaseInfo, ::testing::Values(0x20003u, 0x30004u, 0x40000u, 0x60000u));

TEST_F(DatabaseInfo, AKeyOfThreeSegmentsIsTheirSum) {
  testdb::Description d = testdb::SampleDescription(0x60000);
  // Added after the sample's three indexes, so its number is 3. The lengths 4, 10 and 2 add up to
  // the 16 expected below.
  d.indexes.push_back(testdb::Index{0, 0, {testdb::Segment{0, 4, 2}, testdb::Segment{4, 10, 16}, testdb::Segment{14, 2, 1}}});
  OpenBuilt(d);
  int16_t length = 0;
  ASSERT_EQ(ZV_GetIndexLen(handle, 3, &length), 0);
  EXPECT_EQ(length, 16);
}

TEST_F(DatabaseInfo, SettingsComeBackAsSet) {
  OpenBuilt(testdb::SampleDescription(0x60000));
  uint32_t grow = 0;
  ASSERT_EQ(ZV_SetGrowSize(handle, 65536), 0);
  ASSERT_EQ(ZV_GetGrowSize(handle, &grow), 0);
  EXPECT_EQ(grow, 65536u);
  EXPECT_EQ(ZV_GetInterface(handle), 2) << "after the open";
  ASSERT_EQ(ZV_SetInterface(handle, 3), 0);
  // This call returns the setting itself instead of filling an output, so an error can only be
  // told by its sign; handle 29 has no database and gives -2013.
  EXPECT_EQ(ZV_GetInterface(handle), 3);
  EXPECT_EQ(ZV_GetInterface(29), -2013) << "a failure is a negative answer";
  int16_t mode = -1;
  ASSERT_EQ(ZV_GetBaseMode(handle, &mode), 0);
  EXPECT_EQ(mode, 1);
  // Only the acceptance of an application mode is checked here; how such modes are mapped is the
  // subject of BaseModes below.
  EXPECT_EQ(ZV_SetBaseMode(handle, 6), 0);
  int32_t replication = 0;
  ASSERT_EQ(ZV_SetBaseReplication(handle, 41), 0);
  ASSERT_EQ(ZV_GetBaseReplication(handle, &replication), 0);
  EXPECT_EQ(replication, 41);
  ZVGUID guid{}, back{};
  // Sixteen different bytes, none of them zero, so that a swapped or missing byte shows in the
  // comparison.
  for (int i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(ZV_SetBaseGUID(handle, &guid), 0);
  ASSERT_EQ(ZV_GetBaseGUID(handle, &back), 0);
  EXPECT_EQ(std::memcmp(guid.bytes, back.bytes, 16), 0);
  uint32_t before = 0, after = 0;
  ASSERT_EQ(ZV_GetBaseLen(handle, &before), 0);
  ASSERT_EQ(ZV_SetBaseLen(handle, 8192), 0);
  ASSERT_EQ(ZV_GetBaseLen(handle, &after), 0);
  // 8192 is exactly 16 blocks of 512, and one more is added even so: the file grows by 17 blocks,
  // 8704 bytes.
  EXPECT_EQ(after, before + 8192 + 512) << "a whole size grows by a further block";
  int32_t entries = -1;
  ASSERT_EQ(ZV_WalkTree(handle, 0, &entries), 0);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(ZV_WalkTree(handle, 7, &entries), -2374);
}

TEST(BaseModes, MapLikeOpenModes) {
  // Modes 3 and 6 become 0, and 4, 5, 7 and 9 become 1. The others, 0, 1, 2, 8 and -1, pass
  // through unchanged, so a value already mapped can be mapped again without harm.
  const std::pair<int16_t, int16_t> cases[] = {{3, 0}, {6, 0}, {4, 1}, {5, 1}, {7, 1}, {9, 1}, {0, 0}, {1, 1}, {2, 2}, {8, 8}, {-1, -1}};
  for (auto [given, mapped] : cases) EXPECT_EQ(MapBaseMode(given), mapped) << given;
}

TEST_F(DatabaseInfo, OutputsAreZeroAfterAFailure) {
  int32_t word = 7;
  uint32_t length = 7;
  int16_t count = 7;
  char name[260] = "x";
  // Nothing is open yet, so every handle is bad, whether inside the table (3 and 0) or outside it
  // (-1 and 30).
  EXPECT_EQ(ZV_GetBaseVers(3, &word), -2013);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(ZV_GetBaseFree(-1, &length), -2013);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ZV_GetRecordNb(30, &count), -2013);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ZV_GetBaseName(0, name), -2013);
  EXPECT_STREQ(name, "");
  OpenBuilt(testdb::SampleDescription(0x60000));
  // Set again because the failure above left it 0, which would hide a call that does not clear its
  // output. Here the handle is good and the file number is what fails.
  count = 7;
  EXPECT_EQ(ZV_GetRecordLen(handle, 2, &count), -2426);
  EXPECT_EQ(count, 0);
}

// No database is created or opened in these tests: the versions are read from the description in
// the resource module alone.
class DescriptionVersions : public dbtest::DatabaseTest {};

TEST_F(DescriptionVersions, ComeFromTheDescriptionsOwnWords) {
  for (uint32_t v : {0x20003u, 0x30004u, 0x40000u, 0x60000u}) {
    descbuild::Description d = descbuild::SampleDescription(v);
    d.description_version = 0x00070009;
    UseDescription(d);
    int32_t got = 0;
    ASSERT_EQ(ZV_GetBaseResVers(module.get(), dbtest::kResource, &got), 0);
    EXPECT_EQ(static_cast<uint32_t>(got), v);
    ASSERT_EQ(ZV_GetFileResVers(module.get(), dbtest::kResource, &got), 0);
    // A 0x20003 description has no version of its own, so the 0x00070009 set above does not come
    // back: the call succeeds with 0.
    EXPECT_EQ(static_cast<uint32_t>(got), v == 0x20003 ? 0u : 0x00070009u) << std::hex << v;
  }
  EXPECT_EQ(ZV_GetVers(), 0x60000);
  EXPECT_EQ(ZV_GetVersInterface(), 0x30001);
}

TEST_F(DescriptionVersions, MissingAndShortDescriptions) {
  // Built once at full length; each case then writes a module holding only the first bytes of its
  // ZORV resource.
  const descbuild::Resources r = descbuild::Build(descbuild::SampleDescription(0x40000));
  struct Case {
    size_t zorv_bytes;
    int16_t base, file;
  } cases[] = {{2, -2001, -2001}, {4, 0, -2001}, {51, 0, -2001}, {52, 0, 0}};
  // The database version needs the first 4 bytes and the description's own version needs 52. With
  // 4 or 51 bytes the first call therefore succeeds while the second reports -2001, and only 52
  // satisfies both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zorv_bytes);
    auto m = descbuild::WriteModule(scratch.At("short.res"),
                                    {{"ZORV", std::vector<uint8_t>(r.zorv.begin(), r.zorv.begin() + c.zorv_bytes)}},
                                    dbtest::kResource);
    int32_t got = 5;
    EXPECT_EQ(ZV_GetBaseResVers(m.get(), dbtest::kResource, &got), c.base);
    EXPECT_EQ(got, c.base == 0 ? 0x40000 : 0);
    EXPECT_EQ(ZV_GetFileResVers(m.get(), dbtest::kResource, &got), c.file);
    int32_t none = 5;
    // A resource number that is not in the module gives -2000, kept apart from the -2001 of a
    // resource that is there but too short.
    EXPECT_EQ(ZV_GetBaseResVers(m.get(), dbtest::kResource + 1, &none), -2000);
    EXPECT_EQ(ZV_GetFileResVers(m.get(), dbtest::kResource + 1, &none), -2000);
    EXPECT_EQ(none, 0);
  }
}

}  // namespace
