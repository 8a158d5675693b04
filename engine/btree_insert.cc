// Insertion with block splits: leaf, internal and root.
#include <cstring>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace B = BlockLayout;

// One level of an insertion: the block b, where the entry goes, and what the
// caller gets back.
struct IndexTree::Split {
  uint32_t position = 0;
  IndexBlock block;
  int entry = 0;
  uint32_t entry_position = 0;
  uint8_t key[kKeyBufferSize] = {};
  bool leaf_level = true;
  uint32_t leaf = 0;  // the leaf that holds the new record's entry
  IndexBlock sibling;  // n, the new right half of a split
  uint32_t sibling_position = 0;
  std::vector<uint32_t> reserved;
  size_t used_reserved = 0;

  uint32_t TakeBlock() { return reserved.at(used_reserved++); }
};

std::vector<uint32_t> IndexTree::ReserveSplitBlocks(int16_t index, const IndexBlock& leaf) {
  // Every level that is full after its insert splits and inserts one entry
  // into its parent; a full root also takes a block for its old entries.
  // Most inserts fit their leaf: the leaf is not copied to find that out.
  if (!TooDeep(index, 0) && leaf.Room() - (leaf.Used() + leaf.EntrySize()) >= leaf.EntrySize()) return {};
  int needed = 0;
  IndexBlock level = leaf;
  for (int depth = 0;; ++depth) {
    if (TooDeep(index, depth)) RaiseIndex(index);
    if (level.Room() - (level.Used() + level.EntrySize()) >= level.EntrySize()) break;
    ++needed;
    if (level.Parent() == 0) {
      ++needed;
      break;
    }
    ReadHeader(index, level.Parent(), level);
  }
  std::vector<uint32_t> blocks;
  blocks.reserve(static_cast<size_t>(needed));
  for (int i = 0; i < needed; ++i) {
    const uint32_t position = page_.AllocIndexBlock(index);
    if (position == 0) {
      for (uint32_t p : blocks) page_.FreeIndexBlock(index, p);
      Raise(kErrDossierFull);
    }
    blocks.push_back(position);
  }
  return blocks;
}

void IndexTree::SetRecordsLeaf(int16_t index, const IndexBlock& block, int from, int skip,
                               uint32_t leaf) {
  int16_t rank = -1;
  if (!IsTracked(index, &rank)) return;
  const int16_t file = state_.GetIndexDesc(index).file;
  for (int i = from; i < block.EntryCount(); ++i)
    if (i != skip) records_.SetLeafPosition(file, block.EntryPosition(i), rank, leaf);
}

void IndexTree::SetChildrenParent(int16_t index, const IndexBlock& block, int from,
                                  uint32_t parent, uint32_t* count) {
  IndexBlock child;
  for (int i = from; i < block.EntryCount(); ++i) {
    const uint32_t position = block.EntryPosition(i);
    if (position == 0) RaiseIndex(index);
    ReadHeader(index, position, child);
    child.SetParent(parent);
    WriteHeader(position, child);
    if (count && child.HasCount()) *count += child.Count();
  }
}

// Moves the upper half of b to a new block n (not written yet): links, the
// counts of both, and the leaf or parent links of what moved.
void IndexTree::SplitBlock(int16_t index, Split& s) {
  IndexBlock& b = s.block;
  const int m = b.EntryCount();
  int keep = m / 2;
  // Blocks of the longest keys split at three entries. Keeping one of them
  // when the new entry is the last would, for keys added in ascending
  // order, leave every block of every level with one entry and add a level
  // per split; keeping two leaves the new entry alone in n instead.
  if (keep == 1 && s.entry == m - 1) keep = 2;
  const uint32_t n_position = s.TakeBlock();
  IndexBlock& n = s.sibling;
  s.sibling_position = n_position;
  n.StartLike(b, b.Kind());
  n.AppendEntries(b, keep, m);
  n.SetParent(b.Parent());
  n.SetNext(b.Next());
  n.SetPrevious(s.position);
  if (b.Next() != 0) {
    IndexBlock after;
    ReadHeader(index, b.Next(), after);
    after.SetPrevious(n_position);
    WriteHeader(b.Next(), after);
  }
  b.Truncate(keep);
  b.SetNext(n_position);

  if (b.IsLeaf()) {
    b.SetCount(static_cast<uint32_t>(keep));
    n.SetCount(static_cast<uint32_t>(m - keep));
    // The new record's own header is the caller's to write.
    const bool moved = s.leaf_level && s.entry >= keep;
    SetRecordsLeaf(index, n, 0, moved ? s.entry - keep : -1, n_position);
    if (moved) s.leaf = n_position;
  } else {
    uint32_t below = 0;
    SetChildrenParent(index, n, 0, n_position, &below);
    n.SetCount(below);
    b.SetCount(b.Count() - below);
  }
}

// b is the root, already split into b and n: its entries move to a new block
// r and the root, which never moves, becomes the parent of r and n.
void IndexTree::SplitRoot(int16_t index, Split& s) {
  const uint32_t root = s.position;
  const uint32_t r_position = s.TakeBlock();
  IndexBlock r = s.block;
  r.SetParent(root);
  r.SetPrevious(0);
  r.SetNext(s.sibling_position);
  IndexBlock& n = s.sibling;
  n.SetParent(root);
  // The level stays chained in tree order: r stands before n.
  n.SetPrevious(r_position);
  if (r.IsLeaf()) {
    const bool stayed = s.leaf_level && s.entry < r.EntryCount();
    SetRecordsLeaf(index, r, 0, stayed ? s.entry : -1, r_position);
    if (stayed) s.leaf = r_position;
  } else {
    SetChildrenParent(index, r, 0, r_position, nullptr);
  }
  WriteBlock(r_position, r);
  WriteBlock(s.sibling_position, n);

  IndexBlock& top = s.block;
  top.StartLike(r, B::kInternal);
  top.InsertEntry(0, r_position, r.EntryKey(0));
  top.InsertEntry(1, s.sibling_position, n.EntryKey(0));
  top.SetCount(r.Count() + n.Count());
  WriteBlock(root, top);
}

// Whether the check's descent is where a descent for this insert would end.
bool IndexTree::Reusable(const KeyCheck* check, int16_t index, const uint8_t* key) {
  return check && check->index == index && check->descent.plain && !check->descent.empty &&
         check->writes == page_.IndexWrites() &&
         std::memcmp(check->key, key, IndexKeyLength(state_.GetIndexDesc(index))) == 0;
}

uint32_t IndexTree::InsertIndexKey(int16_t index, uint32_t record, const uint8_t* key,
                                   const KeyCheck* check) {
  const bool reused = Reusable(check, index, key);
  Descent own;
  if (!reused) own = DescendIndex(index, key, false);
  const Descent& d = reused ? check->descent : own;
  if (!d.leaf.block.IsLeaf()) RaiseIndex(index);
  // Room for a split at every level and a new root level.
  if (index >= 0 && records_.GetBaseFree() < static_cast<uint32_t>(d.depth + 2) * B::kSize) Raise(kErrDossierFull);

  Split s;
  s.position = d.leaf.position;
  s.block = d.leaf.block;
  s.entry = reused && check->entry >= 0 ? check->entry : SearchIndexBlock(s.block, OrderOf(index), key, false).entry;
  s.entry_position = record;
  std::memcpy(s.key, key, kKeyBufferSize);
  s.leaf = s.position;
  s.reserved = ReserveSplitBlocks(index, s.block);

  for (int level = 0;; ++level) {
    if (TooDeep(index, level)) RaiseIndex(index);
    s.block.AddCount(1);
    s.block.InsertEntry(s.entry, s.entry_position, s.key);
    if (s.block.HasRoomForEntry()) {
      Propagate(index, s.position, s.block, s.entry, 1);
      return s.leaf;
    }
    SplitBlock(index, s);
    if (s.block.Parent() == 0) {
      SplitRoot(index, s);
      return s.leaf;
    }
    WriteBlock(s.sibling_position, s.sibling);
    const uint32_t parent = s.block.Parent();
    const uint32_t child = s.position;
    Propagate(index, s.position, s.block, s.entry, 0);
    // Continue in the parent with {n, first key of n} after b's entry.
    s.position = parent;
    ReadBlock(index, parent, s.block);
    s.entry = EntryInParent(index, s.block, child) + 1;
    s.entry_position = s.sibling_position;
    std::memset(s.key, 0, sizeof s.key);
    std::memcpy(s.key, s.sibling.EntryKey(0), s.sibling.KeyLength());
    s.leaf_level = false;
  }
}

}  // namespace ZorvikCore
