// Test stand-ins for what the engine supplies to the page layer: lock hooks
// that count and a table of temporary storages, and a database file opened
// as far as the page layer over a fault-plan storage.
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
#include "tests/fault_storage.h"

namespace testdb {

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
  FaultPlanStorage& GetTempStorage(int16_t number) { return Find(number, ZorvikCore::kErrBadIndexNumber); }
  FaultPlanStorage& Find(int16_t number, short code) {
    auto it = storages.find(number);
    if (it == storages.end()) Raise(code);
    return it->second;
  }
  uint32_t GetTempRecordCount(int16_t number) override { return counts[number]; }
  void SetTempRecordCount(int16_t number, uint32_t count) override { counts[number] = count; }

  std::map<int16_t, FaultPlanStorage> storages;
  std::map<int16_t, uint32_t> counts;
};

// A database file opened as far as the page layer: tables read, page layer
// over the file with counting hooks and cache, cached state loaded.
// `other` replaces the counting cache.
struct PageHarness {
  explicit PageHarness(std::vector<uint8_t> bytes, ZorvikCore::IBlockCache* other = nullptr)
      : storage(std::move(bytes)) {
    tables = ZorvikCore::ReadDossierTables(storage);
    page = std::make_unique<ZorvikCore::PageLayer>(tables.header, storage, hooks, other ? *other : cache,
                                                   temps, this);
    page->LoadCachedState();
  }

  FaultPlanStorage storage;
  CountingHooks hooks;
  ZorvikCore::CountingBlockCache cache;
  TempStorages temps;
  ZorvikCore::DossierTables tables;
  std::unique_ptr<ZorvikCore::PageLayer> page;
};

}  // namespace testdb
