/*
 * Checks how index blocks travel between the page layer, the library's cache and the file in the
 * deferred, write-through and off modes. The page layer reads and writes through a
 * LibraryBlockCache, which hands the blocks to a PAGECACHE. Each test changes a block through the
 * page layer, then compares the cache's counters and flags with the bytes in storage_ to see how
 * far the change has got.
 */
#include "capi/library_block_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/block_layout.h"
#include "engine/dossier_tables.h"
#include "engine/page.h"
#include "foundation/byte_order.h"
#include "tests/engine/page_harness.h"
#include "tests/engine/test_builder.h"

namespace {

using namespace ZorvikCore;
namespace B = BlockLayout;

// A database file opened as far as the page layer, with the library's cache
// plugged in under table handle 4.
class LibraryBlockCacheTest : public testing::Test {
 protected:
  LibraryBlockCacheTest()
      : db_(testdb::SampleDescription(0x60000)),
        storage_(db_.bytes()),
        tables_(ReadDossierTables(storage_)),
        blocks_(cache_, 4),
        page_(tables_.header, storage_, hooks_, blocks_, temps_, &storage_) {
    page_.LoadCachedState();
    cache_.InitPageCache(100);
  }

  uint32_t Root(int index) const {
    return db_.layout().RootPosition(index, int(db_.description().indexes.size()));
  }
  // Turns a block position, as the page layer takes it, into the byte offset that keys the block
  // in the cache and finds it in storage_.
  uint32_t Offset(uint32_t position) const { return db_.layout().BlockOffset(position); }
  uint32_t StoredNext(uint32_t position) const {
    return testdb::Get32(storage_.bytes, Offset(position) + B::kNext);
  }

  // Members are built in this order, which must hold: tables_ is read from storage_, blocks_ wraps
  // cache_, and page_ is given all of these.
  testdb::Database db_;
  testdb::FaultPlanStorage storage_;
  testdb::CountingHooks hooks_;
  testdb::TempStorages temps_;
  DossierTables tables_;
  PAGECACHE cache_;
  LibraryBlockCache blocks_;
  PageLayer page_;
};

TEST_F(LibraryBlockCacheTest, DeferredBlocksStayInTheCacheUntilFlushed) {
  page_.SetCacheMode(kCacheDeferred);
  uint8_t block[512];
  page_.ReadIndexBlock(Root(0), 0, block);
  EXPECT_EQ(cache_.Misses(), 1);
  EXPECT_TRUE(cache_.IsCached(4, 0, Offset(Root(0)))) << "keyed by the byte offset in the file";

  StoreU32LE(block + B::kNext, 0x01020304);
  page_.WriteIndexBlock(Root(0), block);
  // The new link is only in the cache so far, and the file still has 0 until the flush below.
  EXPECT_EQ(StoredNext(Root(0)), 0u);
  uint8_t back[512];
  page_.ReadIndexBlock(Root(0), 0, back);
  EXPECT_TRUE(std::equal(block, block + 512, back));
  EXPECT_EQ(cache_.Hits(), 1);
  EXPECT_EQ(cache_.WriteHits(), 1);

  cache_.FlushCachedPages(4, 0, 1);
  EXPECT_EQ(StoredNext(Root(0)), 0x01020304u) << "stored big-endian by the page layer";
  EXPECT_EQ(hooks_.file_io_depth, 0);
}

TEST_F(LibraryBlockCacheTest, WriteThroughAndOffReachTheFileAtOnce) {
  page_.SetCacheMode(kCacheWriteThrough);
  uint8_t block[512];
  page_.ReadIndexBlock(Root(1), 1, block);
  StoreU32LE(block + B::kNext, 0x0A0B0C0D);
  page_.WriteIndexBlockHeader(Root(1), block);
  EXPECT_EQ(StoredNext(Root(1)), 0x0A0B0C0Du);
  EXPECT_FALSE(cache_.IsDirty(4, 1, Offset(Root(1))));

  // Mode 0 counts on the library cache and leaves it alone.
  page_.SetCacheMode(kCacheOff);
  const int16_t used = cache_.UsedCount();
  page_.ReadIndexBlock(Root(0), 0, block);
  page_.WriteIndexBlock(Root(0), block);
  EXPECT_EQ(cache_.UsedCount(), used);
  // The misses are the first read of Root(1) and the read with caching off. The writes are the
  // header and the last block.
  EXPECT_EQ(cache_.Misses(), 2);
  EXPECT_EQ(cache_.Writes(), 2);
}

TEST_F(LibraryBlockCacheTest, AFreedBlockLeavesTheCache) {
  page_.SetCacheMode(kCacheDeferred);
  const uint32_t p = page_.AllocIndexBlock(0);
  ASSERT_NE(p, 0u);
  uint8_t block[512];
  // The root's bytes serve as contents for the new block, which gives a dirty copy that a later
  // flush could put over the freed block.
  page_.ReadIndexBlock(Root(0), 0, block);
  page_.WriteIndexBlock(p, block);
  EXPECT_TRUE(cache_.IsDirty(4, 0, Offset(p)));

  page_.FreeIndexBlock(0, p);
  EXPECT_FALSE(cache_.IsCached(4, 0, Offset(p)));
  EXPECT_EQ(storage_.bytes[Offset(p) + B::kKind], B::kFree);
  EXPECT_EQ(cache_.FreePageCache(), 0);
  EXPECT_EQ(storage_.bytes[Offset(p) + B::kKind], B::kFree) << "the dropped copy is never written";
}

}  // namespace
