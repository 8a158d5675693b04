// The library's index-block cache: the engine's block pool, shared by every
// open database of the process, with the library's rules around it. Each
// database's cache mode decides per write whether the block goes to disk at
// once. No lock: the library is called from one thread at a time.
#pragma once

#include <cstdint>

#include "capi/page_cache_client.h"
#include "engine/block_pool.h"

class PAGECACHE : public ZorvikCore::BlockPool {
 public:
  // The first `length` (0 to 512) bytes of the block of `index` at byte
  // `position` of its file. Mode 0 reads the file directly.
  void ReadPageCached(IPageCacheClient& base, int16_t index, uint32_t position, void* buffer,
                      int16_t length);
  // Lays `length` bytes over the start of the block. A temporary index's
  // blocks and every block in mode 2 stay in memory until written back; in
  // mode 1 the bytes also go to the file at once. Mode 0 writes directly.
  void WritePageCached(IPageCacheClient& base, int16_t index, uint32_t position,
                       const void* buffer, int16_t length);

  // The cache-mode change of database `handle`: `cacheMode` is the mode the
  // engine holds, set to `mode` when everything before succeeded. Turning
  // caching on creates the cache with `capacity` entries when it has none.
  void SetCacheMode(int16_t handle, int16_t& cacheMode, int16_t mode, int16_t capacity);
};
