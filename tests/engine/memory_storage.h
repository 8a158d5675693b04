// Test stand-ins for what the engine supplies to the page layer: storage in
// memory that can be told to fail, lock hooks that count, and a table of
// temporary storages.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/block_cache.h"
#include "engine/dossier_tables.h"
#include "engine/engine_errors.h"
#include "engine/lock_hooks.h"
#include "engine/page.h"
#include "engine/storage.h"
#include "foundation/failinfo.h"

namespace testdb {

class MemoryStorage : public ZorvikCore::IPositionedStorage {
 public:
  MemoryStorage() = default;
  explicit MemoryStorage(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override {
    ++reads;
    if (fail_reads) Raise(kIoError);
    if (position >= bytes.size()) return 0;
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size() - position));
    std::memcpy(buffer, bytes.data() + position, n);
    return n;
  }

  void WriteAt(uint32_t position, const void* data, uint32_t length) override {
    ++writes;
    // A failed write changes nothing.
    if (writes_before_failure == 0) Raise(kIoError);
    if (writes_before_failure > 0) --writes_before_failure;
    if (uint64_t{position} + length > bytes.size()) bytes.resize(uint64_t{position} + length);
    std::memcpy(bytes.data() + position, data, length);
  }

  uint32_t Size() override { return static_cast<uint32_t>(bytes.size()); }
  void Grow(uint32_t size) override { bytes.resize(size); }
  void Flush() override {}

  // The system error of a failed transfer: Windows error 29 (write fault).
  static constexpr short kIoError = -3029;

  std::vector<uint8_t> bytes;
  bool fail_reads = false;
  int writes_before_failure = -1;  // -1 never fails
  int reads = 0;
  int writes = 0;
};

// Counts each pair of hooks and checks that they nest.
class CountingHooks : public ZorvikCore::IEngineLockHooks {
 public:
  void LockAllocation() override { ++allocation_locks, ++allocation_depth; }
  void UnlockAllocation() override { --allocation_depth; }
  void LockFileIo() override { ++file_io_locks, ++file_io_depth; }
  void UnlockFileIo() override { --file_io_depth; }

  int allocation_locks = 0, allocation_depth = 0;
  int file_io_locks = 0, file_io_depth = 0;
};

// Temporary indexes and files share one table here: the tests give them
// numbers apart.
class TempStorages : public ZorvikCore::ITempStorages {
 public:
  ZorvikCore::IPositionedStorage& GetTempIndexStorage(int16_t number) override {
    return Find(number, ZorvikCore::kErrBadIndexNumber);
  }
  ZorvikCore::IPositionedStorage& GetTempFileStorage(int16_t number) override {
    return Find(number, ZorvikCore::kErrBadFileNumber);
  }
  // Either kind, for stand-ins that serve index storage alone.
  MemoryStorage& GetTempStorage(int16_t number) { return Find(number, ZorvikCore::kErrBadIndexNumber); }
  MemoryStorage& Find(int16_t number, short code) {
    auto it = storages.find(number);
    if (it == storages.end()) Raise(code);
    return it->second;
  }
  uint32_t GetTempRecordCount(int16_t number) override { return counts[number]; }
  void SetTempRecordCount(int16_t number, uint32_t count) override { counts[number] = count; }

  std::map<int16_t, MemoryStorage> storages;
  std::map<int16_t, uint32_t> counts;
};

// A database file opened as far as the page layer: tables read, page layer
// over the file with counting hooks and cache, cached state loaded.
struct PageHarness {
  explicit PageHarness(std::vector<uint8_t> bytes) : storage(std::move(bytes)) {
    tables = ZorvikCore::ReadDossierTables(storage);
    page = std::make_unique<ZorvikCore::PageLayer>(tables.header, storage, hooks, cache, temps, this);
    page->LoadCachedState();
  }

  MemoryStorage storage;
  CountingHooks hooks;
  ZorvikCore::CountingBlockCache cache;
  TempStorages temps;
  ZorvikCore::DossierTables tables;
  std::unique_ptr<ZorvikCore::PageLayer> page;
};

}  // namespace testdb
