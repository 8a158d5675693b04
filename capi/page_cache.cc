#include "capi/page_cache.h"

#include "foundation/failinfo.h"

void PAGECACHE::ReadPageCached(IPageCacheClient& base, int16_t index, uint32_t position,
                               void* buffer, int16_t length) {
  CheckLength(length);
  if (base.GetCacheMode() == 0) {
    CountMiss();
    if (index < 0)
      ReadExactly(base.GetIndexStorage(index), position, buffer, static_cast<uint16_t>(length));
    else
      base.ReadDossierBlock(position, buffer, static_cast<uint16_t>(length));
    return;
  }
  ReadCached(base.GetTableHandle(), index, base.GetIndexStorage(index), position, buffer,
             static_cast<uint16_t>(length));
}

void PAGECACHE::WritePageCached(IPageCacheClient& base, int16_t index, uint32_t position,
                                const void* buffer, int16_t length) {
  CheckLength(length);
  const int16_t mode = base.GetCacheMode();
  if (mode == 0) {
    CountWrite();
    if (index < 0)
      base.GetIndexStorage(index).WriteAt(position, buffer, static_cast<uint16_t>(length));
    else
      base.WriteDossierBlock(position, buffer, static_cast<uint16_t>(length));
    return;
  }
  const bool deferred = index < 0 || mode == 2;
  WriteCached(deferred, base.GetTableHandle(), index, base.GetIndexStorage(index), position,
              buffer, static_cast<uint16_t>(length));
}

void PAGECACHE::SetCacheMode(int16_t handle, int16_t& cacheMode, int16_t mode, int16_t capacity) {
  if (mode < 0 || mode > 2) Raise(kErrStdInvalidArgument);
  if (mode == cacheMode) return;
  if (mode == 0) {
    // Every block of the database reaches its file before caching stops.
    FlushCachedPages(handle, 0, 1);
    DiscardCachedPages(handle, 0, 1);
  } else if (cacheMode == 2 && mode == 1) {
    FlushCachedPages(handle, 0, 1);
  }
  if (cacheMode == 0 && Capacity() == 0) InitPageCache(capacity);
  cacheMode = mode;
}
