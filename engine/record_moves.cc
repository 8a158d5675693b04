// Moves through an index: previous and next, by rank, by a relative count,
// the count between two records and the ends of the index. Blocks of the two
// oldest versions carry no subtree counts; ranks there come from walking the
// leaf chain.
#include "engine/record_moves.h"

#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "foundation/block_layout.h"

namespace ZorvikCore::ZorvikFile {

namespace {

constexpr short kEndOfIndex = 1;
// No entry is smaller than its 4-byte position word.
constexpr uint64_t kMostEntriesPerBlock = BlockLayout::kSize / BlockLayout::kEntryPosition;

}  // namespace

StepBudget::StepBudget(CZVLOCAL& engine, int16_t index)
    : index_(index), left_((uint64_t{engine.IndexBlockLimit(index)} / BlockLayout::kSize + 1) * kMostEntriesPerBlock) {}

void StepBudget::Step() {
  if (left_-- == 0) Raise(IndexErrorCode(index_));
}

MoveStart StartOfMove(CZVLOCAL& engine, int16_t index, RECORDPOS& pos, PositionMarks marks,
                      IndexCursor& cursor) {
  IndexTree& tree = TreeOf(engine);
  const int16_t file = engine.GetIndexFile(index);
  if (pos.read == 0) {
    if (pos.record == kRecordBeforeFirst) {
      CheckRecordPos(pos, engine.Header(), file, marks);
      return MoveStart::kBeforeFirst;
    }
    if (pos.record == kRecordAfterDelete) {
      if (NeedsIndexLookup(pos, index) || marks != PositionMarks::kBoth) Raise(kErrBadPosition);
      CheckRecordPos(pos, engine.Header(), file, marks);
      return MoveStart::kAfterDelete;
    }
    CheckRecordPos(pos, engine.Header(), file, marks);
    // A bookmark that was not reached by a read: its entry is looked up.
    pos = tree.ResolveMarker(index, pos.record, &cursor);
    return MoveStart::kAtRecord;
  }
  if (NeedsIndexLookup(pos, index)) {
    pos = tree.ResolveMarker(index, pos.record, &cursor);
    return MoveStart::kAtRecord;
  }
  CheckRecordPos(pos, engine.Header(), file, marks);
  cursor = tree.RevalidateCursor(index, pos);
  return MoveStart::kAtRecord;
}

int16_t ReadAdjacent(CZVLOCAL& engine, int16_t index, void* record, RECORDPOS* pos, int32_t* end,
                     bool forward) {
  // 1-2. The end flag starts clear, the move from the given position.
  *end = 0;
  IndexTree& tree = TreeOf(engine);
  const uint64_t writes = tree.IndexWrites();
  RECORDPOS p = *pos;
  if (p.read != 0 && !NeedsIndexLookup(p, index)) {
    // A step inside the leaf the last read ended on: no cursor to build.
    const int16_t file = engine.GetIndexFile(index);
    CheckRecordPos(p, engine.Header(), file, PositionMarks::kBoth);
    if (tree.StepInKeptLeaf(index, p, forward)) {
      if (record) ReadRecordInto(engine, file, p.record, record);
      *pos = p;
      return 0;
    }
  }
  IndexCursor c;
  bool moved = false;
  switch (StartOfMove(engine, index, p, PositionMarks::kBoth, c)) {
    case MoveStart::kBeforeFirst: {
      // 3. Both directions start at the first record; an empty index keeps
      // the mark.
      const int16_t status = engine.ReadFirst(index, record, &p, end);
      if (status == 0) *pos = p;
      return status;
    }
    case MoveStart::kAfterDelete:
      // 4. The cursor holds the entry before the deleted record.
      c = tree.CursorAt(index, p.cursor);
      moved = forward ? tree.NextEntry(index, c) : true;
      break;
    case MoveStart::kAtRecord:
      moved = forward ? tree.NextEntry(index, c) : tree.PrevEntry(index, c);
      break;
  }
  // 5. The entry reached gives the record, skipping unreadable ones.
  if (!moved || !ReachEntry(engine, index, forward ? kForward : kBackward, c, record, &p)) {
    *end = 1;
    return 1;
  }
  tree.KeepLeaf(index, c, writes);
  *pos = p;
  return 0;
}

bool WalkEntries(CZVLOCAL& engine, int16_t index, IndexCursor& c, int64_t n, uint64_t& moved) {
  IndexTree& tree = TreeOf(engine);
  StepBudget budget(engine, index);
  const bool forward = n > 0;
  uint64_t left = static_cast<uint64_t>(forward ? n : -n);
  moved = 0;
  while (left > 0) {
    budget.Step();
    const int count = c.block.EntryCount();
    if (c.entry < 0 || c.entry >= count) Raise(IndexErrorCode(index));
    const uint64_t room = static_cast<uint64_t>(forward ? count - 1 - c.entry : c.entry);
    if (left <= room) {
      c.entry += static_cast<int>(forward ? left : 0 - left);
      moved += left;
      return true;
    }
    moved += room;
    left -= room;
    c.entry = forward ? count - 1 : 0;
    if (!(forward ? tree.NextEntry(index, c) : tree.PrevEntry(index, c))) return false;
    ++moved;
    --left;
  }
  return true;
}

int16_t CZVLOCAL::ReadAbsolute(int16_t index, uint32_t rank, void* record, RECORDPOS* out,
                               int32_t* end) {
  *out = RECORDPOS{};
  *end = 0;
  IndexTree& tree = TreeOf(*this);
  IndexCursor c;
  bool found = false;
  if (tree.HasSubtreeCounts(index)) {
    RECORDPOS p;
    found = tree.RecordAtRank(index, rank, p, &c);
  } else {
    // From the nearer end of the index.
    const uint32_t total = GetNbElem(GetIndexFile(index), index, nullptr);
    uint64_t moved = 0;
    if (rank != 0 && rank <= total) {
      found = rank > total / 2
                  ? tree.LastEntry(index, c) && WalkEntries(*this, index, c, -int64_t{total - rank}, moved)
                  : tree.FirstEntry(index, c) && WalkEntries(*this, index, c, int64_t{rank} - 1, moved);
    }
  }
  if (!found) {
    *end = 1;
    Raise(kEndOfIndex);
  }
  ReachEntry(*this, index, 0, c, record, out);
  return 0;
}

int16_t CZVLOCAL::Count(int16_t index, uint32_t first, uint32_t second, uint32_t* count) {
  if (count) *count = 0;
  if (first == second) return 0;
  IndexTree& tree = TreeOf(*this);
  IndexCursor a, b;
  const RECORDPOS pa = tree.ResolveMarker(index, first, &a);
  const RECORDPOS pb = tree.ResolveMarker(index, second, &b);
  uint64_t n = 0;
  if (tree.HasSubtreeCounts(index)) {
    const uint32_t ra = tree.RankOfCursor(index, pa);
    const uint32_t rb = tree.RankOfCursor(index, pb);
    if (rb < ra) Raise(kEndOfIndex);
    n = rb - ra;
  } else {
    // Along the leaf chain from A's leaf to B's.
    StepBudget budget(*this, index);
    IndexCursor c = a;
    while (c.position != b.position) {
      budget.Step();
      n += static_cast<uint64_t>(c.block.EntryCount() - c.entry);
      c.entry = c.block.EntryCount() - 1;
      if (!tree.NextEntry(index, c)) Raise(kEndOfIndex);
    }
    if (b.entry < c.entry) Raise(kEndOfIndex);
    n += static_cast<uint64_t>(b.entry - c.entry);
  }
  if (count) *count = static_cast<uint32_t>(n);
  return 0;
}

int16_t CZVLOCAL::LastFirst(int16_t index, uint32_t record, int16_t* flags) {
  *flags = 0;
  IndexTree& tree = TreeOf(*this);
  IndexCursor c;
  tree.ResolveMarker(index, record, &c);
  int16_t f = 0;
  IndexCursor side = c;
  if (c.entry == 0 && !tree.PrevEntry(index, side)) f |= 1;
  side = c;
  if (c.entry == c.block.EntryCount() - 1 && !tree.NextEntry(index, side)) f |= 2;
  *flags = f;
  return 0;
}

int16_t CZVLOCAL::ReadRelative(int16_t index, int32_t offset, void* record, uint32_t* moved,
                               RECORDPOS* pos, int32_t* end) {
  // 1-2. Nothing moved yet, the end flag clear.
  if (moved) *moved = 0;
  *end = 0;
  IndexTree& tree = TreeOf(*this);
  RECORDPOS p = *pos;
  IndexCursor c;
  // 3. Where the walk starts.
  switch (StartOfMove(*this, index, p, PositionMarks::kBeforeFirst, c)) {
    case MoveStart::kBeforeFirst:
      if (!tree.FirstEntry(index, c)) {
        *end = 1;
        Raise(kEndOfIndex);
      }
      p = RECORDPOS{c.CursorWord(), c.Record(), index, 1};
      break;
    case MoveStart::kAfterDelete:
      Raise(kErrBadPosition);
    case MoveStart::kAtRecord:
      break;
  }
  // 4. Rank arithmetic where the index counts its subtrees, else a walk.
  bool complete = true;
  uint64_t walked = 0;
  if (offset != 0) {
    if (tree.HasSubtreeCounts(index)) {
      const int64_t target = int64_t{tree.RankOfCursor(index, p)} + offset;
      RECORDPOS q;
      if (target < 1 || target > UINT32_MAX || !tree.RecordAtRank(index, static_cast<uint32_t>(target), q, &c)) {
        *end = 1;
        Raise(kEndOfIndex);
      }
    } else {
      complete = WalkEntries(*this, index, c, offset, walked);
    }
  }
  // 5. The record under the cursor is read.
  ReachEntry(*this, index, 0, c, record, &p);
  *pos = p;
  if (moved) {
    const int64_t done = complete ? offset : (offset < 0 ? -static_cast<int64_t>(walked) : static_cast<int64_t>(walked));
    *moved = static_cast<uint32_t>(done);
  }
  if (!complete) {
    *end = 1;
    Raise(kEndOfIndex);
  }
  return 0;
}

}  // namespace ZorvikCore::ZorvikFile
