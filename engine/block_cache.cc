#include "engine/block_cache.h"

#include "foundation/failinfo.h"

namespace ZorvikCore {

void CountingBlockCache::ReadBlock(const void*, int16_t, IPositionedStorage& storage,
                                   uint32_t position, void* out, uint16_t length) {
  CountMiss();
  if (storage.ReadAt(position, out, length) != length) Raise(kErrShortRead);
}

void CountingBlockCache::WriteBlock(bool, const void*, int16_t, IPositionedStorage& storage,
                                    uint32_t position, const void* data, uint16_t length) {
  // Nothing is kept, so every write goes through.
  CountWrite();
  storage.WriteAt(position, data, length);
}

}  // namespace ZorvikCore
