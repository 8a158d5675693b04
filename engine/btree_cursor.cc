// Finding a record's entry: by walking the leaves, by the leaf its header
// names, or by its key; cursor revalidation; skipping unreadable records.
#include "engine/btree.h"
#include "engine/access_modes.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore {

bool IndexTree::EntryOfRecord(int16_t index, uint32_t record, IndexCursor& cursor) {
  if (!FirstEntry(index, cursor)) return false;
  uint32_t leaves = BlockLimit(index);
  for (;;) {
    const int e = cursor.block.FindPosition(record);
    if (e >= 0) {
      cursor.entry = e;
      return true;
    }
    cursor.entry = cursor.block.EntryCount() - 1;
    if (!NextEntry(index, cursor)) return false;
    if (leaves-- == 0) RaiseIndex(index);
  }
}

RECORDPOS IndexTree::ResolveMarker(int16_t index, uint32_t record, IndexCursor* out,
                                   const std::vector<uint32_t>* leaves) {
  const INDEXDESC& desc = state_.GetIndexDesc(index);
  if (index >= 0 && record < header_.data_start) Raise(kErrBadMarker);
  IndexCursor c;
  int16_t rank = -1;
  if (!IsTracked(index, &rank)) {
    // Find the record among the entries of its key.
    std::vector<uint8_t> data;
    records_.ReadRecord(desc.file, record, data);
    uint8_t key[kKeyBufferSize];
    const KeyOrder order = OrderOf(index);
    ExtractKey(data.data(), data.size(), desc, order.Context(), key);
    bool found = false;
    c = SearchIndex(index, key, true, &found);
    if (!found) Raise(kErrBadMarker);
    EntryBudget budget = EntryBudgetOf(index);
    while (c.Record() != record) {
      if (!NextEntry(index, c) || order.Compare(c.block.EntryKey(c.entry), key) != 0) Raise(kErrBadMarker);
      if (!budget.Step()) RaiseIndex(index);
    }
  } else {
    const auto at = static_cast<size_t>(rank);
    c.position = leaves && at < leaves->size() ? (*leaves)[at] : records_.GetLeafPosition(desc.file, record, rank);
    ReadBlock(index, c.position, c.block);
    c.entry = c.block.IsLeaf() ? c.block.FindPosition(record) : -1;
    if (c.entry < 0) RaiseIndex(index);
  }
  if (out) *out = c;
  return RECORDPOS{c.CursorWord(), record, index, 1};
}

namespace {

// The last leaf a read of this thread ended on, and what it was read from.
struct KeptLeaf {
  const PageLayer* page = nullptr;
  uint64_t serial = 0;
  uint64_t writes = 0;
  int16_t index = 0;
  uint32_t position = 0;
  IndexBlock block;
};
thread_local KeptLeaf kept_leaf;

}  // namespace

const IndexBlock* IndexTree::KeptLeafAt(int16_t index, uint32_t position) const {
  const KeptLeaf& k = kept_leaf;
  const bool kept = k.page == &page_ && k.serial == page_.Serial() && k.writes == page_.IndexWrites() &&
                    k.index == index && k.position == position;
  return kept ? &k.block : nullptr;
}

void IndexTree::KeepLeaf(int16_t index, const IndexCursor& cursor, uint64_t writes) {
  // Temporary indexes have storages of their own, which come and go.
  if (index < 0 || !cursor.block.IsLeaf()) return;
  KeptLeaf& k = kept_leaf;
  // The same leaf kept under the same count holds the same bytes: a write
  // since would have moved the count past it for good.
  if (k.page == &page_ && k.serial == page_.Serial() && k.writes == writes && k.index == index &&
      k.position == cursor.position)
    return;
  k.page = &page_;
  k.serial = page_.Serial();
  k.writes = writes;
  k.index = index;
  k.position = cursor.position;
  k.block = cursor.block;
}

bool IndexTree::KeptLeafOf(int16_t index, uint32_t position, IndexBlock& block) {
  const IndexBlock* kept = KeptLeafAt(index, position);
  if (!kept) return false;
  block = *kept;
  return true;
}

bool IndexTree::StepInKeptLeaf(int16_t index, RECORDPOS& pos, bool forward) {
  const uint32_t leaf = CursorLeaf(pos.cursor);
  const IndexBlock* kept = index < 0 ? nullptr : KeptLeafAt(index, leaf);
  if (!kept) return false;
  // The checks RevalidateCursor makes of the entry, then the step that
  // NextEntry or PrevEntry makes inside the leaf.
  const IndexBlock& b = *kept;
  const int size = b.EntrySize();
  const uint16_t offset = CursorOffset(pos.cursor);
  if (offset % size != 0) return false;
  const int at = offset / size;
  const int to = forward ? at + 1 : at - 1;
  if (at >= b.EntryCount() || b.EntryPosition(at) != pos.record || to < 0 || to >= b.EntryCount())
    return false;
  pos = RECORDPOS{leaf | b.OffsetOf(to), b.EntryPosition(to), index, 1};
  return true;
}

IndexCursor IndexTree::RevalidateCursor(int16_t index, RECORDPOS& pos) {
  IndexCursor c;
  c.position = CursorLeaf(pos.cursor);
  const uint16_t offset = CursorOffset(pos.cursor);
  // The leaf may have been split, freed or reused since the cursor was set.
  const bool readable =
      (KeptLeafOf(index, c.position, c.block) ||
       GuardedStatus([&] { ReadBlock(index, c.position, c.block); }) == 0) &&
      c.block.IsLeaf();
  if (readable) {
    const int size = c.block.EntrySize();
    if (offset % size == 0 && offset / size < c.block.EntryCount() &&
        c.block.EntryPosition(offset / size) == pos.record) {
      c.entry = offset / size;
      return c;
    }
    c.entry = c.block.FindPosition(pos.record);
    if (c.entry >= 0) {
      pos.cursor = c.CursorWord();
      return c;
    }
  }
  pos.cursor = ResolveMarker(index, pos.record, &c).cursor;
  return c;
}

IndexCursor IndexTree::CursorAt(int16_t index, uint32_t cursor) {
  IndexCursor c;
  c.position = CursorLeaf(cursor);
  if (c.position == 0) Raise(kErrBadMarker);
  ReadBlock(index, c.position, c.block);
  const uint16_t offset = CursorOffset(cursor);
  const int size = c.block.EntrySize();
  if (!c.block.IsLeaf() || offset % size != 0 || offset / size >= c.block.EntryCount()) Raise(kErrBadMarker);
  c.entry = offset / size;
  return c;
}

bool IndexTree::SkipUnreadable(int16_t index, int16_t mode, IndexCursor& cursor) {
  if (cursor.entry < 0 || cursor.entry >= cursor.block.EntryCount()) return false;
  const int16_t file = state_.GetIndexDesc(index).file;
  const auto readable = [&] { return IsValidPos(header_, records_, file, cursor.Record()); };
  EntryBudget budget = EntryBudgetOf(index);
  switch (mode) {
    case kAccessLess:
    case kAccessLessOrEqual:
    case kAccessGreater:
    case kAccessGreaterOrEqual: {
      const bool back = mode == kAccessLess || mode == kAccessLessOrEqual;
      while (!readable()) {
        if (!(back ? PrevEntry(index, cursor) : NextEntry(index, cursor))) return false;
        if (!budget.Step()) RaiseIndex(index);
      }
      return true;
    }
    case kAccessEqual:
      if (!readable()) Raise(kErrRecordNotFound);
      return true;
    default:
      return true;
  }
}

}  // namespace ZorvikCore
