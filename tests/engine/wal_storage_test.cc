// WalStorage: what a replay of the log gives back is the file as the same
// writes made directly leave it at the last flush, whatever tail of the log
// was torn; a checkpoint leaves that file itself; flushes of threads share
// the log's flushes.
#include "engine/wal_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <zlib.h>

#include "engine/wal_format.h"
#include "foundation/byte_order.h"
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

// The records' bytes as the format lays them out, made here from it: the
// ranges of each flush in page order, a range per page however many writes
// met in it, the bytes the page holds at the flush, and the checksum.
TEST_F(WalStorageTest, EachFlushAppendsTheRecordTheFormatLaysOut) {
  namespace F = ZorvikCore::WalFormat;
  struct Span {
    uint32_t page, from, to;
  };
  const uint32_t generation = LoadU32BE(&Log()[F::Header::kGeneration]);
  std::vector<uint8_t> expected;
  const auto append = [&](uint32_t sequence, const std::vector<Span>& spans) {
    std::vector<uint8_t> r(F::Record::kSize);
    for (const Span& s : spans) {
      const size_t at = r.size();
      r.resize(at + F::Range::kSize + (s.to - s.from));
      StoreU32BE(&r[at + F::Range::kPage], s.page);
      StoreU16BE(&r[at + F::Range::kOffset], uint16_t(s.from));
      StoreU16BE(&r[at + F::Range::kLength], uint16_t(s.to - s.from));
      std::copy_n(direct.bytes.begin() + s.page * 4096 + s.from, s.to - s.from, r.begin() + long(at + F::Range::kSize));
    }
    StoreU32BE(&r[F::Record::kMagic], F::kRecordMagic);
    StoreU32BE(&r[F::Record::kGeneration], generation);
    StoreU32BE(&r[F::Record::kSequence], sequence);
    StoreU32BE(&r[F::Record::kFileSize], uint32_t(direct.bytes.size()));
    StoreU32BE(&r[F::Record::kRanges], uint32_t(spans.size()));
    StoreU32BE(&r[F::Record::kPayload], uint32_t(r.size() - F::Record::kSize));
    const uint32_t crc = uint32_t(crc32(0L, r.data(), uInt(r.size())));
    r.resize(r.size() + F::Trailer::kSize);
    StoreU32BE(&r[r.size() - F::Trailer::kSize + F::Trailer::kChecksum], crc);
    StoreU32BE(&r[r.size() - F::Trailer::kSize + F::Trailer::kCommit], F::kCommitMark);
    expected.insert(expected.end(), r.begin(), r.end());
  };
  // Written out of page order, two writes meeting in page 0.
  Write(2 * 4096 + 10, 5, 1);
  Write(100, 3, 2);
  Write(105, 5, 3);
  wal->Flush();
  append(1, {{0, 100, 110}, {2, 10, 15}});
  // A write across a page border, and a growth whose new page is written.
  Grow(kFileSize + 5000);
  Write(4090, 10, 4);
  Write(kFileSize + 4000, 50, 5);
  wal->Flush();
  append(2, {{0, 4090, 4096}, {1, 0, 4}, {4, (kFileSize + 4000) % 4096, (kFileSize + 4050) % 4096}});
  // A flush with nothing written appends nothing.
  wal->Flush();
  ASSERT_EQ(Log().size(), F::kFirstRecord + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(Log().begin() + F::kFirstRecord, Log().end()), expected);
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

// A checkpoint keeps images of the pages it placed, so that their next
// change reads nothing from the file; what reads, the log and the file give
// must stay what the same writes made directly give, through shrinks and
// growths and checkpoints of their own.
TEST_F(WalStorageTest, ImagesKeptPastACheckpointHoldWhatTheFileHolds) {
  Start(WalStorage::Limits{4u << 20, 8, 0});
  std::mt19937 rng(29);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const uint32_t size = wal->Size();
    switch (rng() % 8) {
      case 0:
        Grow(size > 5000 ? size - uint32_t(rng() % 5000) : size);  // a cut inside a page
        break;
      case 1:
        Grow(size + uint32_t(rng() % 9000));
        break;
      default: {
        const uint32_t at = uint32_t(rng() % (size + 200));
        Write(at, 1 + uint32_t(rng() % 3000), uint8_t(step));
      }
    }
    wal->Flush();
    ASSERT_EQ(ReadAll(), direct.bytes);
    if (step % 7 == 0) {
      wal->Checkpoint();
      ASSERT_EQ(File(), direct.bytes);
    } else if (step % 5 == 0) {
      ASSERT_EQ(Replayed(Log()), direct.bytes);
    }
  }
  // Pages changed again right after a checkpoint are not read again.
  wal->Checkpoint();
  Write(0, 4096 * 4, 1);
  wal->Checkpoint();
  const int reads = file_io->plan().Count(StorageOp::kRead);
  Write(100, 4096 * 3, 2);
  wal->Flush();
  EXPECT_EQ(file_io->plan().Count(StorageOp::kRead), reads);
  wal->Checkpoint();
  EXPECT_EQ(File(), direct.bytes);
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
  // The log's first flush in the checkpoint is its mark's, the second the
  // new header's.
  log_io->plan().Fail(StorageOp::kFlush, 2);
  EXPECT_EQ(CatchFailure([&] { wal->Checkpoint(); }).GetErreur(), FaultPlan::kIoError);
  EXPECT_EQ(File(), direct.bytes);
  Write(500, 100, 2);
  wal->Flush();
  EXPECT_EQ(Replayed(Log()), direct.bytes);
  EXPECT_EQ(ReadAll(), direct.bytes);
}

// The log as the earlier version wrote it: the same records after a header
// that names no file.
std::vector<uint8_t> AsEarlierVersion(const std::vector<uint8_t>& log) {
  namespace F = ZorvikCore::WalFormat;
  std::vector<uint8_t> out(log.begin(), log.begin() + F::HeaderV1::kSize);
  StoreU32BE(&out[F::Header::kVersion], F::kFormatVersionV1);
  StoreU32BE(&out[F::HeaderV1::kChecksum], uint32_t(crc32(0L, out.data(), F::HeaderV1::kChecksum)));
  out.insert(out.end(), log.begin() + F::kFirstRecord, log.end());
  return out;
}

// A log is replayed only into the file it was started for: another file, or
// this file as it was before the log started (restored from a backup), is
// left as it is and the log called foreign; a log without a record is
// nobody's; a log of the earlier version, which names no file, is replayed.
TEST_F(WalStorageTest, ALogIsReplayedOnlyIntoTheFileItWasStartedFor) {
  const std::vector<uint8_t> backup = File();
  Write(100, 300, 1);
  wal->Checkpoint();
  const std::vector<uint8_t> reset_log = Log();
  Write(20, 50, 2);
  Write(5000, 700, 3);
  Grow(kFileSize + 9000);
  wal->Flush();
  ASSERT_NE(File(), backup) << "the checkpoint put the first write in the file";
  std::vector<uint8_t> another = File();
  another[77] ^= 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> file, log;
    std::vector<uint8_t> expected;
    bool foreign;
  } cases[] = {
      {"its own file", File(), Log(), direct.bytes, false},
      {"another file", another, Log(), another, true},
      {"the file restored from before the log", backup, Log(), backup, true},
      {"a log without a record over another file", another, reset_log, another, false},
      {"the earlier version's log over its file", File(), AsEarlierVersion(Log()), direct.bytes, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::FaultPlanStorage f(c.file), l(c.log);
    const WalStorage::ReplayOutcome outcome = WalStorage::Replay(f, l);
    EXPECT_EQ(outcome.foreign, c.foreign);
    EXPECT_EQ(f.bytes, c.expected);
    EXPECT_EQ(l.bytes, c.log) << "a replay only reads the log";
  }
}

// A crash anywhere in two calls and the checkpoint after them, whatever
// part of the unsynced writes of the file and of the log the disk kept: the
// log is still the file's, and replays into the direct file as of the last
// flush that returned or a later one.
TEST_F(WalStorageTest, ACrashAnywhereLeavesTheLogTheFilesOwn) {
  // One plan for the file and the log, as one system's.
  std::shared_ptr<FaultPlan> plan;
  const auto start = [&] {
    plan = std::make_shared<FaultPlan>();
    direct = testdb::FaultPlanStorage(std::vector<uint8_t>(kFileSize, 0x11));
    auto f = std::make_unique<testdb::FaultPlanStorage>(std::vector<uint8_t>(kFileSize, 0x11), plan);
    auto l = std::make_unique<testdb::FaultPlanStorage>(plan);
    file_io = f.get();
    log_io = l.get();
    wal = std::make_unique<WalStorage>(std::move(f), std::move(l), Exact());
  };
  // What the direct file holds after each flush, and how many returned.
  std::vector<std::vector<uint8_t>> states;
  size_t returned = 0;
  const auto run = [&] {
    states = {direct.bytes};
    returned = 0;
    Write(10, 100, 1);
    Write(4000, 300, 2);
    Grow(kFileSize + 5000);
    states.push_back(direct.bytes);
    wal->Flush();
    ++returned;
    Write(30, 20, 3);
    Write(12000, 900, 4);
    states.push_back(direct.bytes);
    wal->Flush();
    ++returned;
    wal->Checkpoint();
  };
  start();
  const int writes = plan->Count(StorageOp::kWrite), flushes = plan->Count(StorageOp::kFlush);
  run();
  ASSERT_EQ(File(), direct.bytes);
  const int totals[2] = {plan->Count(StorageOp::kWrite) - writes, plan->Count(StorageOp::kFlush) - flushes};
  int images = 0;
  for (const StorageOp op : {StorageOp::kWrite, StorageOp::kFlush}) {
    for (int nth = 1; nth <= totals[op == StorageOp::kFlush]; ++nth) {
      SCOPED_TRACE(testing::Message() << (op == StorageOp::kWrite ? "write " : "flush ") << nth);
      start();
      plan->CrashAt(op, nth);
      ASSERT_EQ(CatchFailure(run).GetErreur(), FaultPlan::kCrashed);
      for (size_t kf = 0; kf <= file_io->Unsynced().size(); ++kf)
        for (size_t kl = 0; kl <= log_io->Unsynced().size(); ++kl) {
          SCOPED_TRACE(testing::Message() << "file " << kf << ", log " << kl);
          testdb::FaultPlanStorage f(file_io->ImageWithPrefix(kf)), l(log_io->ImageWithPrefix(kl));
          ASSERT_FALSE(WalStorage::Replay(f, l).foreign);
          ASSERT_NE(std::find(states.begin() + long(returned), states.end(), f.bytes), states.end());
          ++images;
        }
    }
  }
  EXPECT_GT(images, 20);
}

// A checkpoint that fails half way through the file's first page, then
// another call: the disk as it stands replays into the direct file.
TEST_F(WalStorageTest, ACheckpointThatFailedInTheFirstPageLeavesTheLogTheFilesOwn) {
  const std::vector<uint8_t> before = File();
  Write(2000, 100, 1);
  wal->Flush();
  file_io->plan().Fail(StorageOp::kWrite, 1, testdb::FaultRepeat::kOnce, FaultPlan::kIoError,
                       testdb::FaultLeaves::kHalf);
  EXPECT_EQ(CatchFailure([&] { wal->Checkpoint(); }).GetErreur(), FaultPlan::kIoError);
  ASSERT_NE(File(), before) << "half of the first page reached the file";
  ASSERT_NE(File(), direct.bytes);
  Write(20, 40, 2);
  wal->Flush();
  testdb::FaultPlanStorage f(File()), l(Log());
  EXPECT_FALSE(WalStorage::Replay(f, l).foreign);
  EXPECT_EQ(f.bytes, direct.bytes);
}

}  // namespace
