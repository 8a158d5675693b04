// What the library's index-block cache needs of the engine object of one open
// database. The library engine supplies it; tests supply a stand-in.
#pragma once

#include <cstdint>

#include "engine/storage.h"

class IPageCacheClient {
 public:
  virtual ~IPageCacheClient() = default;
  // 0 no caching, 1 write-through, 2 deferred writing.
  virtual int16_t GetCacheMode() = 0;
  // The database's entry in the open-database table.
  virtual int16_t GetTableHandle() = 0;
  // The file that holds the blocks of `index`: the database file for
  // numbers >= 0, a temporary index's own file otherwise.
  virtual ZorvikCore::IPositionedStorage& GetIndexStorage(int16_t index) = 0;
  // Uncached transfers on the database file, through the engine's own path
  // (under its file-I/O hooks); a short read raises -110.
  virtual void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) = 0;
  virtual void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) = 0;
};
