// The B+tree indexes: every index, permanent or temporary, is a tree of
// 512-byte blocks whose root never moves. Entries are kept in ascending key
// order; among equal keys a new entry goes after the existing ones. Blocks
// split when full and live until they are empty; they are never merged.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/index_access.h"
#include "engine/index_block.h"
#include "engine/page.h"
#include "engine/record_pos.h"
#include "engine/valid_pos.h"
#include "foundation/dossier_header.h"

namespace ZorvikCore {

// A place in a leaf: the block as read, its position and an entry number.
struct IndexCursor {
  IndexCursor() = default;
  explicit IndexCursor(IndexBlock::Unset unset) : block(unset) {}

  IndexBlock block;
  uint32_t position = 0;
  int entry = 0;

  uint32_t Record() const { return block.EntryPosition(entry); }
  uint32_t CursorWord() const { return position | block.OffsetOf(entry); }
};

// Where a search stopped in its leaf, taken from the leaf where the cache
// holds it: what a read of the entry needs, without a copy of the leaf.
struct LeafHit {
  uint32_t position = 0;  // of the leaf
  int entry = 0;
  int count = 0;          // entries of the leaf
  uint32_t record = 0;    // of the entry, when entry < count
  uint16_t offset = 0;    // of the entry, as cursors hold it
  bool found = false;
  uint32_t CursorWord() const { return position | offset; }
};

struct Descent {
  Descent() = default;
  explicit Descent(IndexBlock::Unset unset) : leaf(unset) {}

  IndexCursor leaf;  // entry not set
  int depth = 1;
  bool empty = false;  // the root has no entries
  // No key on the way above the leaf compared equal to the one sought: a
  // descent with the other `first` would have read the same blocks.
  bool plain = true;
};

// The descent a uniqueness check made for a key, which the insert of the
// same key in the same call takes in place of its own while no index block
// was written since (PageLayer::IndexWrites).
struct KeyCheck {
  int16_t index = -1;  // none kept
  uint64_t writes = 0;
  uint8_t key[kKeyBufferSize];
  Descent descent;
  // Where the key's entry goes in the descent's leaf, or -1: the check's
  // search of the leaf, when no entry there is equal to the key.
  int entry = -1;
};

// Eight words, one bit per index rank of a file (bit i % 32 of word i / 32).
using ChangedIndexes = std::array<uint32_t, 8>;

struct DescentLevel;

// What the tree check finds wrong with an index (tree_report.h).
class TreeReport;
struct TreeCheckScope;

class IndexTree {
 public:
  IndexTree(PageLayer& page, const DOSSIERHEADER& header, IIndexState& state, IRecordAccess& records);
  IndexTree(const IndexTree&) = delete;
  IndexTree& operator=(const IndexTree&) = delete;

  uint32_t RootPosition(int16_t index) const {
    // A temporary index keeps its root after the unused block 0 of its file.
    if (index < 0) return BlockLayout::kSize;
    return static_cast<uint32_t>(header_.index_count - index) * BlockLayout::kSize;
  }

  // --- Search (btree_search.cc) ---
  // Down from the root to the leaf for the key. With `first`, the leaf that
  // holds the first entry equal to the key when there is one.
  Descent DescendIndex(int16_t index, const uint8_t* key, bool first);
  // The leaf and entry where a search for the key stops (see
  // SearchIndexBlock); `found` tells whether an equal entry exists.
  IndexCursor SearchIndex(int16_t index, const uint8_t* key, bool first, bool* found);
  // The same search with `first`, the leaf searched where it lies; `hit`
  // has count 0 when the index is empty.
  void ProbeIndex(int16_t index, const KeyOrder& order, const uint8_t* key, LeafHit& hit);
  // One entry back or forward, across leaves; false at either end of the
  // index, the cursor unchanged.
  bool PrevEntry(int16_t index, IndexCursor& cursor);
  bool NextEntry(int16_t index, IndexCursor& cursor);
  // The first or last entry of the index; false when it is empty.
  bool FirstEntry(int16_t index, IndexCursor& cursor);
  bool LastEntry(int16_t index, IndexCursor& cursor);

  // --- Changes (btree_insert.cc, btree_delete.cc) ---
  // Inserts {record, key} and returns the leaf that holds the entry, for the
  // record's header: the header of that record is never touched here.
  uint32_t InsertIndexKey(int16_t index, uint32_t record, const uint8_t* key,
                          const KeyCheck* check = nullptr);
  // `found`, when given, is the record's entry in `leaf` as resolved while
  // IndexWrites() was `writes`: the leaf is not read again when no index
  // block was written since.
  void DeleteIndexKey(int16_t index, uint32_t leaf, uint32_t record, const IndexCursor* found = nullptr,
                      uint64_t writes = 0);

  // --- Cursors (btree_cursor.cc) ---
  // By walking the leaves; false when the record is not in the index.
  bool EntryOfRecord(int16_t index, uint32_t record, IndexCursor& cursor);
  // The position of a record in the index (-2411 when absent).
  // `leaves`, when given, is the record's leaf table as its header was just
  // read: a tracked index takes its leaf from there.
  RECORDPOS ResolveMarker(int16_t index, uint32_t record, IndexCursor* cursor = nullptr,
                          const std::vector<uint32_t>* leaves = nullptr);
  // The leaf and entry that `pos` names, found again when entries moved; the
  // cursor word of `pos` follows.
  IndexCursor RevalidateCursor(int16_t index, RECORDPOS& pos);
  // Keeps the leaf a read ended on, for this thread's next revalidation of
  // a cursor in it: while no index block was written since, the leaf is
  // taken from here instead of being read again. `writes` is IndexWrites()
  // from before the read began.
  void KeepLeaf(int16_t index, const IndexCursor& cursor, uint64_t writes);
  // One entry on from the entry `pos` names, when both lie in the leaf kept
  // for this thread and nothing was written since: `pos` then names the
  // entry reached (read flag 1). False, `pos` untouched, otherwise; the
  // step is then for RevalidateCursor to make.
  bool StepInKeptLeaf(int16_t index, RECORDPOS& pos, bool forward);
  uint64_t IndexWrites() const { return page_.IndexWrites(); }
  // The leaf and entry that a cursor word names, as the tree stands now:
  // -2411 when the block is no leaf or holds no entry at that offset.
  IndexCursor CursorAt(int16_t index, uint32_t cursor);
  // After a positioned read with access mode 9 to 17: steps over entries
  // whose records may not be read; false when none is left.
  bool SkipUnreadable(int16_t index, int16_t mode, IndexCursor& cursor);

  // --- Ranks (btree_rank.cc): indexes with subtree counts only (-2430) ---
  // Rank n from 1; false (end) for 0 or beyond the last entry.
  bool RecordAtRank(int16_t index, uint32_t n, RECORDPOS& pos, IndexCursor* cursor = nullptr);
  uint32_t RankOfCursor(int16_t index, const RECORDPOS& pos);
  // Whether the index's blocks carry subtree counts (all versions but the
  // two oldest).
  bool HasSubtreeCounts(int16_t index);
  // Depth of the tree, root level included.
  int Depth(int16_t index);

  // --- Key rules (index_rules.cc) ---
  // Counter and unique indexes of the file, for a record about to be added;
  // a counter given 0 receives its next value in the record. `kept`, when
  // given, receives the descent of the first unique key looked up.
  void CheckUniqueKeys(int16_t file, uint8_t* record, size_t length, KeyCheck* kept = nullptr);
  // The indexes whose key a rewrite of the record changes.
  ChangedIndexes CheckKeyChanges(int16_t file, uint32_t record, const uint8_t* new_record,
                                 size_t length);

  // Every ancestor whose count moves is read and written whole, as before
  // the header-only path: the reference that path is checked against.
  void SetWholeBlockCounts(bool on) { whole_block_counts_ = on; }

  // --- Consistency (btree_walk.cc) ---
  // Checks the tree below `position` and lists what is wrong in `report`,
  // which also counts the entries.
  void CheckTree(int16_t index, uint32_t position, const TreeCheckScope& scope, TreeReport& report);
  // The same, stopping at the first problem with -2017; the entries counted.
  // No block may lie above `highest`.
  uint32_t WalkIndexTree(int16_t index, uint32_t position, uint32_t highest);

 private:
  friend class TreeCheck;
  struct Split;

  // Reads a block of the index and checks that its entries fit its key
  // length; the code is the index's.
  void ReadBlock(int16_t index, uint32_t position, IndexBlock& block);
  void ReadHeader(int16_t index, uint32_t position, IndexBlock& block);
  void WriteBlock(uint32_t position, const IndexBlock& block);
  void WriteHeader(uint32_t position, const IndexBlock& block);
  // Blocks an index can hold at most: the bound of every chain walk and of
  // the depth, since a level holds at least one block.
  uint32_t BlockLimit(int16_t index);
  bool TooDeep(int16_t index, int depth) { return static_cast<uint32_t>(depth) >= BlockLimit(index); }
  // Steps a walk along the entries may take before it must be going round
  // in a cycle: every entry the index can hold, plus one.
  class EntryBudget {
   public:
    explicit EntryBudget(uint64_t entries) : left_(entries) {}
    bool Step() { return left_-- > 0; }

   private:
    uint64_t left_;
  };
  EntryBudget EntryBudgetOf(int16_t index);
  KeyOrder OrderOf(int16_t index);
  bool IsTracked(int16_t index, int16_t* rank);
  [[noreturn]] static void RaiseIndex(int16_t index);

  // Writes the block and carries a change at entry `entry` with count change
  // d up the tree: the counts of the ancestors, and the separator when the
  // first entry changed.
  void Propagate(int16_t index, uint32_t position, IndexBlock& block, int entry, int32_t d);
  // Above a change that keeps the block's first key only the counts move:
  // from `position`, the parent of `child`, up to the root, each header
  // alone is rewritten.
  void CarryCount(int16_t index, uint32_t position, uint32_t child, int32_t d, int level);
  int EntryInParent(int16_t index, const IndexBlock& parent, uint32_t child);
  // Blocks an insert into this leaf will need, allocated before anything is
  // written so that a full index area leaves the tree as it was.
  std::vector<uint32_t> ReserveSplitBlocks(int16_t index, const IndexBlock& leaf);
  void SplitBlock(int16_t index, Split& s);
  void SplitRoot(int16_t index, Split& s);
  void SetChildrenParent(int16_t index, const IndexBlock& block, int from, uint32_t parent,
                         uint32_t* count);
  void SetRecordsLeaf(int16_t index, const IndexBlock& block, int from, int skip, uint32_t leaf);
  void LinkNeighbours(int16_t index, const IndexBlock& block);
  bool EdgeEntry(int16_t index, IndexCursor& cursor, bool last);
  // The block before this one at its level, also where an older build left
  // the link pointing at the root.
  uint32_t PreviousOf(int16_t index, uint32_t position, const IndexBlock& block);
  uint32_t PreviousOf(int16_t index, uint32_t position, uint32_t previous_link, uint32_t parent_link) {
    const uint32_t root = RootPosition(index);
    if (previous_link != root || position == root) return previous_link;
    return PreviousPastRootSplit(index, position, parent_link);
  }
  // Older builds left the block after a root split pointing back at the
  // root: the block before it, found from its ancestors.
  uint32_t PreviousPastRootSplit(int16_t index, uint32_t position, uint32_t parent_link);
  Descent Descend(int16_t index, const KeyOrder& order, const uint8_t* key, bool first);
  // The same into `d`, fresh; with `hit`, a leaf is searched into it and
  // never copied into d.leaf.
  void DescendInto(Descent& d, int16_t index, const KeyOrder& order, const uint8_t* key, bool first,
                   LeafHit* hit);
  // One block of a descent for the key: searched where it lies when the
  // key order allows, copied into `leaf` when it is a leaf or empty; a leaf
  // with `hit` is searched into it instead.
  DescentLevel ReadLevel(int16_t index, uint32_t position, const KeyOrder& order, int key_length,
                         const uint8_t* key, bool first, IndexBlock& leaf, LeafHit* hit);
  // Entries must tile the used bytes at the index's key length, or every
  // offset computed from them would be wrong.
  template <class Block>
  void CheckEntries(int16_t index, const Block& block, int key_length) {
    if (block.KeyLength() != key_length || block.Used() % block.EntrySize() != 0) RaiseIndex(index);
  }
  // Into the first (forward) or last entry of the next or previous block.
  bool StepToSibling(int16_t index, IndexCursor& cursor, bool forward);
  uint32_t HighestCounter(int16_t index);
  bool HasOtherEqual(int16_t index, const uint8_t* key, uint32_t record);
  bool Reusable(const KeyCheck* check, int16_t index, const uint8_t* key);
  // The leaf kept for this thread when it is this one, else null.
  const IndexBlock* KeptLeafAt(int16_t index, uint32_t position) const;
  bool KeptLeafOf(int16_t index, uint32_t position, IndexBlock& block);

  PageLayer& page_;
  const DOSSIERHEADER& header_;
  IIndexState& state_;
  IRecordAccess& records_;
  bool whole_block_counts_ = false;
};

}  // namespace ZorvikCore
