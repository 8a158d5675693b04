// ZV_Save and ZV_Restore: the block's layout with databases at some entries,
// restores after a database was closed or another opened in its place,
// blocks past 16-bit offsets, temporary files disposed of and made between
// save and restore, and blocks the library did not hand out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capi/library_engine.h"
#include "capi/zv_acces.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_save.h"
#include "capi/zv_temp.h"
#include "database_fixture.h"
#include "foundation/byte_order.h"
#include "platform/global_memory.h"

namespace {

using namespace dbtest;
using ZorvikCore::RECORDPOS;

constexpr int16_t kFile = 0, kByCode = 0;
constexpr size_t kRecordLength = 16;
enum : int16_t { kWrite = 2, kFirst = 5, kNext = 8 };

descbuild::Description Files(size_t files) {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Item;ITEM", 1, {{"Code", 0, 4, 1, 2, 1}}}};
  d.vracs = {{1, 200}};
  // Every file has an index by code; file 0's is index 0.
  for (size_t f = 0; f < files; ++f) {
    d.files.push_back({static_cast<uint16_t>(kRecordLength), {}, 0, static_cast<uint16_t>(100 + f)});
    d.indexes.push_back({"ByCode;BC", static_cast<uint8_t>(f), 0x02, {{0, 4, 2}}, static_cast<uint16_t>(1000 + f)});
  }
  return d;
}

// A saved block's bytes, read without taking it.
std::vector<uint8_t> BytesOf(void* block) {
  auto h = static_cast<platform::MemHandle>(block);
  const auto* data = static_cast<const uint8_t*>(platform::MemLock(h));
  std::vector<uint8_t> bytes(data, data + platform::MemSize(h));
  platform::MemUnlock(h);
  return bytes;
}

class SaveRestoreTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    UseFiles(1);
  }
  void TearDown() override {
    for (int16_t h = 0; h < kOpenBaseSlots; ++h) {
      if (GetOpenBaseTable().IsUsed(h)) {
        EXPECT_EQ(ZV_Ferme(h), 0);
      }
    }
    DatabaseTest::TearDown();
    kept.clear();
  }
  // Databases opened with an earlier description keep reading its module.
  void UseFiles(size_t files) {
    if (module) kept.push_back(std::move(module));
    module = descbuild::WriteModule(scratch.At("desc" + std::to_string(kept.size()) + ".res"),
                                    descbuild::Build(Files(files)), kResource);
  }
  // A new database of `records` records, open under the next free handle.
  int16_t NewBase(const std::string& name, int records = 5) {
    const std::string path = scratch.At(name);
    EXPECT_EQ(Create(path, 1 << 20), 0);
    int16_t handle = -1;
    EXPECT_EQ(Open(path, &handle), 0);
    for (int32_t code = 1; code <= records; ++code) {
      std::vector<uint8_t> r(kRecordLength, 0);
      std::memcpy(r.data(), &code, 4);
      EXPECT_EQ(ZV_Acces(handle, kWrite, kFile, r.data()), 0);
    }
    return handle;
  }
  // Reads the n-th record (from 1) of `index` in order; its position.
  int32_t ReadTo(int16_t handle, int n, int16_t index = kByCode, int16_t file = kFile) {
    std::vector<uint8_t> r(kRecordLength);
    EXPECT_EQ(ZV_Acces(handle, kFirst, index, r.data()), 0);
    for (int i = 1; i < n; ++i) EXPECT_EQ(ZV_Acces(handle, kNext, index, r.data()), 0);
    return Position(handle, file);
  }
  int32_t Position(int16_t handle, int16_t file = kFile) {
    int32_t p = 0;
    EXPECT_EQ(ZV_GetRecordPos(handle, file, &p), 0);
    return p;
  }
  int32_t CodeAfterNext(int16_t handle, int16_t index = kByCode) {
    std::vector<uint8_t> r(kRecordLength);
    EXPECT_EQ(ZV_Acces(handle, kNext, index, r.data()), 0);
    int32_t code;
    std::memcpy(&code, r.data(), 4);
    return code;
  }
  uint32_t SaveSize(int16_t handle) { return GetBaseObject(handle).GetSaveSize(); }

  std::vector<std::unique_ptr<platform::ResourceModule>> kept;
};

TEST_F(SaveRestoreTest, TheBlockHoldsAnOffsetForEachOpenEntry) {
  const int16_t a = NewBase("a.zv");
  const int16_t b = NewBase("b.zv");
  UseFiles(3);
  const int16_t c = NewBase("c.zv");
  ASSERT_EQ(std::vector<int16_t>({a, b, c}), std::vector<int16_t>({0, 1, 2}));
  ASSERT_EQ(ZV_Ferme(b), 0);
  const int32_t at_a = ReadTo(a, 2), at_c = ReadTo(c, 4);
  void* block = ZV_Save();
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> bytes = BytesOf(block);
  EXPECT_EQ(LoadU16LE(bytes.data()), 0);
  EXPECT_EQ(LoadU16LE(bytes.data() + 2), 62);
  EXPECT_EQ(LoadU16LE(bytes.data() + 4), 0);
  EXPECT_EQ(LoadU16LE(bytes.data() + 6), 62 + SaveSize(a));
  for (int w = 4; w <= 30; ++w) EXPECT_EQ(LoadU16LE(bytes.data() + 2 * w), 0) << w;
  EXPECT_EQ(bytes.size(), 62 + SaveSize(a) + SaveSize(c));
  EXPECT_GT(SaveSize(c), SaveSize(a)) << "three files save more than one";
  // Application code moves both cursors; the restore puts them back.
  ReadTo(a, 5);
  ReadTo(c, 1);
  ZV_Restore(block);
  EXPECT_EQ(Position(a), at_a);
  EXPECT_EQ(Position(c), at_c);
  EXPECT_EQ(CodeAfterNext(a), 3);
  EXPECT_EQ(CodeAfterNext(c), 5);
}

TEST_F(SaveRestoreTest, AnEntryClosedSinceIsSkipped) {
  const int16_t a = NewBase("a.zv");
  NewBase("b.zv");
  const int16_t c = NewBase("c.zv");
  ASSERT_EQ(ZV_Ferme(1), 0);
  const int32_t at_a = ReadTo(a, 2);
  ReadTo(c, 2);
  void* block = ZV_Save();
  ASSERT_NE(block, nullptr);
  ReadTo(a, 4);
  ASSERT_EQ(ZV_Ferme(c), 0);
  ZV_Restore(block);
  EXPECT_EQ(Position(a), at_a);
  EXPECT_FALSE(GetOpenBaseTable().IsUsed(c));
}

// Another database opened at the entry since the save keeps its positions:
// one of the same description (the same file of the same name, reopened),
// and one whose state is longer than the saved one.
TEST_F(SaveRestoreTest, AnotherDatabaseOpenedAtTheEntryKeepsItsPositions) {
  const int16_t a = NewBase("a.zv");
  const int16_t c = NewBase("c.zv");
  for (const size_t files : {size_t{1}, size_t{40}}) {
    SCOPED_TRACE(files);
    const int32_t at_a = ReadTo(a, 2);
    ReadTo(c, 2);
    void* block = ZV_Save();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(ZV_Ferme(c), 0);
    int16_t d = -1;
    if (files == 1) {
      ASSERT_EQ(Open(scratch.At("c.zv"), &d), 0);
      ASSERT_EQ(SaveSize(d), SaveSize(a));
    } else {
      UseFiles(files);
      d = NewBase("d.zv");
      ASSERT_GT(SaveSize(d), SaveSize(a));
    }
    ASSERT_EQ(d, c);
    const int32_t at_d = ReadTo(d, 4);
    ReadTo(a, 5);
    ZV_Restore(block);
    EXPECT_EQ(Position(a), at_a);
    EXPECT_EQ(Position(d), at_d);
    EXPECT_EQ(CodeAfterNext(d), 5);
  }
}

// 30 databases of 250 files pass what 16-bit offsets can name: the long
// form, every file's position back exactly.
TEST_F(SaveRestoreTest, ABlockPastSixteenBitOffsetsIsRestoredExactly) {
  UseFiles(250);
  std::vector<int16_t> handles;
  for (int i = 0; i < kOpenBaseSlots; ++i) {
    const std::string path = scratch.At("base" + std::to_string(i) + ".zv");
    ASSERT_EQ(Create(path, 1 << 20), 0);
    int16_t h = -1;
    ASSERT_EQ(Open(path, &h), 0);
    handles.push_back(h);
  }
  const auto mark = [](int16_t h, int16_t f, uint32_t salt) {
    return RECORDPOS{salt * 7919u + static_cast<uint32_t>(f), salt + static_cast<uint32_t>(h) * 1000u + static_cast<uint32_t>(f),
                     static_cast<int16_t>(f % 3), 1};
  };
  const auto place = [&](uint32_t salt) {
    for (int16_t h : handles)
      for (int16_t f = 0; f < 250; ++f) {
        const RECORDPOS p = mark(h, f, salt);
        GetBaseObject(h).StoreRecordPos(f, &p);
      }
  };
  place(1);
  void* block = ZV_Save();
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> bytes = BytesOf(block);
  ASSERT_GT(bytes.size(), 32767u);
  EXPECT_EQ(LoadU16LE(bytes.data()), 1);
  EXPECT_EQ(LoadU32LE(bytes.data() + 2), 122u);
  EXPECT_EQ(LoadU32LE(bytes.data() + 2 + 4 * 29), 122u + 29 * SaveSize(handles[0]));
  place(2);
  ZV_Restore(block);
  for (int16_t h : handles)
    for (int16_t f = 0; f < 250; ++f) {
      RECORDPOS now;
      GetBaseObject(h).GetRecordPos(f, &now);
      const RECORDPOS want = mark(h, f, 1);
      ASSERT_EQ(std::memcmp(&now, &want, sizeof now), 0) << h << " " << f;
    }
}

// Positions go back only into temporary files of the same creation: one
// disposed of stays gone, one made since (of the same number) keeps its own.
TEST_F(SaveRestoreTest, TemporaryFilesDisposedOfAndMadeSince) {
  const int16_t a = NewBase("a.zv");
  ZVDEFFILEINDEX def{};
  def.lastSegment = 0;
  def.segments[0] = {0, 4, 2};
  int16_t own1 = 0, t1 = 0, own2 = 0, t2 = 0;
  ASSERT_EQ(ZV_NewFile(a, static_cast<int16_t>(kRecordLength), 1, &def, &own1, &t1), 0);
  ASSERT_EQ(ZV_NewFile(a, static_cast<int16_t>(kRecordLength), 1, &def, &own2, &t2), 0);
  for (int16_t t : {t1, t2})
    for (int32_t code = 1; code <= 4; ++code) {
      std::vector<uint8_t> r(kRecordLength, 0);
      std::memcpy(r.data(), &code, 4);
      ASSERT_EQ(ZV_Acces(a, kWrite, t, r.data()), 0);
    }
  ReadTo(a, 2, own1, t1);
  const int32_t at_t2 = ReadTo(a, 2, own2, t2);
  void* block = ZV_Save();
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(ZV_DisposeFile(a, t1), 0);
  int16_t own3 = 0, t3 = 0;
  ASSERT_EQ(ZV_NewFile(a, static_cast<int16_t>(kRecordLength), 1, &def, &own3, &t3), 0);
  ASSERT_EQ(t3, t1) << "the new file takes the number of the one disposed of";
  std::vector<uint8_t> r(kRecordLength, 0);
  const int32_t nine = 9;
  std::memcpy(r.data(), &nine, 4);
  ASSERT_EQ(ZV_Acces(a, kWrite, t3, r.data()), 0);
  const int32_t at_t3 = ReadTo(a, 1, own3, t3);
  ReadTo(a, 4, own2, t2);
  ZV_Restore(block);
  EXPECT_EQ(Position(a, t2), at_t2);
  EXPECT_EQ(Position(a, t3), at_t3);
  EXPECT_EQ(ZV_Acces(a, kNext, own3, r.data()), 1) << "t3 stays on its only record";
  EXPECT_EQ(GetBaseObject(a).TempFileCount(), 2);
  ASSERT_EQ(ZV_Ferme(a), 0);
}

TEST_F(SaveRestoreTest, BlocksNotHandedOutAreLeftAlone) {
  const int16_t a = NewBase("a.zv");
  const int32_t at_a = ReadTo(a, 2);
  ZV_Restore(nullptr);
  // A block of the application's own is neither read nor freed.
  platform::MemHandle foreign = platform::MemAlloc(200);
  ZV_Restore(foreign);
  EXPECT_EQ(platform::MemSize(foreign), 200u);
  platform::MemFree(foreign);
  void* block = ZV_Save();
  ASSERT_NE(block, nullptr);
  ReadTo(a, 3);
  ZV_Restore(block);
  EXPECT_EQ(Position(a), at_a);
  ReadTo(a, 4);
  const int32_t at_4 = Position(a);
  ZV_Restore(block);  // restored already: nothing
  EXPECT_EQ(Position(a), at_4);
}

}  // namespace
