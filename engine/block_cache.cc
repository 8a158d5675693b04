/*
 * Gives block visits and transfers to caches that keep nothing. A visit uses the storage's own
 * bytes when it can lend them and a stack buffer otherwise, while CountingBlockCache counts each
 * transfer and passes it to the file.
 */
#include "engine/block_cache.h"

#include "foundation/block_layout.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

void IBlockCache::VisitBlock(IBlockSource& source, const void* base, int16_t number,
                             uint32_t position, BlockVisit visit) {
  uint8_t block[BlockLayout::kSize];
  ReadBlock(source, base, number, position, block, BlockLayout::kSize);
  visit(block);
}

void VisitStoredBlock(IPositionedStorage& storage, uint32_t position, BlockVisit visit) {
  // True means that visit has already run on the storage's bytes; the copy below is only for a
  // storage that cannot lend them.
  if (storage.VisitAt(position, BlockLayout::kSize, visit)) return;
  uint8_t block[BlockLayout::kSize];
  if (storage.ReadAt(position, block, BlockLayout::kSize) != BlockLayout::kSize) Raise(kErrShortRead);
  visit(block);
}

void CountingBlockCache::VisitBlock(IBlockSource& source, const void*, int16_t number,
                                    uint32_t position, BlockVisit visit) {
  ++counters_.misses;
  VisitStoredBlock(source.GetIndexStorage(number), position, visit);
}

void CountingBlockCache::ReadBlock(IBlockSource& source, const void*, int16_t number,
                                   uint32_t position, void* out, uint16_t length) {
  // Each read is a miss, counted before the transfer so that a failed one counts too.
  ++counters_.misses;
  if (source.GetIndexStorage(number).ReadAt(position, out, length) != length) Raise(kErrShortRead);
}

void CountingBlockCache::WriteBlock(IBlockSource& source, const void*, int16_t number,
                                    uint32_t position, const void* data, uint16_t length) {
  // Nothing is kept, so every write goes through.
  ++counters_.writes;
  source.GetIndexStorage(number).WriteAt(position, data, length);
}

}  // namespace ZorvikCore
