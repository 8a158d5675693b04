/*
 * Turns block reads and writes into checked steps on one index tree and carries the effect of a
 * changed block up to its root. Inserts and deletes edit a block in memory and hand it to
 * Propagate, which writes it and updates separators and counts in its ancestors. Once no first key
 * changes any more, CarryCount takes over and touches ancestor headers alone. Climbs are bounded
 * by BlockLimit, so damaged parent links end in the index's own error code.
 */
#include "engine/btree.h"

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace B = BlockLayout;

IndexTree::IndexTree(PageLayer& page, const DOSSIERHEADER& header, IIndexState& state,
                     IRecordAccess& records)
    : page_(page), header_(header), state_(state), records_(records) {}

void IndexTree::RaiseIndex(int16_t index) {
  Raise(IndexErrorCode(index));
}

KeyOrder IndexTree::OrderOf(int16_t index) {
  return KeyOrder(state_.GetIndexDesc(index), state_.GetKeyContext());
}

// The rank is stored even when the result is false; a negative one means records keep no leaf
// position for this index, so ResolveMarker searches by key instead.
bool IndexTree::IsTracked(int16_t index, int16_t* rank) {
  *rank = state_.GetIndexInd(index);
  return *rank >= 0;
}

void IndexTree::ReadBlock(int16_t index, uint32_t position, IndexBlock& block) {
  page_.ReadIndexBlock(position, index, block.Bytes());
  CheckEntries(index, block, IndexKeyLength(state_.GetIndexDesc(index)));
}

void IndexTree::ReadHeader(int16_t index, uint32_t position, IndexBlock& block) {
  page_.ReadIndexBlockHeader(position, index, block.Bytes());
}

void IndexTree::WriteBlock(uint32_t position, const IndexBlock& block) {
  page_.WriteIndexBlock(position, block.Bytes());
}

void IndexTree::WriteHeader(uint32_t position, const IndexBlock& block) {
  page_.WriteIndexBlockHeader(position, block.Bytes());
}

uint32_t IndexTree::BlockLimit(int16_t index) {
  const uint32_t bytes =
      index < 0 ? page_.GetIndexStorage(index).Size() : page_.Cached().index_area_size.load();
  // An area of 5120 bytes gives 10 + 1 = 11, so TooDeep lets levels 0 to 10 pass and stops at 11.
  return bytes / B::kSize + 1;
}

IndexTree::EntryBudget IndexTree::EntryBudgetOf(int16_t index) {
  // The smallest entry is a position word alone.
  constexpr uint64_t kMostEntries = B::EntryRoom(0) / B::kEntryPosition;
  // Widened to 64 bits before multiplying, so a large area cannot wrap the budget to a small
  // number.
  return EntryBudget(uint64_t{BlockLimit(index)} * kMostEntries + 1);
}

int IndexTree::EntryInParent(int16_t index, const IndexBlock& parent, uint32_t child) {
  const int i = parent.IsLeaf() ? -1 : parent.FindPosition(child);
  if (i < 0) RaiseIndex(index);
  return i;
}

// The caller's block is reused for the climb and may hold an ancestor on return, so anything
// needed from it, such as its parent link, must be taken before the call.
void IndexTree::Propagate(int16_t index, uint32_t position, IndexBlock& block, int entry,
                          int32_t d) {
  IndexBlock parent;
  for (int level = 0;; ++level) {
    // Parent links that climb further than the index has blocks form a cycle.
    if (TooDeep(index, level)) RaiseIndex(index);
    // Nothing above changes when the first key stays and the count does not
    // move, or when no ancestor keeps a count.
    if (block.Parent() == 0 || (entry != 0 && (d == 0 || !block.HasCount()))) break;
    WriteBlock(position, block);
    const uint32_t parent_position = block.Parent();
    if (entry != 0 && !whole_block_counts_) return CarryCount(index, parent_position, position, d, level + 1);
    ReadBlock(index, parent_position, parent);
    parent.AddCount(d);
    const int at = EntryInParent(index, parent, position);
    if (entry == 0) {
      // The separator is the child's first key.
      parent.RemoveEntry(at);
      // This must precede the copy of parent into block, which still holds the child. If the child
      // sits at entry 3, entry becomes 3 and the next round moves counts only; at entry 0 the
      // separator above changes too.
      parent.InsertEntry(at, position, block.EntryKey(0));
      entry = at;
    }
    block = parent;
    position = parent_position;
  }
  WriteBlock(position, block);
}

void IndexTree::CarryCount(int16_t index, uint32_t position, uint32_t child, int32_t d, int level) {
  const int key_length = IndexKeyLength(state_.GetIndexDesc(index));
  const bool stored = index >= 0;
  IndexBlock header;
  for (;; ++level) {
    if (TooDeep(index, level)) RaiseIndex(index);
    // The checks a whole read makes, on the block where the cache holds it;
    // there the count is changed in place.
    const auto check = [&](const IndexBlockView& view) {
      // Checked before the count changes, so a damaged block raises with its count untouched.
      CheckEntries(index, view, key_length);
      if (view.IsLeaf() || view.FindPosition(child) < 0) RaiseIndex(index);
    };
    uint32_t parent = 0;
    const bool patched = page_.PatchIndexBlockHeader(position, index, [&](uint8_t* bytes) {
      const IndexBlockView view(bytes, stored);
      check(view);
      IndexBlockView::AddCountAt(bytes, stored, d);
      parent = view.Parent();
    });
    // Without a patch in place, the header is copied out, changed and written back; the entries
    // are never copied.
    if (!patched) {
      page_.VisitIndexBlock(position, index, [&](const IndexBlockView& view) {
        check(view);
        view.CopyHeaderTo(header);
      });
      header.AddCount(d);
      WriteHeader(position, header);
      parent = header.Parent();
    }
    if (parent == 0) return;
    child = position;
    position = parent;
  }
}

}  // namespace ZorvikCore
