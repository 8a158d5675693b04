// What the library's index-block cache needs of the engine object of one open
// database: what the page layer lends any block cache, and the database's
// entry in the open-database table. The library's adapter supplies it over
// the page layer; tests supply a stand-in.
#pragma once

#include <cstdint>

#include "engine/block_cache.h"

class IPageCacheClient : public ZorvikCore::IBlockSource {
 public:
  virtual ~IPageCacheClient() = default;
  virtual int16_t GetTableHandle() = 0;
};
