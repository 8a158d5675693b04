// A log storage over two fault-plan storages in memory that the test sees
// (the file and the log), and beside them the same writes made directly,
// to compare.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/wal_storage.h"
#include "tests/engine/wal_places.h"
#include "tests/fault_storage.h"

namespace testdb {

using ZorvikCore::WalStorage;

// Flushes that take their time, as a disk's do, so that threads meet in
// them. Like a file, it takes writes while a flush is under way. Storages
// on one fault plan share one mutex, since the plan is not for threads.
class SlowFlushStorage : public ZorvikCore::IPositionedStorage {
 public:
  SlowFlushStorage(std::unique_ptr<FaultPlanStorage> inner, std::chrono::microseconds delay,
                   std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>())
      : mutex_(std::move(mutex)), inner_(std::move(inner)), delay_(delay) {}
  uint32_t ReadAt(uint32_t p, void* b, uint32_t n) override {
    std::lock_guard lock(*mutex_);
    return inner_->ReadAt(p, b, n);
  }
  void WriteAt(uint32_t p, const void* d, uint32_t n) override {
    std::lock_guard lock(*mutex_);
    inner_->WriteAt(p, d, n);
  }
  uint32_t Size() override {
    std::lock_guard lock(*mutex_);
    return inner_->Size();
  }
  void Grow(uint32_t size) override {
    std::lock_guard lock(*mutex_);
    inner_->Grow(size);
  }
  void Flush() override {
    std::this_thread::sleep_for(delay_);
    std::lock_guard lock(*mutex_);
    inner_->Flush();
  }

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_ptr<FaultPlanStorage> inner_;
  std::chrono::microseconds delay_;
};

struct WalStorageTest : ::testing::Test {
  static constexpr uint32_t kFileSize = 3 * 4096 + 100;

  // The log as long as its records, so that its end is theirs.
  static WalStorage::Limits Exact() { return WalStorage::Limits{4u << 20, 4096, 0}; }
  void SetUp() override { Start(Exact()); }
  void Start(WalStorage::Limits limits, std::chrono::microseconds flush_delay = {}) {
    auto f = std::make_unique<FaultPlanStorage>(std::vector<uint8_t>(kFileSize, 0x11));
    auto l = std::make_unique<FaultPlanStorage>();
    file_io = f.get();
    log_io = l.get();
    std::unique_ptr<ZorvikCore::IPositionedStorage> log;
    if (flush_delay.count() > 0)
      log = std::make_unique<SlowFlushStorage>(std::move(l), flush_delay);
    else
      log = std::move(l);
    wal = std::make_unique<WalStorage>(std::move(f), std::move(log), limits);
  }
  std::vector<uint8_t>& File() { return file_io->bytes; }
  std::vector<uint8_t>& Log() { return log_io->bytes; }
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
    return testdb::Replayed(File(), log_bytes);
  }
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> out(wal->Size());
    EXPECT_EQ(wal->ReadAt(0, out.data(), uint32_t(out.size())), out.size());
    return out;
  }

  FaultPlanStorage direct{std::vector<uint8_t>(kFileSize, 0x11)};
  FaultPlanStorage* file_io = nullptr;
  FaultPlanStorage* log_io = nullptr;
  std::unique_ptr<WalStorage> wal;
};

}  // namespace testdb
