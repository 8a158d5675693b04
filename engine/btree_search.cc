// Descent from the root, and stepping along the leaves.
#include <algorithm>

#include "engine/btree.h"

namespace ZorvikCore {

Descent IndexTree::DescendIndex(int16_t index, const uint8_t* key, bool first) {
  const KeyOrder order = OrderOf(index);
  Descent d;
  IndexCursor& c = d.leaf;
  c.position = RootPosition(index);
  ReadBlock(index, c.position, c.block);
  if (c.block.IsEmpty()) {
    d.empty = true;
    return d;
  }
  while (!c.block.IsLeaf()) {
    if (TooDeep(index, d.depth)) RaiseIndex(index);
    ++d.depth;
    const BlockSearch s = SearchIndexBlock(c.block, order, key, first);
    if (s.met_equal) d.plain = false;
    // Enter the last child whose first key is below the key, or, with
    // `first`, the first child that starts with it.
    const int e = (s.found && first) ? s.entry : std::max(s.entry - 1, 0);
    uint32_t child_position = c.block.EntryPosition(e);
    if (child_position == 0) RaiseIndex(index);
    // The parent is done with: the child is read in its place.
    IndexBlock& child = c.block;
    ReadBlock(index, child_position, child);
    if (child.IsEmpty()) RaiseIndex(index);
    // Equal keys may begin at the end of the previous block of the level.
    const uint32_t previous = first ? PreviousOf(index, child_position, child) : 0;
    if (previous != 0 && order.Compare(child.EntryKey(0), key) == 0) {
      d.plain = false;
      IndexCursor before;
      ReadBlock(index, previous, before.block);
      const IndexBlock& p = before.block;
      if (p.Kind() == child.Kind() && !p.IsEmpty() &&
          order.Compare(p.EntryKey(p.EntryCount() - 1), key) == 0) {
        child_position = previous;
        child = p;
      }
    }
    c.position = child_position;
  }
  return d;
}

IndexCursor IndexTree::SearchIndex(int16_t index, const uint8_t* key, bool first, bool* found) {
  Descent d = DescendIndex(index, key, first);
  *found = false;
  if (d.empty) return d.leaf;
  const BlockSearch s = SearchIndexBlock(d.leaf.block, OrderOf(index), key, first);
  *found = s.found;
  d.leaf.entry = s.entry;
  return d.leaf;
}

uint32_t IndexTree::PreviousOf(int16_t index, uint32_t position, const IndexBlock& block) {
  const uint32_t root = RootPosition(index);
  if (block.Previous() != root || position == root) return block.Previous();
  // Older builds left the block after a root split pointing back at the
  // root. The block before it is the last one below the nearest ancestor
  // entry that has an entry before it.
  IndexBlock p;
  uint32_t child = position;
  uint32_t parent = block.Parent();
  int up = 0;
  uint32_t before = 0;
  while (before == 0) {
    if (parent == 0) return 0;
    if (TooDeep(index, up++)) RaiseIndex(index);
    ReadBlock(index, parent, p);
    const int at = EntryInParent(index, p, child);
    if (at > 0) before = p.EntryPosition(at - 1);
    child = parent;
    parent = p.Parent();
  }
  for (int level = 1; level < up; ++level) {
    ReadBlock(index, before, p);
    if (p.IsLeaf() || p.IsEmpty()) RaiseIndex(index);
    before = p.EntryPosition(p.EntryCount() - 1);
  }
  return before;
}

bool IndexTree::StepToSibling(int16_t index, IndexCursor& cursor, bool forward) {
  const uint32_t link =
      forward ? cursor.block.Next() : PreviousOf(index, cursor.position, cursor.block);
  if (link == 0) return false;
  IndexCursor s;
  s.position = link;
  ReadBlock(index, link, s.block);
  // Only the root may be empty, and a level holds blocks of one kind.
  if (s.block.IsEmpty() || s.block.Kind() != cursor.block.Kind()) RaiseIndex(index);
  s.entry = forward ? 0 : s.block.EntryCount() - 1;
  cursor = s;
  return true;
}

bool IndexTree::NextEntry(int16_t index, IndexCursor& cursor) {
  if (cursor.entry + 1 < cursor.block.EntryCount()) {
    ++cursor.entry;
    return true;
  }
  return StepToSibling(index, cursor, true);
}

bool IndexTree::PrevEntry(int16_t index, IndexCursor& cursor) {
  if (cursor.entry > 0) {
    cursor.entry = std::min(cursor.entry, cursor.block.EntryCount()) - 1;
    return true;
  }
  return StepToSibling(index, cursor, false);
}

bool IndexTree::EdgeEntry(int16_t index, IndexCursor& cursor, bool last) {
  const auto pick = [last](const IndexBlock& b) { return last ? b.EntryCount() - 1 : 0; };
  cursor.position = RootPosition(index);
  ReadBlock(index, cursor.position, cursor.block);
  for (int depth = 1; !cursor.block.IsLeaf(); ++depth) {
    if (TooDeep(index, depth) || cursor.block.IsEmpty()) RaiseIndex(index);
    cursor.position = cursor.block.EntryPosition(pick(cursor.block));
    if (cursor.position == 0) RaiseIndex(index);
    ReadBlock(index, cursor.position, cursor.block);
  }
  cursor.entry = std::max(pick(cursor.block), 0);
  return !cursor.block.IsEmpty();
}

bool IndexTree::FirstEntry(int16_t index, IndexCursor& cursor) { return EdgeEntry(index, cursor, false); }
bool IndexTree::LastEntry(int16_t index, IndexCursor& cursor) { return EdgeEntry(index, cursor, true); }

}  // namespace ZorvikCore
