// Random index-block reads through the library's cache at its smallest and
// largest capacities, over a working set larger than both, with the hash
// lookup and with a walk of the used list. Prints hits, misses and the time
// per read.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "capi/page_cache.h"
#include "foundation/failinfo.h"

namespace {

// Bytes per block: both the length of each read and the step between block positions.
constexpr uint32_t kBlock = 512;
constexpr uint32_t kWorkingSet = 4000;  // blocks
constexpr int kReads = 200000;

class MemoryFile : public ZorvikCore::IPositionedStorage {
 public:
  explicit MemoryFile(uint32_t size) : bytes_(size) {
    // The pattern repeats every 256 bytes, and 512 * 13 is a multiple of 256, so the first byte of
    // each block is 0.
    for (uint32_t i = 0; i < size; ++i) bytes_[i] = uint8_t(i * 13);
  }
  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override {
    // A position at or past the end reads nothing; returning here also keeps the subtraction below
    // from wrapping.
    if (position >= bytes_.size()) return 0;
    const uint32_t n = std::min<uint32_t>(length, uint32_t(bytes_.size()) - position);
    std::memcpy(buffer, bytes_.data() + position, n);
    return n;
  }
  void WriteAt(uint32_t position, const void* data, uint32_t length) override {
    if (position + length > bytes_.size()) bytes_.resize(position + length);
    std::memcpy(bytes_.data() + position, data, length);
  }
  uint32_t Size() override { return uint32_t(bytes_.size()); }
  void Grow(uint32_t size) override { bytes_.resize(size); }
  void Flush() override {}

 private:
  std::vector<uint8_t> bytes_;
};

// Serves the cache from memory, so a miss costs a copy and no disk access.
class Base : public IPageCacheClient {
 public:
  Base() : file_(kWorkingSet * kBlock) {}
  int16_t GetCacheMode() override { return 1; }
  int16_t GetTableHandle() override { return 0; }
  ZorvikCore::IPositionedStorage& GetIndexStorage(int16_t) override { return file_; }
  void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) override {
    // A block cut off by the end of the file counts as an error, not as a partial read.
    if (file_.ReadAt(position, buffer, length) != length) Raise(kErrShortRead);
  }
  void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) override {
    file_.WriteAt(position, data, length);
  }

 private:
  MemoryFile file_;
};

struct Result {
  int32_t hits, misses;
  double ns_per_read;
};

// Each call builds its own file and cache, so no run profits from blocks an earlier one loaded,
// and the cold first reads are part of the time.
Result Run(int16_t capacity, bool linear) {
  Base base;
  PAGECACHE cache;
  cache.SetLinearLookup(linear);
  cache.InitPageCache(capacity);
  // The same sequence for both lookups, so their counts agree.
  std::mt19937 rng(42);
  // Both bounds are inclusive. The highest block, 3999, starts at 2047488 and ends exactly at the
  // file's 2048000 bytes, so no draw gives a short read.
  std::uniform_int_distribution<uint32_t> block(0, kWorkingSet - 1);
  uint8_t buffer[kBlock];
  uint32_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReads; ++i) {
    // The random draw sits inside the timed loop, so its cost is part of both lookups' time per
    // read and pulls their ratio towards 1.
    cache.ReadPageCached(base, 0, block(rng) * kBlock, buffer, kBlock);
    sink += buffer[0];
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // With the file's pattern the sum stays 0, so nothing is printed into the table.
  if (sink == 1) std::puts("");  // keeps the reads from being optimised away
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
  return {cache.Hits(), cache.Misses(), ns / kReads};
}

}  // namespace

int main() {
  std::printf("page cache: %d random reads over %u blocks\n", kReads, kWorkingSet);
  std::printf("%8s  %-9s %8s %8s %12s\n", "capacity", "lookup", "hits", "misses", "ns/read");
  for (int16_t capacity : {int16_t(100), int16_t(1950)}) {
    const Result hash = Run(capacity, false);
    const Result walk = Run(capacity, true);
    std::printf("%8d  %-9s %8d %8d %12.1f\n", capacity, "hash", hash.hits, hash.misses,
                hash.ns_per_read);
    std::printf("%8d  %-9s %8d %8d %12.1f\n", capacity, "list walk", walk.hits, walk.misses,
                walk.ns_per_read);
    std::printf("%8d  list walk / hash: %.1fx\n", capacity, walk.ns_per_read / hash.ns_per_read);
    // Capacity and sequence are equal in both runs, so differing counts mean that the lookups
    // found or replaced different blocks. The exit status then reports failure, after this
    // capacity's rows are printed.
    if (hash.hits != walk.hits || hash.misses != walk.misses) {
      std::fprintf(stderr, "the two lookups disagree\n");
      return 1;
    }
  }
  return 0;
}
