// A log storage over two memory storages that the test sees: the file and
// the log, and beside them the same writes made directly, to compare.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/wal_storage.h"
#include "foundation/failinfo.h"
#include "tests/engine/memory_storage.h"
#include "tests/engine/wal_places.h"

namespace testdb {

using ZorvikCore::WalStorage;

// A memory storage that shares its bytes with the test, counts its
// flushes, and can be told to fail them.
class SharedStorage : public ZorvikCore::IPositionedStorage {
 public:
  explicit SharedStorage(MemoryStorage& inner) : inner_(inner) {}
  uint32_t ReadAt(uint32_t p, void* b, uint32_t n) override { return inner_.ReadAt(p, b, n); }
  void WriteAt(uint32_t p, const void* d, uint32_t n) override { inner_.WriteAt(p, d, n); }
  uint32_t Size() override { return inner_.Size(); }
  void Grow(uint32_t size) override {
    if (fail_grow) Fail(kDiskFull, kDiskFull);
    inner_.Grow(size);
  }
  void Flush() override {
    ++flushes;
    if (flush_delay.count() > 0) std::this_thread::sleep_for(flush_delay);
    if (fail_flushes > 0) {
      --fail_flushes;
      Fail(MemoryStorage::kIoError, MemoryStorage::kIoError);
    }
  }
  static constexpr short kDiskFull = -3112;
  std::atomic<int> flushes{0};
  int fail_flushes = 0;
  bool fail_grow = false;
  std::chrono::milliseconds flush_delay{0};

 private:
  MemoryStorage& inner_;
};

struct WalStorageTest : ::testing::Test {
  void SetUp() override { Start(WalStorage::Limits{}); }
  void Start(WalStorage::Limits limits) {
    auto f = std::make_unique<SharedStorage>(file);
    auto l = std::make_unique<SharedStorage>(log);
    file_io = f.get();
    log_io = l.get();
    wal = std::make_unique<WalStorage>(std::move(f), std::move(l), limits);
  }
  // The same bytes through the log and straight to the model.
  void Write(uint32_t position, uint32_t length, uint8_t seed) {
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(seed + i * 13);
    wal->WriteAt(position, data.data(), length);
    direct.WriteAt(position, data.data(), length);
  }
  void Grow(uint32_t size) {
    wal->Grow(size);
    direct.Grow(size);
  }
  // The file a crash leaves once the log is replayed over it.
  std::vector<uint8_t> Replayed(const std::vector<uint8_t>& log_bytes) {
    return testdb::Replayed(file.bytes, log_bytes);
  }
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> out(wal->Size());
    EXPECT_EQ(wal->ReadAt(0, out.data(), uint32_t(out.size())), out.size());
    return out;
  }

  MemoryStorage file{std::vector<uint8_t>(3 * 4096 + 100, 0x11)};
  MemoryStorage log;
  MemoryStorage direct{std::vector<uint8_t>(3 * 4096 + 100, 0x11)};
  SharedStorage* file_io = nullptr;
  SharedStorage* log_io = nullptr;
  std::unique_ptr<WalStorage> wal;
};

}  // namespace testdb
