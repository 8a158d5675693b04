// The page cache below the undo storage: every read through it must give
// what the storage under it holds, also after writes and size changes that
// failed half way; repeated reads must not reach the storage; and the open
// path puts it over the database file when the file is held exclusively.
#include "engine/cached_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/guarded.h"
#include "tests/fault_storage.h"
#include "tests/engine/record_fixture.h"
#include "tests/engine/wal_places.h"

namespace {

using ZorvikCore::CachedStorage;
using ZorvikCore::IPositionedStorage;
using testdb::FaultLeaves;
using testdb::FaultPlan;
using testdb::FaultPlanStorage;
using testdb::FaultRepeat;
using testdb::StorageOp;

constexpr uint32_t kPage = CachedStorage::kPageSize;

// What a failing size change leaves, by the number the history prints: the
// size kept, the new size, or half the way to it.
constexpr FaultLeaves kGrowLeaves[] = {FaultLeaves::kNothing, FaultLeaves::kAll, FaultLeaves::kHalf};

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// What a plain read of the storage's bytes gives.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& bytes, uint32_t position, uint32_t length) {
  if (position >= bytes.size()) return {};
  const size_t n = std::min<size_t>(length, bytes.size() - position);
  return {bytes.begin() + position, bytes.begin() + static_cast<long>(position + n)};
}

struct ModelCase {
  const char* name;
  size_t pages;
  uint32_t initial_size;
  uint32_t seed;
  // false: the caller serializes the transfers, and the cache takes no mutex.
  bool locked = true;
};

class CachedStorageModel : public testing::TestWithParam<ModelCase> {};

TEST_P(CachedStorageModel, EveryReadGivesWhatTheStorageHolds) {
  const ModelCase c = GetParam();
  auto owned = std::make_unique<FaultPlanStorage>(Pattern(c.initial_size, c.seed));
  FaultPlanStorage& inner = *owned;
  CachedStorage cache(std::move(owned), c.pages, c.locked);
  std::mt19937 rng(c.seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  constexpr uint32_t kLimit = 200000;

  // Positions crowd at page borders, at the end and in the first bytes,
  // where the header fields are read again and again.
  auto position = [&]() -> uint32_t {
    const int64_t size = static_cast<int64_t>(inner.bytes.size());
    int64_t p = 0;
    switch (below(4)) {
      case 0: p = int64_t{below(kLimit / kPage + 1)} * kPage + below(17) - 8; break;
      case 1: p = size + below(129) - 64; break;
      case 2: p = below(kLimit); break;
      default: p = below(600); break;
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, kLimit));
  };
  // From nothing to more pages than the cache takes in one transfer.
  auto length = [&]() -> uint32_t {
    switch (below(5)) {
      case 0: return below(2);
      case 1: return 1 + below(8);
      case 2: return 1 + below(64);
      case 3: return 1 + below(2 * kPage + 100);
      default: return 1 + below(20 * kPage);
    }
  };

  // The steps before a failure, to replay it.
  std::vector<std::string> history;
  int lent_blocks = 0;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step << ", after:" << testing::PrintToString(history));
    if (history.size() == 6) history.erase(history.begin());
    const uint32_t kind = below(100);
    const uint32_t at = position();
    if (kind < 55) {
      // Some reads fail when they reach the storage; the pages they were
      // loading must not be kept.
      const bool fail = below(8) == 0;
      const uint32_t n = length();
      std::vector<uint8_t> got(n);
      uint32_t count = 0;
      if (fail) inner.plan().Fail(StorageOp::kRead, 1, FaultRepeat::kFromThenOn);
      history.push_back((fail ? "failing read " : "read ") + std::to_string(n) + " at " + std::to_string(at));
      const short status = GuardedStatus([&] { count = cache.ReadAt(at, got.data(), n); });
      inner.plan().Heal();
      if (status != 0) {
        ASSERT_TRUE(fail);
        ASSERT_EQ(status, FaultPlan::kIoError);
        continue;
      }
      got.resize(count);
      ASSERT_EQ(got, Expected(inner.bytes, at, n)) << "read " << n << " at " << at;
      // A block lent in place holds the storage's bytes; one of a read
      // inside one page is always lent (read twice: after a size change that failed
      // half way, the first read finds the size unsure and reads around).
      const uint32_t visit_at = below(2) ? at : position();
      const uint32_t visit_n = std::min<uint32_t>(512, below(2) ? std::max(count, 1u) : 1 + below(600));
      if (visit_at == at) {
        ASSERT_EQ(cache.ReadAt(at, got.data(), count), count);
      }
      std::vector<uint8_t> lent;
      const bool visited =
          cache.VisitAt(visit_at, visit_n, [&](const uint8_t* b) { lent.assign(b, b + visit_n); });
      if (visited) {
        ++lent_blocks;
        ASSERT_EQ(lent, Expected(inner.bytes, visit_at, visit_n)) << "visit " << visit_n << " at " << visit_at;
        ASSERT_EQ(lent.size(), visit_n);
      }
      if (visit_at == at && count >= visit_n && at / kPage == (at + count - 1) / kPage) {
        ASSERT_TRUE(visited) << "a page just read is not lent: " << visit_n << " at " << at;
      }
      // The same bytes where the cache holds them: the unlocked cache
      // lends the page just read whole.
      std::vector<uint8_t> seen;
      const bool seen_whole =
          cache.VisitAt(at, n, [&](const uint8_t* bytes) { seen.assign(bytes, bytes + n); });
      const bool one_page = n > 0 && count == n && at / kPage == (at + n - 1) / kPage;
      if (!c.locked) {
        ASSERT_EQ(seen_whole, one_page) << "visit " << n << " at " << at;
      }
      if (seen_whole) {
        ASSERT_EQ(seen, got) << "visit " << n << " at " << at;
      }
    } else if (kind < 62) {
      // A visit of what may be gone since: a page given up, written over or
      // past the end after a shrink.
      const uint32_t n = 1 + below(64);
      history.push_back("visit " + std::to_string(n) + " at " + std::to_string(at));
      std::vector<uint8_t> seen;
      if (cache.VisitAt(at, n, [&](const uint8_t* bytes) { seen.assign(bytes, bytes + n); })) {
        ASSERT_EQ(seen, Expected(inner.bytes, at, n)) << "visit " << n << " at " << at;
      }
    } else if (kind < 85 || (kind >= 94 && kind < 97)) {
      const bool fail = kind >= 94 && kind < 97;
      const uint32_t n = std::min(length(), kLimit - at);
      // Never empty: a write of nothing still names its bytes.
      const std::vector<uint8_t> data = Pattern(std::max(n, 1u), static_cast<uint32_t>(step));
      // The first half of a failing write reaches the storage.
      if (fail) inner.plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kOnce, FaultPlan::kIoError, FaultLeaves::kHalf);
      // Half the writes first keep what they replace, as the undo storage
      // asks: the bytes before the write, failed or not.
      const bool keeping = below(2) == 0;
      const uint32_t keep = keeping ? below(n + 1) : 0;
      const std::vector<uint8_t> before = Expected(inner.bytes, at, keep);
      std::vector<uint8_t> old(keep);
      uint32_t kept = UINT32_MAX;
      history.push_back((fail ? "failing write " : "write ") + std::to_string(n) + " at " + std::to_string(at) +
                        (keeping ? " keeping " + std::to_string(keep) : ""));
      const short status = GuardedStatus([&] {
        if (keeping)
          cache.ReadThenWriteAt(at, old.data(), keep, data.data(), n, &kept);
        else
          cache.WriteAt(at, data.data(), n);
      });
      ASSERT_EQ(status, fail ? FaultPlan::kIoError : 0);
      if (keeping) {
        ASSERT_EQ(kept, before.size()) << "kept of " << keep << " at " << at;
        old.resize(kept);
        ASSERT_EQ(old, before) << "kept of " << keep << " at " << at;
      }
    } else {
      // Shrinks and growths, some failing with the size left anywhere.
      const uint32_t size = below(2) ? at : std::min(at + length(), kLimit);
      const bool fail = kind >= 97 || below(8) == 0;
      const uint32_t failure = fail ? 1 + below(3) : 0;
      if (fail)
        inner.plan().Fail(StorageOp::kSizeChange, 1, FaultRepeat::kOnce, FaultPlan::kIoError,
                          kGrowLeaves[failure - 1]);
      history.push_back("grow " + std::to_string(inner.bytes.size()) + " to " + std::to_string(size) +
                        " failing " + std::to_string(failure));
      ASSERT_EQ(GuardedStatus([&] { cache.Grow(size); }), fail ? FaultPlan::kIoError : 0);
    }
    // Asked now and then only, so that reads also meet a size still to ask.
    if (below(4) == 0) {
      ASSERT_EQ(cache.Size(), inner.bytes.size());
    }
  }
  EXPECT_GT(lent_blocks, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CachedStorageModel,
    testing::Values(ModelCase{"OnePage", 1, 5000, 1}, ModelCase{"FourPages", 4, 0, 2},
                    ModelCase{"FourPagesWholeEnd", 4, 3 * kPage, 3},
                    ModelCase{"Default", CachedStorage::kDefaultPages, 3 * kPage + 17, 4},
                    ModelCase{"DefaultLarge", CachedStorage::kDefaultPages, 90000, 5},
                    ModelCase{"Many", 256, 12345, 6},
                    ModelCase{"ManyUnlocked", 256, 12345, 6, false},
                    ModelCase{"FourPagesUnlocked", 4, 0, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CachedStorage, RepeatedReadsAndSizeQueriesStayInMemory) {
  auto owned = std::make_unique<FaultPlanStorage>(Pattern(20000, 7));
  FaultPlanStorage& inner = *owned;
  CachedStorage cache(std::move(owned));
  uint8_t field[4];
  // Header and state fields, read as the engine reads them on every call.
  for (int i = 0; i < 10; ++i) {
    for (uint32_t at : {238u, 254u, 19456u, 19476u}) ASSERT_EQ(cache.ReadAt(at, field, 4), 4u);
    EXPECT_EQ(cache.Size(), 20000u);
  }
  EXPECT_EQ(inner.plan().Count(StorageOp::kRead), 2);
  EXPECT_EQ(inner.plan().Count(StorageOp::kSize), 1);

  // A written field reads back without a read; so does a record added at
  // the end, in the page that held the end.
  const uint8_t value[4] = {1, 2, 3, 4};
  cache.WriteAt(240, value, 4);
  const std::vector<uint8_t> record = Pattern(32, 8);
  cache.WriteAt(20000, record.data(), 32);
  std::vector<uint8_t> got(32);
  ASSERT_EQ(cache.ReadAt(240, got.data(), 4), 4u);
  EXPECT_EQ(std::memcmp(got.data(), value, 4), 0);
  ASSERT_EQ(cache.ReadAt(20000, got.data(), 32), 32u);
  EXPECT_EQ(got, record);
  EXPECT_EQ(cache.Size(), 20032u);
  EXPECT_EQ(inner.plan().Count(StorageOp::kRead), 2);
  EXPECT_EQ(inner.plan().Count(StorageOp::kSize), 1);
  // A whole page written past the end is known too.
  const std::vector<uint8_t> page = Pattern(kPage, 9);
  cache.WriteAt(6 * kPage, page.data(), kPage);
  got.resize(kPage);
  ASSERT_EQ(cache.ReadAt(6 * kPage, got.data(), kPage), kPage);
  EXPECT_EQ(got, page);
  EXPECT_EQ(inner.plan().Count(StorageOp::kRead), 2);

  // A failed write leaves its page to be read again, as the storage has it.
  inner.plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kOnce, FaultPlan::kIoError, FaultLeaves::kHalf);
  EXPECT_EQ(GuardedStatus([&] { cache.WriteAt(238, record.data(), 8); }), FaultPlan::kIoError);
  ASSERT_EQ(cache.ReadAt(238, got.data(), 8), 8u);
  EXPECT_EQ(std::memcmp(got.data(), inner.bytes.data() + 238, 8), 0);
  EXPECT_EQ(inner.plan().Count(StorageOp::kRead), 3);
}

// A storage of `pages` pages whose bytes follow from their position, so that
// large ones cost no memory; counts its reads.
class PatternStorage : public IPositionedStorage {
 public:
  explicit PatternStorage(uint32_t pages) : size_(pages * kPage) {}
  static uint8_t ByteAt(uint32_t position) { return static_cast<uint8_t>(position * 7 + position / kPage); }
  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override {
    ++reads;
    const uint32_t n = position >= size_ ? 0 : std::min(length, size_ - position);
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) out[i] = ByteAt(position + i);
    return n;
  }
  void WriteAt(uint32_t, const void*, uint32_t) override { ADD_FAILURE() << "no writes here"; }
  uint32_t Size() override { return size_; }
  void Grow(uint32_t) override { ADD_FAILURE() << "no growth here"; }
  void Flush() override {}
  int reads = 0;

 private:
  uint32_t size_;
};

// Past its own pages a storage takes buffers from the process budget; once
// that is spent it reuses its own least recently used pages, and every read
// still gives the right bytes.
TEST(CachedStorage, PagesBeyondTheOwnComeFromOneBudgetForTheProcess) {
  const size_t own = CachedStorage::kOwnPages;
  const auto pages = static_cast<uint32_t>(CachedStorage::kDefaultPages);
  const size_t before = CachedStorage::SharedPagesInUse();
  std::vector<std::unique_ptr<CachedStorage>> caches;
  std::vector<PatternStorage*> inners;
  const auto read_all = [&](size_t c) {
    uint8_t byte = 0;
    for (uint32_t p = 0; p < pages; ++p) {
      ASSERT_EQ(caches[c]->ReadAt(p * kPage + 5, &byte, 1), 1u);
      ASSERT_EQ(byte, PatternStorage::ByteAt(p * kPage + 5)) << c << " " << p;
    }
  };
  // Enough storages to spend the budget and leave the last one short.
  const size_t count = CachedStorage::kSharedPages / (pages - own) + 1;
  for (size_t c = 0; c < count; ++c) {
    auto inner = std::make_unique<PatternStorage>(pages);
    inners.push_back(inner.get());
    caches.push_back(std::make_unique<CachedStorage>(std::move(inner)));
    read_all(c);
    if (HasFailure()) return;
  }
  EXPECT_EQ(CachedStorage::SharedPagesInUse(), CachedStorage::kSharedPages);
  // The first storage keeps all its pages; the last one only what it got.
  for (size_t c : {size_t{0}, count - 1}) {
    const int reads = inners[c]->reads;
    read_all(c);
    if (c == 0) EXPECT_EQ(inners[c]->reads, reads);
    else EXPECT_GT(inners[c]->reads, reads);
  }
  caches.front().reset();
  EXPECT_EQ(CachedStorage::SharedPagesInUse(), CachedStorage::kSharedPages - (pages - own));
  caches.clear();
  EXPECT_EQ(CachedStorage::SharedPagesInUse(), before);
}

// --- The database file -----------------------------------------------------

using namespace recordtest;

struct CountingEngine : CZVLOCAL {
  using CZVLOCAL::CZVLOCAL;
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    // Counts what reaches the file below whatever the engine stacks over it.
    auto s = std::make_unique<FaultPlanStorage>(CZVLOCAL::MakeDossierStorage(handle));
    file = s.get();
    return s;
  }
  FaultPlanStorage* file = nullptr;
};

class CachedDatabase : public testing::TestWithParam<int16_t> {};

// An exclusive open keeps pages; a shared one, whose file others may
// write, reads the file each time.
TEST_P(CachedDatabase, RecordsReadBackAndRepeatedReadsStayInMemoryOnlyWhenExclusive) {
  const int16_t mode = GetParam();
  const bool exclusive = mode != ZorvikCore::kOpenShared;
  testdb::DiskDatabase disk(RecordDescription(0x60000, 200000));
  auto e = testdb::EngineOn<CountingEngine>(disk);
  ASSERT_EQ(e->OpenBase(mode), 0);
  e->LeaveCall();
  std::vector<std::pair<uint32_t, Record>> added;
  for (uint32_t k = 0; k < 300; ++k) {
    Record r = MakeRecord(k * 7 + 1, static_cast<uint16_t>(k % 3), 0, "cached", 0x3C);
    RECORDPOS pos;
    ASSERT_EQ(RecordFile::Status([&] { return e->WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
    added.emplace_back(pos.record, r);
  }
  // A change asks the size of nothing when the size is kept.
  const int sizes = e->file->plan().Count(StorageOp::kSize);
  Record r = MakeRecord(5000, 1, 0, "one more", 0x11);
  RECORDPOS pos;
  ASSERT_EQ(RecordFile::Status([&] { return e->WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
  added.emplace_back(pos.record, r);
  if (exclusive)
    EXPECT_EQ(e->file->plan().Count(StorageOp::kSize), sizes);
  else
    EXPECT_GT(e->file->plan().Count(StorageOp::kSize), sizes);

  Record buffer(kRecordLength);
  ASSERT_EQ(e->SetRecordPos(kUnique, pos.record, buffer.data(), &pos), 0);
  const int reads = e->file->plan().Count(StorageOp::kRead);
  ASSERT_EQ(e->SetRecordPos(kUnique, pos.record, buffer.data(), &pos), 0);
  EXPECT_EQ(buffer, r);
  if (exclusive)
    EXPECT_EQ(e->file->plan().Count(StorageOp::kRead), reads);
  else
    EXPECT_GT(e->file->plan().Count(StorageOp::kRead), reads);

  // What went through the cache is in the file.
  ASSERT_EQ(e->CloseBase(), 0);
  auto again = testdb::EngineOn(disk);
  ASSERT_EQ(again->OpenBase(ZorvikCore::kOpenExclusive), 0);
  again->LeaveCall();
  for (const auto& [p, want] : added) {
    ASSERT_EQ(again->SetRecordPos(kUnique, p, buffer.data(), &pos), 0);
    ASSERT_EQ(buffer, want);
  }
  uint32_t n = 0;
  EXPECT_EQ(again->GetNbElem(0, 0, &n), added.size());
  EXPECT_EQ(again->CloseBase(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CachedDatabase, testing::Values(0, 1, 2));

}  // namespace

// --- Records read where the cache holds them --------------------------------

// The library's engine, called one call at a time: its cache takes no lock
// and lends its pages to record reads. `alone` false is the server's
// locked cache, the reference: it lends a page only on its shared hold.
struct LendingEngine : CZVLOCAL {
  using CZVLOCAL::CZVLOCAL;
  bool CalledOneAtATime() const override { return alone; }
  std::unique_ptr<ZorvikCore::IWalPlace> MakeWalPlace() override { return std::make_unique<testdb::NoWalPlace>(); }
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    auto s = std::make_unique<FaultPlanStorage>(CZVLOCAL::MakeDossierStorage(handle));
    file = s.get();
    return s;
  }
  bool alone = true;
  FaultPlanStorage* file = nullptr;
};

struct Lending {
  testdb::DiskDatabase disk;
  std::unique_ptr<LendingEngine> e;
  std::vector<uint32_t> positions;
  Lending(const testdb::Description& d, bool alone) : disk(d), e(testdb::EngineOn<LendingEngine>(disk)) {
    e->alone = alone;
    EXPECT_EQ(e->OpenBase(ZorvikCore::kOpenExclusive), 0);
    e->LeaveCall();
  }
  short Add(Record r) {
    RECORDPOS pos;
    const short s = RecordFile::Status([&] { return e->WriteRecord(0, r.data(), &pos, nullptr, 7); });
    if (s == 0) positions.push_back(pos.record);
    return s;
  }
  // Every read a caller can see: each record by its position, then the walk
  // of the unique index.
  std::vector<std::pair<short, Record>> Reads() {
    std::vector<std::pair<short, Record>> out;
    Record buffer(kRecordLength);
    RECORDPOS pos;
    for (uint32_t p : positions) {
      std::fill(buffer.begin(), buffer.end(), 0xEE);
      out.emplace_back(RecordFile::Status([&] { return e->SetRecordPos(kUnique, p, buffer.data(), &pos); }), buffer);
    }
    int32_t end = 0;
    short s = RecordFile::Status([&] { return e->ReadFirst(kUnique, buffer.data(), &pos, &end); });
    for (int n = 0; s == 0 && n < 1000; ++n) {
      out.emplace_back(s, buffer);
      s = RecordFile::Status([&] { return e->ReadNext(kUnique, buffer.data(), &pos, &end); });
    }
    out.emplace_back(s, Record{});
    return out;
  }
};

// The record read before each case: the 58th added.
constexpr uint32_t kReadRank = 57;

// The record at `pos` with its bytes past the keys and the long field
// changed, its long field's text given another length.
Record Changed(Lending& l, RECORDPOS pos, uint8_t fill) {
  Record r(kRecordLength);
  EXPECT_EQ(l.e->SetRecordPos(kUnique, pos.record, r.data(), &pos), 0);
  std::fill(r.begin() + kLongAt + kLongSize, r.end(), fill);
  const std::string text = "changed, longer";
  r[kLongAt] = static_cast<uint8_t>(text.size());
  std::memcpy(r.data() + kLongAt + 1, text.data(), text.size());
  return r;
}

struct LendCase {
  const char* name;
  // Run between the read that left `at` and the reads compared.
  std::function<short(Lending& l, RECORDPOS at)> run;
  bool fails = false;
};

class InPlaceRecordReads : public testing::TestWithParam<bool> {};

TEST_P(InPlaceRecordReads, AnswerAsTheCopyingCacheWhateverHappenedBetween) {
  const LendCase cases[] = {
      {"nothing", [](Lending&, RECORDPOS) -> short { return 0; }},
      {"an update of the record",
       [](Lending& l, RECORDPOS pos) {
         Record r = Changed(l, pos, 0x5A);
         uint8_t changed[32] = {};
         return RecordFile::Status([&] { return l.e->UpdateRecord(0, r.data(), &pos, 0, changed); });
       }},
      {"a delete of the record",
       [](Lending& l, RECORDPOS pos) {
         return RecordFile::Status([&] { return l.e->DeleteRecord(0, &pos, 7); });
       }},
      {"an update that fails half way and is rolled back",
       [](Lending& l, RECORDPOS pos) {
         Record r = Changed(l, pos, 0x77);
         uint8_t changed[32] = {};
         l.e->file->plan().Fail(StorageOp::kWrite, 1, FaultRepeat::kOnce, FaultPlan::kIoError, FaultLeaves::kHalf);
         const short s = RecordFile::Status([&] { return l.e->UpdateRecord(0, r.data(), &pos, 0, changed); });
         l.e->file->plan().Heal();
         return s;
       },
       true},
      {"writes of other records",
       [](Lending& l, RECORDPOS) {
         short s = 0;
         for (uint32_t k = 0; k < 40 && s == 0; ++k) s = l.Add(MakeRecord(90001 + k, 1, 0, "new", 0x21));
         return s;
       }},
  };
  testdb::Description d = RecordDescription(0x60000, 200000);
  if (!GetParam()) d.files = {testdb::File{kRecordLength, {}}};
  for (const LendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Lending lent(d, true), copied(d, false);
    for (Lending* l : {&lent, &copied})
      for (uint32_t k = 0; k < 200; ++k)
        ASSERT_EQ(l->Add(MakeRecord(k * 3 + 1, static_cast<uint16_t>(k % 5), 0, k % 2 ? "odd" : "", 0x3C)), 0);
    ASSERT_EQ(lent.positions, copied.positions);
    const uint32_t at = lent.positions[kReadRank];
    Record buffer(kRecordLength);
    RECORDPOS lent_at, copied_at;
    ASSERT_EQ(lent.e->SetRecordPos(kUnique, at, buffer.data(), &lent_at), 0);
    ASSERT_EQ(copied.e->SetRecordPos(kUnique, at, buffer.data(), &copied_at), 0);
    const short status = c.run(lent, lent_at);
    EXPECT_EQ(status != 0, c.fails) << status;
    EXPECT_EQ(status, c.run(copied, copied_at));
    const auto want = copied.Reads();
    EXPECT_EQ(lent.Reads(), want);
    EXPECT_GT(want.size(), lent.positions.size());
    for (Lending* l : {&lent, &copied}) EXPECT_EQ(l->e->CloseBase(), 0);
    EXPECT_EQ(lent.disk.Bytes(), copied.disk.Bytes());
  }
}

INSTANTIATE_TEST_SUITE_P(LongFields, InPlaceRecordReads, testing::Bool(),
                         [](const auto& info) { return info.param ? "WithALongField" : "WithoutLongFields"; });
