// Free space between the cell area and the index area, and the growth of
// the file, which moves the index area up to the new end.
#include <array>
#include <vector>

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/header_layout.h"
#include "engine/record_access.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "platform/last_error.h"

namespace ZorvikCore::ZorvikFile {

namespace {

constexpr uint32_t kBlock = 512;

}  // namespace

uint32_t CZVLOCAL::GetBaseFree() { return CellsOf(*this).FreeSpace(); }

uint32_t CZVLOCAL::GetBaseLen() { return header_.file_size; }

int16_t CZVLOCAL::SetBaseLen(uint32_t bytes) {
  PageLayer& pages = PagesOf(*this);
  AllocationGuard guard(*this);
  // 2. Always to the next boundary: a whole size grows by a further block.
  const uint32_t old_size = header_.file_size;
  uint64_t size = uint64_t{old_size} + bytes;
  size += kBlock - size % kBlock;
  // Positions are 32-bit: a larger file could not be addressed.
  if (size > UINT32_MAX) Raise(SystemErrorCode(platform::kErrInvalidParameter));
  const uint32_t area = pages.Cached().index_area_size;
  if (area > old_size || old_size % kBlock != 0) Raise(kErrBadBlock);
  // 1. Index blocks are about to move.
  if (cache_mode_ != kCacheOff) cache_.DropBase(this);
  // 3. The file takes its new size.
  storage_->Grow(static_cast<uint32_t>(size));
  const uint32_t shift = static_cast<uint32_t>(size) - old_size;
  // 4. Top block first, so that no block is overwritten before it moved.
  // Positions count from the end, so no link changes.
  std::array<uint8_t, kBlock> block{};
  const std::array<uint8_t, kBlock> zero{};
  for (uint32_t back = kBlock; back <= area; back += kBlock) {
    const uint32_t offset = old_size - back;
    pages.ReadDossierAt(offset, block.data(), kBlock);
    pages.WriteDossierAt(offset + shift, block.data(), kBlock);
    pages.WriteDossierAt(offset, zero.data(), kBlock);
  }
  // 5. The header as stored, with its new size.
  const auto length = static_cast<uint32_t>(HeaderLength(header_.version));
  std::vector<uint8_t> stored(length);
  pages.ReadDossierAt(0, stored.data(), length);
  StoreU32BE(stored.data() + HeaderLayout::kFileSize, static_cast<uint32_t>(size));
  pages.WriteDossierAt(0, stored.data(), length);
  header_.file_size = static_cast<uint32_t>(size);
  // 6. The grown file reaches the disk.
  storage_->Flush();
  return 0;
}

}  // namespace ZorvikCore::ZorvikFile
