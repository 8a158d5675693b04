// WalStorage: what a replay of the log gives back is the file as the same
// writes made directly leave it at the last flush, whatever tail of the log
// was torn; a checkpoint leaves that file itself; flushes of threads share
// the log's flushes.
#include "engine/wal_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/wal_format.h"
#include "foundation/guarded.h"
#include "tests/engine/wal_fixture.h"

namespace {

constexpr short kDiskFull = -3112;

using testdb::FaultPlan;
using testdb::StorageOp;
using testdb::WalStorageTest;
using ZorvikCore::WalStorage;

// Random writes, growths and shrinks, flushed now and then: reads always
// see the newest bytes, the file is untouched until a checkpoint, and a
// replay of the log as it stands at each flush gives the direct file.
TEST_F(WalStorageTest, ReplayAtEveryFlushGivesTheDirectFile) {
  std::mt19937 rng(7);
  const std::vector<uint8_t> original = File();
  for (int call = 0; call < 150; ++call) {
    SCOPED_TRACE(call);
    for (int step = 0, n = 1 + int(rng() % 6); step < n; ++step) {
      const uint32_t size = wal->Size();
      const unsigned op = rng() % 12;
      if (op < 10)
        Write(uint32_t(rng() % (size + 200)), 1 + uint32_t(rng() % 5000), uint8_t(call * 7 + step));
      else
        Grow(op == 10 ? size + uint32_t(rng() % 9000) : uint32_t(size - rng() % (size / 2)));
    }
    ASSERT_EQ(ReadAll(), direct.bytes);
    wal->Flush();
    // Growths reserve their room in the file; nothing else reaches it.
    ASSERT_EQ(std::vector<uint8_t>(File().begin(), File().begin() + original.size()), original);
    ASSERT_EQ(Replayed(Log()), direct.bytes);
  }
  wal->Checkpoint();
  EXPECT_EQ(File(), direct.bytes);
  // The reset log holds nothing more to apply.
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// A log cut anywhere inside its last record, or with any byte of it
// damaged, replays as the flush before.
TEST_F(WalStorageTest, ATornOrDamagedLastRecordIsIgnored) {
  Write(100, 300, 1);
  Write(9000, 5000, 2);
  wal->Flush();
  const std::vector<uint8_t> first = direct.bytes;
  const size_t end_of_first = Log().size();
  Write(50, 4200, 3);
  Grow(20000);
  Write(19990, 10, 4);
  wal->Flush();
  const std::vector<uint8_t> second = direct.bytes;
  ASSERT_EQ(Replayed(Log()), second);
  for (size_t cut = end_of_first; cut < Log().size(); ++cut) {
    std::vector<uint8_t> torn(Log().begin(), Log().begin() + cut);
    ASSERT_EQ(Replayed(torn), first) << cut;
  }
  for (size_t at = end_of_first; at < Log().size(); at += 97) {
    std::vector<uint8_t> damaged = Log();
    damaged[at] ^= 0x40;
    ASSERT_EQ(Replayed(damaged), first) << at;
  }
  // Without a whole header nothing is applied.
  std::vector<uint8_t> no_header = Log();
  no_header[3] ^= 1;
  EXPECT_EQ(Replayed(no_header), File());
}

// After a checkpoint the log is overwritten from its start: the records of
// the earlier generation left behind the new tail are never applied.
TEST_F(WalStorageTest, RecordsOfAnEarlierGenerationAreNotApplied) {
  for (int i = 0; i < 20; ++i) Write(uint32_t(i * 500), 400, uint8_t(i)), wal->Flush();
  const size_t long_log = Log().size();
  wal->Checkpoint();
  ASSERT_EQ(File(), direct.bytes);
  Write(0, 10, 99);
  wal->Flush();
  ASSERT_LT(log_io->Size(), long_log + 1);
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  // The old records are still there behind the new one.
  EXPECT_EQ(Log().size(), long_log);
}

// A growth after a shrink reads as zeros, as a file cut and grown does,
// though the file itself is cut only at the checkpoint.
TEST_F(WalStorageTest, AGrowthAfterAShrinkReadsAsZeros) {
  Write(0, 12000, 5);
  wal->Flush();
  Grow(1000);
  Grow(12000);
  EXPECT_EQ(ReadAll(), direct.bytes);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  wal->Checkpoint();
  EXPECT_EQ(File(), direct.bytes);
}

// A growth reserves its room at once: a full disk fails the growth, not
// the checkpoint, and changes nothing.
TEST_F(WalStorageTest, AGrowthTheDiskRefusesChangesNothing) {
  file_io->plan().Fail(StorageOp::kSizeChange, 1, testdb::FaultRepeat::kFromThenOn, kDiskFull);
  const uint32_t size = wal->Size();
  EXPECT_EQ(CatchFailure([&] { wal->Grow(size + 100000); }).GetErreur(), kDiskFull);
  EXPECT_EQ(CatchFailure([&] { wal->WriteAt(size + 10, "x", 1); }).GetErreur(), kDiskFull);
  EXPECT_EQ(wal->Size(), size);
  file_io->plan().Heal();
  wal->Checkpoint();
  EXPECT_EQ(File(), direct.bytes);
}

// A log that refuses a record or its flush: the call's writes stay in
// memory and go with the next flush that succeeds; a replay before that
// gives the file of the last good flush.
TEST_F(WalStorageTest, AFailedLogWriteOrFlushGoesWithTheNextFlush) {
  Write(10, 100, 1);
  wal->Flush();
  const std::vector<uint8_t> good = direct.bytes;
  Write(5000, 100, 2);
  log_io->plan().Fail(StorageOp::kWrite);
  EXPECT_EQ(CatchFailure([&] { wal->Flush(); }).GetErreur(), FaultPlan::kIoError);
  EXPECT_EQ(Replayed(Log()), good);
  Write(6000, 100, 3);
  log_io->plan().Fail(StorageOp::kFlush);
  EXPECT_EQ(CatchFailure([&] { wal->Flush(); }).GetErreur(), FaultPlan::kIoError);
  EXPECT_EQ(Replayed(Log()), good);
  EXPECT_EQ(ReadAll(), direct.bytes);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  wal->Checkpoint();
  EXPECT_EQ(File(), direct.bytes);
}

// The log passing its size starts a checkpoint by itself.
TEST_F(WalStorageTest, TheLogPassingItsLimitCheckpoints) {
  Start(WalStorage::Limits{20000, 4096, 0});
  for (int i = 0; i < 12; ++i) {
    Write(uint32_t(i * 4096), 4096, uint8_t(i));
    wal->Flush();
  }
  EXPECT_LT(Log().size(), 2 * 20000u);
  // At least one checkpoint ran, so the file has the early writes.
  EXPECT_EQ(std::vector<uint8_t>(File().begin(), File().begin() + 4096),
            std::vector<uint8_t>(direct.bytes.begin(), direct.bytes.begin() + 4096));
  EXPECT_EQ(Replayed(Log()), direct.bytes);
}

// The log grows by whole steps of zeros; records land in them and replay.
TEST_F(WalStorageTest, TheLogGrowsInStepsOfZeros) {
  Start(WalStorage::Limits{4u << 20, 4096, 65536});
  for (int i = 0; i < 60; ++i) {
    Write(uint32_t(i * 2011), 2000, uint8_t(i));
    wal->Flush();
    ASSERT_EQ(Log().size() % 65536, 0u);
    ASSERT_EQ(Replayed(Log()), direct.bytes);
  }
  EXPECT_GT(Log().size(), 65536u) << "the records passed one step";
}

// A checkpoint whose new log header does not reach the disk: the file holds
// every write, and no record may follow the old ones, which a header that
// did reach the disk would disown. The next flush writes the header first,
// so the log as it stands then replays to every write.
TEST_F(WalStorageTest, ACheckpointWhoseHeaderFailsPutsTheHeaderBeforeTheNextRecord) {
  Write(10, 100, 1);
  wal->Flush();
  log_io->plan().Fail(StorageOp::kFlush, 1);
  EXPECT_EQ(CatchFailure([&] { wal->Checkpoint(); }).GetErreur(), FaultPlan::kIoError);
  EXPECT_EQ(File(), direct.bytes);
  Write(500, 100, 2);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

}  // namespace
