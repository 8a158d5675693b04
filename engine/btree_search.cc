// Descent from the root, and stepping along the leaves.
#include <algorithm>

#include "engine/btree.h"

namespace ZorvikCore {

// What a descent takes from one block on its way down.
struct DescentLevel {
  uint8_t kind = 0;
  int count = 0;
  uint32_t previous = 0;
  uint32_t parent = 0;
  BlockSearch search;          // of an inner block
  uint32_t child = 0;          // the child its search enters
  bool starts_equal = false;   // with `first`: entry 0 equals the key
  bool IsLeaf() const { return kind == BlockLayout::kLeaf; }
};

namespace {

// With `leaf_search`, the search already made of a leaf, whose first
// comparison tells whether entry 0 equals the key.
template <class Block>
DescentLevel LevelOf(const Block& b, const KeyOrder& order, const uint8_t* key, bool first,
                     const BlockSearch* leaf_search = nullptr) {
  DescentLevel l;
  l.kind = b.Kind();
  l.count = b.EntryCount();
  l.previous = b.Previous();
  l.parent = b.Parent();
  if (l.count == 0) return l;
  if (!b.IsLeaf()) {
    l.search = SearchIndexBlock(b, order, key, first);
    l.starts_equal = first && l.search.first_equal;
    // Enter the last child whose first key is below the key, or, with
    // `first`, the first child that starts with it.
    const int e = (l.search.found && first) ? l.search.entry : std::max(l.search.entry - 1, 0);
    l.child = b.EntryPosition(e);
  } else if (first) {
    l.starts_equal = leaf_search ? leaf_search->first_equal : order.Compare(b.EntryKey(0), key) == 0;
  }
  return l;
}

template <class Block>
BlockSearch SearchLeaf(const Block& b, uint32_t position, const KeyOrder& order, const uint8_t* key,
                       bool first, LeafHit& hit) {
  const BlockSearch s = SearchIndexBlock(b, order, key, first);
  hit.position = position;
  hit.entry = s.entry;
  hit.count = b.EntryCount();
  hit.found = s.found;
  hit.record = s.entry < hit.count ? b.EntryPosition(s.entry) : 0;
  hit.offset = static_cast<uint16_t>(s.entry * b.EntrySize());
  return s;
}

}  // namespace

DescentLevel IndexTree::ReadLevel(int16_t index, uint32_t position, const KeyOrder& order,
                                  int key_length, const uint8_t* key, bool first, IndexBlock& leaf,
                                  LeafHit* hit) {
  if (!order.ReadsOnlyKeys()) {
    ReadBlock(index, position, leaf);
    if (hit && leaf.IsLeaf()) SearchLeaf(leaf, position, order, key, first, *hit);
    return LevelOf(leaf, order, key, first);
  }
  // Inner blocks are searched where the cache holds them; only a leaf, or
  // the empty root, is copied out for the caller, unless the caller takes
  // the leaf's search alone.
  DescentLevel level;
  page_.VisitIndexBlock(position, index, [&](const IndexBlockView& block) {
    CheckEntries(index, block, key_length);
    if (hit && block.IsLeaf()) {
      const BlockSearch s = SearchLeaf(block, position, order, key, first, *hit);
      level = LevelOf(block, order, key, first, &s);
    } else if (block.IsLeaf() || block.IsEmpty()) {
      block.CopyTo(leaf);
      level = LevelOf(leaf, order, key, first);
    } else {
      level = LevelOf(block, order, key, first);
    }
  });
  return level;
}

Descent IndexTree::DescendIndex(int16_t index, const uint8_t* key, bool first) {
  return Descend(index, OrderOf(index), key, first);
}

Descent IndexTree::Descend(int16_t index, const KeyOrder& order, const uint8_t* key, bool first) {
  Descent d;
  DescendInto(d, index, order, key, first, nullptr);
  return d;
}

void IndexTree::DescendInto(Descent& d, int16_t index, const KeyOrder& order, const uint8_t* key,
                            bool first, LeafHit* hit) {
  const int key_length = IndexKeyLength(order.Desc());
  IndexCursor& c = d.leaf;
  c.position = RootPosition(index);
  DescentLevel at = ReadLevel(index, c.position, order, key_length, key, first, c.block, hit);
  if (at.count == 0) {
    d.empty = true;
    return;
  }
  while (!at.IsLeaf()) {
    if (TooDeep(index, d.depth)) RaiseIndex(index);
    ++d.depth;
    if (at.search.met_equal) d.plain = false;
    uint32_t child_position = at.child;
    if (child_position == 0) RaiseIndex(index);
    // The parent is done with: the child is read in its place.
    DescentLevel child = ReadLevel(index, child_position, order, key_length, key, first, c.block, hit);
    if (child.count == 0) RaiseIndex(index);
    // Equal keys may begin at the end of the previous block of the level.
    const uint32_t previous =
        first ? PreviousOf(index, child_position, child.previous, child.parent) : 0;
    if (previous != 0 && child.starts_equal) {
      d.plain = false;
      IndexBlock p;
      ReadBlock(index, previous, p);
      if (p.Kind() == child.kind && !p.IsEmpty() &&
          order.Compare(p.EntryKey(p.EntryCount() - 1), key) == 0) {
        child_position = previous;
        child = LevelOf(p, order, key, first);
        if (hit && p.IsLeaf())
          SearchLeaf(p, previous, order, key, first, *hit);
        else
          c.block = p;
      }
    }
    c.position = child_position;
    at = child;
  }
}

IndexCursor IndexTree::SearchIndex(int16_t index, const uint8_t* key, bool first, bool* found) {
  const KeyOrder order = OrderOf(index);
  Descent d = Descend(index, order, key, first);
  *found = false;
  if (d.empty) return d.leaf;
  const BlockSearch s = SearchIndexBlock(d.leaf.block, order, key, first);
  *found = s.found;
  d.leaf.entry = s.entry;
  return d.leaf;
}

void IndexTree::ProbeIndex(int16_t index, const KeyOrder& order, const uint8_t* key, LeafHit& hit) {
  hit = LeafHit{};
  const auto descend = [&](Descent& d) {
    DescendInto(d, index, order, key, true, &hit);
    if (d.empty) hit = LeafHit{};
  };
  // The leaf is searched into `hit` where it lies, so the descent's own
  // buffer only ever gets whole blocks copied in and needs no zeroing;
  // an order that reads past its keys searches copies, which need the
  // zeroed room after them.
  if (order.ReadsOnlyKeys()) {
    Descent d(IndexBlock::Unset{});
    return descend(d);
  }
  Descent d;
  descend(d);
}

uint32_t IndexTree::PreviousOf(int16_t index, uint32_t position, const IndexBlock& block) {
  return PreviousOf(index, position, block.Previous(), block.Parent());
}

uint32_t IndexTree::PreviousPastRootSplit(int16_t index, uint32_t position, uint32_t parent_link) {
  // The block before it is the last one below the nearest ancestor entry
  // that has an entry before it.
  IndexBlock p;
  uint32_t child = position;
  uint32_t parent = parent_link;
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
