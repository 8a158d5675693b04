// Moves through an index from a position: where a move starts, one entry
// back or forward, and walks along the leaf chain for the files whose
// blocks carry no subtree counts.
#pragma once

#include <cstdint>

#include "engine/btree.h"
#include "engine/czvlocal.h"

namespace ZorvikCore::ZorvikFile {

// Bounds a walk along the entries of an index by every entry its blocks can
// hold, so that a damaged chain is an index error, never a loop.
class StepBudget {
 public:
  StepBudget(CZVLOCAL& engine, int16_t index);
  void Step();

 private:
  int16_t index_;
  uint64_t left_;
};

enum class MoveStart { kBeforeFirst, kAfterDelete, kAtRecord };

// Checks `pos` for a move through `index` and says where the move starts.
// A position read through another index is looked up in this one; the
// before-first mark means the same in every index, but the after-delete
// mark holds a cursor of its own index and is refused elsewhere (-2411).
// kAtRecord fills `cursor` on the record's entry and `pos` with it.
MoveStart StartOfMove(CZVLOCAL& engine, int16_t index, RECORDPOS& pos, PositionMarks marks,
                      IndexCursor& cursor);

// ReadNext (forward) and ReadPrevious.
int16_t ReadAdjacent(CZVLOCAL& engine, int16_t index, void* record, RECORDPOS* pos, int32_t* end,
                     bool forward);

// Moves the cursor by `n` entries along the leaves (n < 0 backwards);
// `moved` counts the entries passed. False when the index ended first, the
// cursor then on its last (first) entry.
bool WalkEntries(CZVLOCAL& engine, int16_t index, IndexCursor& cursor, int64_t n, uint64_t& moved);

}  // namespace ZorvikCore::ZorvikFile
