// A stand-in for the engine object of one open database, as the library's
// cache sees it: a database file in memory, temporary index files, and a
// count of the uncached transfers it was asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "capi/page_cache_client.h"
#include "engine/page.h"
#include "tests/engine/page_harness.h"

namespace testdb {

class FakeBase : public IPageCacheClient {
 public:
  // A database file of `blocks` blocks, block b filled with its pattern.
  FakeBase(int16_t handle, int blocks, int16_t mode = 2) : handle(handle), mode(mode) {
    dossier.bytes.resize(size_t(blocks) * 512);
    for (int b = 0; b < blocks; ++b) FillBlock(dossier.bytes, b, uint8_t(b * 7 + handle));
  }

  static void FillBlock(std::vector<uint8_t>& bytes, int block, uint8_t seed) {
    for (int i = 0; i < 512; ++i) bytes[size_t(block) * 512 + i] = uint8_t(seed + i);
  }

  int16_t GetCacheMode() override { return mode; }
  int16_t GetTableHandle() override { return handle; }
  ZorvikCore::IPositionedStorage& GetIndexStorage(int16_t index) override {
    return index < 0 ? temps.GetTempStorage(index) : dossier;
  }
  void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) override {
    ++direct_reads;
    ZorvikCore::PageLayer::ReadAtPos(dossier, position, buffer, length);
  }
  void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) override {
    ++direct_writes;
    ZorvikCore::PageLayer::WriteAtPos(dossier, position, data, length);
  }

  const uint8_t* OnDisk(uint32_t position) const { return dossier.bytes.data() + position; }

  int16_t handle;
  int16_t mode;
  FaultPlanStorage dossier;
  TempStorages temps;
  int direct_reads = 0;
  int direct_writes = 0;
};

}  // namespace testdb
