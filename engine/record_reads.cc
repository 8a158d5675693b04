// Reads through an index: by key in each comparison mode, first and last,
// previous and next, a record's own position, and the count of a file.
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "engine/record_moves.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// A search may stop past the last entry of its leaf; the entry it means is
// then the first of the next leaf. False when there is none.
bool OnEntry(IndexTree& tree, int16_t index, IndexCursor& c) {
  const int count = c.block.EntryCount();
  if (c.entry < count) return true;
  if (count == 0) return false;
  IndexCursor next = c;
  next.entry = count - 1;
  if (!tree.NextEntry(index, next)) return false;
  c = next;
  return true;
}

int16_t ReadEdge(CZVLOCAL& e, int16_t index, void* record, RECORDPOS* out, int32_t* end, bool last) {
  *out = RECORDPOS{};
  *end = 0;
  IndexTree& tree = TreeOf(e);
  const uint64_t writes = tree.IndexWrites();
  IndexCursor c;
  bool reached = last ? tree.LastEntry(index, c) : tree.FirstEntry(index, c);
  if (reached) reached = ReachEntry(e, index, last ? kBackward : kForward, c, record, out);
  if (reached) tree.KeepLeaf(index, c, writes);
  if (!reached) *end = 1;
  out->index = index;
  out->cursor = c.CursorWord();
  return reached ? 0 : 1;
}

}  // namespace

int16_t CZVLOCAL::ReadByKey(int16_t index, int16_t mode, void* record, const void* key,
                            RECORDPOS* out, int32_t* end) {
  // 1. The position and end flag start empty.
  *out = RECORDPOS{};
  *end = 0;
  IndexTree& tree = TreeOf(*this);
  const auto* k = static_cast<const uint8_t*>(key);
  const KeyOrder order(*GetIndexDesc(index), KeyContextOf(*this));
  if (mode == kAccessEqual && !(record && FiltersEntries(*this, index))) {
    // The entry equal to the key is all this mode reads of its leaf, which
    // is searched where the cache holds it.
    LeafHit hit;
    tree.ProbeIndex(index, order, k, hit);
    if (!hit.found) Raise(kErrRecordNotFound);
    if (hit.entry < hit.count) {
      if (record) ReadRecordInto(*this, GetIndexFile(index), hit.record, record);
      *out = RECORDPOS{hit.CursorWord(), hit.record, index, 1};
      return 0;
    }
  }
  // 2. The first entry not below the key.
  bool found = false;
  IndexCursor c = tree.SearchIndex(index, k, true, &found);
  // 3. The mode picks the entry and the direction to skip in.
  int16_t status = 0;
  bool reached = false;
  int16_t direction = mode;
  switch (mode) {
    case kAccessLess:
      direction = kBackward;
      reached = tree.PrevEntry(index, c);
      break;
    case kAccessGreater: {
      direction = kForward;
      reached = OnEntry(tree, index, c);
      StepBudget budget(*this, index);
      while (reached && order.Compare(c.block.EntryKey(c.entry), k) == 0) {
        budget.Step();
        reached = tree.NextEntry(index, c);
      }
      break;
    }
    case kAccessLessOrEqual:
      direction = kBackward;
      if (found) {
        reached = OnEntry(tree, index, c);
        break;
      }
      status = 1;
      reached = tree.PrevEntry(index, c);
      if (!reached) {
        *end = 1;
        direction = kForward;
        reached = tree.FirstEntry(index, c);
      }
      break;
    case kAccessGreaterOrEqual:
      direction = kForward;
      reached = OnEntry(tree, index, c);
      if (found) break;
      status = 1;
      if (!reached) {
        *end = 1;
        direction = kBackward;
        reached = tree.LastEntry(index, c);
      }
      break;
    case kAccessEqual:
      if (!found) Raise(kErrRecordNotFound);
      reached = OnEntry(tree, index, c);
      break;
    default:
      reached = c.entry < c.block.EntryCount();
      break;
  }
  // 4-5. The readable entry reached, or the end of the index.
  if (reached) reached = ReachEntry(*this, index, direction, c, record, out);
  if (!reached) {
    *end = 1;
    *out = RECORDPOS{};
  }
  // 6. The position keeps the index and the cursor.
  out->index = index;
  out->cursor = c.CursorWord();
  // 7. Reaching the end answers 1 unless an entry was still read.
  if (*end) status = reached ? 0 : 1;
  return status;
}

int16_t CZVLOCAL::ExistKey(int16_t index, void*, const void* key) {
  bool found = false;
  TreeOf(*this).SearchIndex(index, static_cast<const uint8_t*>(key), true, &found);
  return found ? 0 : 1;
}

int16_t CZVLOCAL::ReadFirst(int16_t index, void* record, RECORDPOS* out, int32_t* end) {
  return ReadEdge(*this, index, record, out, end, false);
}

int16_t CZVLOCAL::ReadLast(int16_t index, void* record, RECORDPOS* out, int32_t* end) {
  return ReadEdge(*this, index, record, out, end, true);
}

int16_t CZVLOCAL::ReadPrevious(int16_t index, void* record, RECORDPOS* pos, int32_t* end) {
  return ReadAdjacent(*this, index, record, pos, end, false);
}

int16_t CZVLOCAL::ReadNext(int16_t index, void* record, RECORDPOS* pos, int32_t* end) {
  return ReadAdjacent(*this, index, record, pos, end, true);
}

int16_t CZVLOCAL::SetRecordPos(int16_t index, uint32_t record, void* buffer, RECORDPOS* out) {
  *out = RECORDPOS{};
  const RECORDPOS p = TreeOf(*this).ResolveMarker(index, record);
  if (buffer) ReadRecordInto(*this, GetIndexFile(index), record, buffer);
  *out = p;
  return 0;
}

uint32_t CZVLOCAL::GetNbElem(int16_t file, int16_t index, uint32_t* count) {
  uint32_t n = 0;
  if (FiltersEntries(*this, index)) {
    n = TempIndex(index).record_count;
  } else {
    CheckFileNumber(file);
    n = PagesOf(*this).GetRecordCount(file);
  }
  if (count) *count = n;
  return n;
}

}  // namespace ZorvikCore::ZorvikFile
