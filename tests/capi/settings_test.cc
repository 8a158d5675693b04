// ZV_ICache on a real database: the mode reaches the engine object and the
// library's cache, deferred blocks reach the file when the database leaves
// mode 2, and bad handles and modes are refused with nothing changed. The
// function is also called through the shared library, which must export it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "capi/zv_acces.h"
#include "capi/zv_settings.h"
#include "database_fixture.h"
#include "tests/engine/wal_places.h"

namespace {

using namespace dbtest;

constexpr int16_t kWrite = 2;
constexpr int16_t kBadArgument = -3087;

// One file of 8-byte records: a 32-bit number under a unique index, then
// another 32-bit number.
descbuild::Description Numbers() {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Pair;PAIR", 1, {{"Key", 0, 4, 1, 2, 1}, {"Value", 4, 4, 1, 2, 2}}}};
  d.files = {{8, {}, 0, 100}};
  d.indexes = {{"ByKey;KEY", 0, 0x02, {{0, 4, 2}}, 300}};
  return d;
}

class CacheModeTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    UseDescription(Numbers());
    path = scratch.At("cache.zv");
    ASSERT_EQ(Create(path), 0);
    ASSERT_EQ(Open(path, &handle), 0);
  }
  LibraryEngine& Engine() const { return AsLibraryEngine(GetBaseObject(handle)); }
  int16_t WriteRecord(int32_t key) {
    int32_t record[2] = {key, -key};
    return ZV_Acces(handle, kWrite, 0, record);
  }

  std::string path;
  int16_t handle = -1;
};

TEST_F(CacheModeTest, BadHandleIsRefused) {
  for (int16_t h : {-1, 1, 29, 30, 1000}) EXPECT_EQ(ZV_ICache(h, ZorvikCore::kCacheWriteThrough), -2013) << h;
  EXPECT_EQ(Engine().CacheMode(), 0);
}

TEST_F(CacheModeTest, ModesReachTheEngineAndTheLibraryCache) {
  const PAGECACHE& cache = GetInitContext().cache;
  ASSERT_EQ(Engine().CacheMode(), 0);
  ASSERT_EQ(cache.Capacity(), 0);
  for (int16_t mode : {2, 1, 0, 1, 2, 2, 0}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(ZV_ICache(handle, mode), 0);
    EXPECT_EQ(Engine().CacheMode(), mode);
    EXPECT_EQ(Engine().BusyCount(), 0);
  }
  // Made with the context's size on the first switch, kept for the others.
  EXPECT_EQ(cache.Capacity(), 150);
}

TEST_F(CacheModeTest, ModesOutsideTheRangeChangeNothing) {
  ASSERT_EQ(ZV_ICache(handle, ZorvikCore::kCacheDeferred), 0);
  for (int16_t mode : {-1, 3, 100}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(ZV_ICache(handle, mode), kBadArgument);
    EXPECT_EQ(Engine().CacheMode(), 2);
    EXPECT_EQ(Engine().BusyCount(), 0);
  }
}

TEST_F(CacheModeTest, LeavingDeferredWritingWritesTheBlocksBack) {
  ASSERT_EQ(ZV_ICache(handle, ZorvikCore::kCacheDeferred), 0);
  ASSERT_EQ(WriteRecord(1), 0);
  // The record's index blocks wait in the cache.
  const std::vector<uint8_t> deferred = testdb::DatabaseAsReplayed(path);
  ASSERT_EQ(ZV_ICache(handle, ZorvikCore::kCacheWriteThrough), 0);
  const std::vector<uint8_t> written = testdb::DatabaseAsReplayed(path);
  EXPECT_NE(written, deferred);
  // Write-through leaves nothing behind for the next change of mode.
  ASSERT_EQ(WriteRecord(2), 0);
  const std::vector<uint8_t> through = testdb::DatabaseAsReplayed(path);
  EXPECT_NE(through, written);
  ASSERT_EQ(ZV_ICache(handle, ZorvikCore::kCacheOff), 0);
  EXPECT_EQ(testdb::DatabaseAsReplayed(path), through);
  EXPECT_EQ(ZV_Ferme(handle), 0);
}

TEST(CacheModeExport, CalledThroughTheSharedLibrary) {
  std::unique_ptr<void, int (*)(void*)> lib(dlopen(ZORVIK32_PATH, RTLD_NOW | RTLD_LOCAL), dlclose);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto icache = reinterpret_cast<int16_t (*)(int16_t, int16_t)>(dlsym(lib.get(), "ZV_ICache"));
  ASSERT_NE(icache, nullptr);
  EXPECT_EQ(icache(0, 1), -2013);  // nothing is open in the library's own table
}

}  // namespace
