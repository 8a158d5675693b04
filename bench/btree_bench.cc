// Insert and lookup on one index of a million keys, in memory and on a file
// in /tmp: microseconds per operation and block reads and writes per
// operation. Usage: btree_bench [memory keys] [file keys]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file_storage.h"
#include "foundation/file_api.h"
#include "engine/btree.h"
#include "engine/dossier_tables.h"
#include "engine/page.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "tests/engine/btree_harness.h"
#include "tests/engine/page_harness.h"
#include "tests/engine/test_builder.h"

namespace {

using namespace ZorvikCore;

// Leaf positions of records numbered from the first cell on, 8 bytes apart;
// the benchmark never reads record data.
class BenchRecords : public IRecordAccess {
 public:
  // One leaf slot per key, all zero at first. Every access goes through at(), so a position past
  // the last record throws instead of touching other memory.
  BenchRecords(uint32_t first, size_t count) : first_(first), leaves_(count) {}
  // No record bytes exist here, so a tree operation that asked for them would end the run with an
  // error instead of being measured.
  void ReadRecord(int16_t, uint32_t, std::vector<uint8_t>&) override { Raise(ZorvikCore::kErrBadBlock); }
  uint32_t GetLeafPosition(int16_t, uint32_t position, int16_t) override { return leaves_.at(Slot(position)); }
  void SetLeafPosition(int16_t, uint32_t position, int16_t, uint32_t leaf) override {
    leaves_.at(Slot(position)) = leaf;
  }
  uint32_t GetBaseFree() override { return 1u << 30; }
  // The inverse of Slot: record 3 sits at first_ + 24, and Slot turns that back into (24) / 8 = 3.
  // Both must keep the same spacing.
  uint32_t Position(size_t i) const { return first_ + static_cast<uint32_t>(i) * 8; }

 private:
  size_t Slot(uint32_t position) const { return (position - first_) / 8; }
  uint32_t first_;
  std::vector<uint32_t> leaves_;
};

struct Result {
  double insert_us, lookup_us;
  double insert_reads, insert_writes, lookup_reads;
  int depth;
};

Result Run(IPositionedStorage& storage, size_t keys) {
  // Each object is built on the ones above it, and locals are destroyed in reverse, so the tree
  // goes before the page layer, cache and tables it was given.
  DossierTables tables = ReadDossierTables(storage);
  testdb::CountingHooks hooks;
  CountingBlockCache cache;
  testdb::TempStorages temps;
  PageLayer page(tables.header, storage, hooks, cache, temps, &storage);
  page.LoadCachedState();
  testdb::TableIndexState state(tables);
  BenchRecords records(tables.header.data_start, keys);
  IndexTree tree(page, tables.header, state, records);

  // The fixed seed gives the same keys for the same count on every run. Nothing filters repeats: a
  // million 32-bit draws hold about 116 equal pairs, which differ only in record position.
  std::mt19937 rng(42);
  std::vector<uint32_t> values(keys);
  for (uint32_t& v : values) v = rng();
  const auto key_of = [](uint32_t v, uint8_t* key) {
    // Clears the whole buffer, since only four bytes are set below. Big-endian order makes a byte
    // comparison agree with the numeric one: 255 is 00 00 00 FF and sorts before 256, 00 00 01 00.
    std::fill(key, key + kKeyBufferSize, 0);
    StoreU32BE(key, v);
  };
  uint8_t key[kKeyBufferSize];
  using Clock = std::chrono::steady_clock;

  Result r{};
  // Taken after the setup, so the blocks read while loading the tables and cached state stay out
  // of the insert figures.
  BlockCacheCounters before = cache.Counters();
  auto start = Clock::now();
  for (size_t i = 0; i < keys; ++i) {
    key_of(values[i], key);
    const uint32_t position = records.Position(i);
    // The insert runs first, as an argument, and the leaf it returns is then recorded for this
    // position.
    records.SetLeafPosition(0, position, 0, tree.InsertIndexKey(0, position, key));
  }
  auto us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  r.insert_us = us / keys;
  r.insert_reads = double(cache.Counters().misses - before.misses) / keys;
  r.insert_writes = double(cache.Counters().writes - before.writes) / keys;

  // Lookups follow a new order, not the insertion order. The shuffle comes before the clock
  // restarts, while the cache keeps what the inserts left in it.
  std::shuffle(values.begin(), values.end(), rng);
  before = cache.Counters();
  start = Clock::now();
  size_t found_count = 0;
  for (size_t i = 0; i < keys; ++i) {
    key_of(values[i], key);
    bool found = false;
    tree.SearchIndex(0, key, true, &found);
    found_count += found;
  }
  us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  r.lookup_us = us / keys;
  r.lookup_reads = double(cache.Counters().misses - before.misses) / keys;
  if (found_count != keys) std::fprintf(stderr, "lookups found %zu of %zu keys\n", found_count, keys);
  key_of(values[0], key);
  // Descends once after all timing and counting, so finding the depth costs neither figure
  // anything.
  r.depth = tree.DescendIndex(0, key, false).depth;
  return r;
}

void Print(const char* where, size_t keys, const Result& r) {
  std::printf("%-8s %8zu keys, depth %d: insert %.2f us/op (%.2f reads, %.2f writes/op), "
              "lookup %.2f us/op (%.2f reads/op)\n",
              where, keys, r.depth, r.insert_us, r.insert_reads, r.insert_writes, r.lookup_us,
              r.lookup_reads);
}

std::vector<uint8_t> EmptyDatabase(size_t keys) {
  // Room for the index area at half-filled leaves of 4-byte keys, and more.
  const uint32_t size = static_cast<uint32_t>(keys * 40 + (4u << 20));
  // A million keys give 40,000,000 + 4,194,304 = 44,194,304 bytes. The sum must fit in 32 bits.
  return testdb::Database(testdb::OneFile(0x60000, {testdb::Index{0, 0, {testdb::Segment{0, 4, 24}}}}, size))
      .bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t memory_keys = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const size_t file_keys = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000;
  const short status = GuardedStatus([&] {
    testdb::FaultPlanStorage memory(EmptyDatabase(memory_keys));
    Print("memory", memory_keys, Run(memory, memory_keys));
    // Leaves only the lambda: a file count of 0 skips the disk run.
    if (file_keys == 0) return;
    const std::string path = "/tmp/zvbench-" + std::to_string(::getpid()) + ".zvd";
    FailZvErr(FileCreate(path.c_str(), 0, 0, 0));
    FILEHANDLE handle{};
    FailZvErr(FileOpen(path.c_str(), 0, &handle, kFileModeExclusive));
    {
      // The inner scope destroys the storage object before its handle is closed below.
      FileStorage file(handle);
      const std::vector<uint8_t> bytes = EmptyDatabase(file_keys);
      // The complete empty image must be in the file before Run, which starts by reading its
      // tables from the storage.
      file.WriteAt(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
      Print("file", file_keys, Run(file, file_keys));
    }
    FileClose(handle);
    FileDelete(path.c_str(), 0);
  });
  if (status != 0) std::fprintf(stderr, "benchmark failed with %d\n", status);
  return status == 0 ? 0 : 1;
}
