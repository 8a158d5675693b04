// Ranks through the subtree counts that blocks of later versions carry.
#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace {

// Blocks without counts (versions 0x20003 and 0x30000) have none to read:
// their ranks come from walking the leaf chain.
void RequireCounts(const IndexBlock& root) {
  if (!root.HasCount()) Raise(kErrUnavailable);
}

}  // namespace

// Ranks start at 1. The descent reads just the headers of a block's children to choose one by its
// count, then reads that child in full.
bool IndexTree::RecordAtRank(int16_t index, uint32_t n, RECORDPOS& pos, IndexCursor* out) {
  IndexCursor c;
  c.position = RootPosition(index);
  ReadBlock(index, c.position, c.block);
  RequireCounts(c.block);
  // An empty tree counts 0, so every rank is refused here; `pos` and `out` stay untouched.
  if (n == 0 || n > c.block.Count()) return false;
  uint32_t before = 0;  // entries left of the current block
  IndexBlock child;
  for (int depth = 1; !c.block.IsLeaf(); ++depth) {
    if (TooDeep(index, depth)) RaiseIndex(index);
    uint32_t next = 0;
    for (int i = 0; i < c.block.EntryCount(); ++i) {
      const uint32_t position = c.block.EntryPosition(i);
      ReadHeader(index, position, child);
      // With child counts 4, 3, 5 and n = 6, the first child leaves before = 4, the second reaches
      // 7 and is entered, and the leaf entry is 6 - 4 - 1 = 1.
      if (before + child.Count() >= n) {
        next = position;
        break;
      }
      before += child.Count();
    }
    if (next == 0) RaiseIndex(index);  // the counts do not add up
    c.position = next;
    ReadBlock(index, next, c.block);
  }
  const uint32_t e = n - before - 1;
  if (e >= static_cast<uint32_t>(c.block.EntryCount())) RaiseIndex(index);
  c.entry = static_cast<int>(e);
  pos = RECORDPOS{c.CursorWord(), c.Record(), index, 1};
  if (out) *out = c;
  return true;
}

// The inverse of RecordAtRank: it starts at the cursor's leaf and climbs the parent links, adding
// what lies to the left at each level.
uint32_t IndexTree::RankOfCursor(int16_t index, const RECORDPOS& pos) {
  IndexBlock block;
  ReadHeader(index, RootPosition(index), block);
  RequireCounts(block);
  uint32_t position = CursorLeaf(pos.cursor);
  const uint16_t offset = CursorOffset(pos.cursor);
  ReadBlock(index, position, block);
  const int size = block.EntrySize();
  // The offset comes from the caller's cursor, so it must fall on the start of an existing leaf
  // entry before it is turned into a rank.
  if (!block.IsLeaf() || offset % size != 0 || offset / size >= block.EntryCount())
    Raise(kErrBadMarker);
  uint32_t rank = offset / size + 1u;
  IndexBlock parent;
  IndexBlock child;
  for (int level = 0; block.Parent() != 0; ++level) {
    if (TooDeep(index, level)) RaiseIndex(index);
    const uint32_t parent_position = block.Parent();
    ReadBlock(index, parent_position, parent);
    const int at = EntryInParent(index, parent, position);
    // The entry at `at` is left out because `rank` already covers the part of its subtree up to
    // the cursor.
    for (int i = 0; i < at; ++i) {
      ReadHeader(index, parent.EntryPosition(i), child);
      rank += child.Count();
    }
    // Both move up together, since the next round looks `position` up in the parent of `block`.
    block = parent;
    position = parent_position;
  }
  return rank;
}

bool IndexTree::HasSubtreeCounts(int16_t index) {
  IndexBlock root;
  ReadHeader(index, RootPosition(index), root);
  return root.HasCount();
}

// Goes down to the first leaf and counts blocks back up to the root, so a lone root leaf, even an
// empty one, gives 1.
int IndexTree::Depth(int16_t index) {
  IndexCursor c;
  FirstEntry(index, c);
  int depth = 1;
  IndexBlock b = c.block;
  while (b.Parent() != 0) {
    if (TooDeep(index, depth)) RaiseIndex(index);
    ReadHeader(index, b.Parent(), b);
    ++depth;
  }
  return depth;
}

}  // namespace ZorvikCore
