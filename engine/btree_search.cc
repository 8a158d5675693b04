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
  IndexBlock child;
  while (!c.block.IsLeaf()) {
    if (TooDeep(index, d.depth)) RaiseIndex(index);
    ++d.depth;
    const BlockSearch s = SearchIndexBlock(c.block, order, key, first);
    // Enter the last child whose first key is below the key, or, with
    // `first`, the first child that starts with it.
    const int e = (s.found && first) ? s.entry : std::max(s.entry - 1, 0);
    uint32_t child_position = c.block.EntryPosition(e);
    if (child_position == 0) RaiseIndex(index);
    ReadBlock(index, child_position, child);
    if (child.IsEmpty()) RaiseIndex(index);
    // Equal keys may begin at the end of the previous block of the level.
    if (first && child.Previous() != 0 && order.Compare(child.EntryKey(0), key) == 0) {
      IndexCursor before;
      ReadBlock(index, child.Previous(), before.block);
      const IndexBlock& p = before.block;
      if (p.Kind() == child.Kind() && !p.IsEmpty() &&
          order.Compare(p.EntryKey(p.EntryCount() - 1), key) == 0) {
        child_position = child.Previous();
        child = p;
      }
    }
    c.position = child_position;
    c.block = child;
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

bool IndexTree::NextEntry(int16_t index, IndexCursor& cursor) {
  if (cursor.entry + 1 < cursor.block.EntryCount()) {
    ++cursor.entry;
    return true;
  }
  const uint32_t next = cursor.block.Next();
  if (next == 0) return false;
  IndexCursor n;
  n.position = next;
  ReadBlock(index, next, n.block);
  // Only the root may be empty, and a level holds blocks of one kind.
  if (n.block.IsEmpty() || n.block.Kind() != cursor.block.Kind()) RaiseIndex(index);
  cursor = n;
  return true;
}

bool IndexTree::PrevEntry(int16_t index, IndexCursor& cursor) {
  if (cursor.entry > 0) {
    cursor.entry = std::min(cursor.entry, cursor.block.EntryCount()) - 1;
    return true;
  }
  const uint32_t previous = cursor.block.Previous();
  if (previous == 0) return false;
  IndexCursor p;
  p.position = previous;
  ReadBlock(index, previous, p.block);
  if (p.block.IsEmpty() || p.block.Kind() != cursor.block.Kind()) RaiseIndex(index);
  p.entry = p.block.EntryCount() - 1;
  cursor = p;
  return true;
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
