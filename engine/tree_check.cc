// The checks of the index trees of an open base: one index whole, with its
// entries against the records they name, and every block of the index area
// against the trees and the free chain.
#include <algorithm>
#include <vector>

#include "engine/block_layout.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "foundation/byte_order.h"

namespace ZorvikCore::ZorvikFile {

namespace B = BlockLayout;
using D = TreeDamage;

void CZVLOCAL::CheckIndexTree(int16_t index, TreeReport& report) {
  CheckIndexNumber(index);
  IndexTree& tree = TreeOf(*this);
  TreeCheckScope scope;
  scope.highest = IndexBlockLimit(index);
  // A temporary index over a file of the database counts its own entries;
  // every other index holds one entry per record of its file.
  scope.record_count = FiltersEntries(*this, index) ? TempIndex(index).record_count
                                                    : PagesOf(*this).GetRecordCount(GetIndexFile(index));
  tree.CheckTree(index, tree.RootPosition(index), scope, report);
}

void CZVLOCAL::CheckIndexBlocks(TreeReport& report) {
  IndexTree& tree = TreeOf(*this);
  PageLayer& pages = PagesOf(*this);
  const uint32_t area = pages.Cached().index_area_size;
  const uint32_t blocks = area / B::kSize;
  // Owner of each block: an index, kFreeOwner, or kNoOwner.
  constexpr int32_t kNoOwner = -1, kFreeOwner = -2;
  std::vector<int32_t> owner(blocks + 1, kNoOwner);
  const auto slot = [&](uint32_t position) -> int32_t* {
    if (position < B::kSize || position % B::kSize != 0 || position > area) return nullptr;
    return &owner[position / B::kSize];
  };

  for (int16_t i = 0; i < static_cast<int16_t>(index_descs_.size()); ++i) {
    // The trees' own problems are the tree check's; here only where their
    // blocks lie.
    TreeReport own;
    TreeCheckScope scope;
    scope.highest = area;
    scope.owners = false;
    tree.CheckTree(i, tree.RootPosition(i), scope, own);
    for (const uint32_t position : own.blocks) {
      int32_t* o = slot(position);
      if (!o) continue;
      if (*o != kNoOwner && *o != i) report.Add(D::kBlockShared, position, -1);
      *o = i;
    }
  }

  // The free chain, bounded by the blocks the area holds.
  uint32_t steps = 0;
  for (uint32_t at = pages.Cached().free_block_head; at != 0;) {
    int32_t* o = slot(at);
    if (!o || ++steps > blocks || *o == kFreeOwner) {
      report.Add(D::kFreeChain, at, -1);
      break;
    }
    uint8_t raw[B::kSize];
    pages.ReadDossierAt(header_.file_size - at, raw, B::kSize);
    if (*o != kNoOwner) {
      report.Add(D::kBlockShared, at, -1);
    } else if (raw[B::kKind] != B::kFree) {
      report.Add(D::kFreeChain, at, -1);
      break;
    }
    *o = kFreeOwner;
    at = LoadU32BE(raw + B::kNext);
  }

  for (uint32_t b = 1; b <= blocks; ++b)
    if (owner[b] == kNoOwner) report.Add(D::kBlockLost, b * B::kSize, -1);
}

int16_t CZVLOCAL::WalkTree(int16_t index) {
  if (IsSharedMode()) Raise(kErrSharedBase);
  TreeReport report(true);
  CheckIndexTree(index, report);
  // The status word cannot carry more; the full count is CheckIndexTree's.
  return static_cast<int16_t>(std::min<uint32_t>(report.entries, 0x7FFF));
}

}  // namespace ZorvikCore::ZorvikFile
