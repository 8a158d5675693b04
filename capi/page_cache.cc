/*
 * Forwards block reads, block writes and mode changes to the shared cache, asking the client for
 * its table handle on each read or write so that databases sharing the pool stay apart.
 */
#include "capi/page_cache.h"

void PAGECACHE::ReadPageCached(IPageCacheClient& base, int16_t index, uint32_t position,
                               void* buffer, int16_t length) {
  ReadFor(base, base.GetTableHandle(), index, position, buffer, length);
}

void PAGECACHE::WritePageCached(IPageCacheClient& base, int16_t index, uint32_t position,
                                const void* buffer, int16_t length) {
  WriteFor(base, base.GetTableHandle(), index, position, buffer, length);
}

void PAGECACHE::SetCacheMode(int16_t handle, int16_t& cacheMode, int16_t mode, int16_t capacity) {
  ChangeMode(handle, cacheMode, mode, capacity);
}
