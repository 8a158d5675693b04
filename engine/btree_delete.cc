// Deletion: an emptied block is freed and its entry removed from its parent;
// an emptied root becomes an empty leaf.
#include "engine/btree.h"

namespace ZorvikCore {

void IndexTree::LinkNeighbours(int16_t index, const IndexBlock& block) {
  IndexBlock side;
  if (block.Previous() != 0) {
    ReadHeader(index, block.Previous(), side);
    side.SetNext(block.Next());
    WriteHeader(block.Previous(), side);
  }
  if (block.Next() != 0) {
    ReadHeader(index, block.Next(), side);
    side.SetPrevious(block.Previous());
    WriteHeader(block.Next(), side);
  }
}

void IndexTree::DeleteIndexKey(int16_t index, uint32_t leaf, uint32_t record, const IndexCursor* found,
                               uint64_t writes) {
  uint32_t position = leaf;
  IndexBlock b;
  int entry = -1;
  if (found && found->position == leaf && writes == IndexWrites() && found->block.IsLeaf() && found->entry >= 0 &&
      found->entry < found->block.EntryCount() && found->Record() == record) {
    b = found->block;
    entry = found->entry;
  } else {
    ReadBlock(index, position, b);
    if (!b.IsLeaf()) RaiseIndex(index);
    entry = b.FindPosition(record);
    if (entry < 0) RaiseIndex(index);
  }

  for (int level = 0;; ++level) {
    if (TooDeep(index, level)) RaiseIndex(index);
    b.RemoveEntry(entry);
    b.AddCount(-1);
    if (!b.IsEmpty()) {
      // Entry 0 now holds the new first key, which Propagate carries up.
      Propagate(index, position, b, entry, -1);
      return;
    }
    if (b.Parent() == 0) {
      b.SetKind(BlockLayout::kLeaf);
      b.SetCount(0);
      WriteBlock(position, b);
      return;
    }
    const uint32_t parent = b.Parent();
    page_.FreeIndexBlock(index, position);
    LinkNeighbours(index, b);
    ReadBlock(index, parent, b);
    entry = EntryInParent(index, b, position);
    position = parent;
  }
}

}  // namespace ZorvikCore
