// One entry of an index-block pool, as it lies in the pool's moveable block:
// 532 bytes in host order.
#pragma once

#include <cstddef>

#include "foundation/block_layout.h"

namespace BlockPoolLayout {

inline constexpr size_t kPosition = 0;    // u32: byte offset of the block in its file
inline constexpr size_t kHandle = 4;      // i16: the owner's number (a library table handle, a base of the server)
inline constexpr size_t kFile = 6;        // u32: the file the block belongs to (see BlockPool)
inline constexpr size_t kIndex = 10;      // i16: index number, negative for a temporary index
inline constexpr size_t kDirty = 12;      // i32: 1 when the data differs from the file
inline constexpr size_t kNext = 16;       // i16: next entry of its list, -1 none
inline constexpr size_t kPrevious = 18;   // i16: previous entry of the used list, -1 none
inline constexpr size_t kData = 20;       // the 512 bytes of the block
inline constexpr size_t kBlockSize = ZorvikCore::BlockLayout::kSize;
inline constexpr size_t kEntrySize = kData + kBlockSize;

static_assert(kEntrySize == 532);

}  // namespace BlockPoolLayout
