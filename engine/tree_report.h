// What a check of the index trees finds: each problem with its kind, the
// block and the entry where it was seen, for a tool that lists them; and
// the entries it counted. A report made to stop at the first problem raises
// it as -2017 instead, which is what the engine's own walk answers.
#pragma once

#include <cstdint>
#include <vector>

namespace ZorvikCore {

enum class TreeDamage : uint8_t {
  kPosition = 1,  // a block or a link outside the index area or the storage
  kRevisited,     // a block entered a second time
  kBlockKind,     // neither internal nor leaf, or flags not the version's
  kFreeBlock,     // a free block named by a tree
  kIndexNumber,   // the block carries another index's number
  kKeyLength,     // another key length than the index's
  kUsedBytes,     // used bytes that are not whole entries, or beyond the room
  kEmptyBlock,    // a block other than the root that holds nothing
  kParent,        // the parent link names another block
  kChain,         // a level's next and previous links out of tree order
  kSeparator,     // a separator that is not its child's first key
  kKeyOrder,      // keys out of order
  kDuplicateKey,  // equal keys in a unique index
  kLeafDepth,     // leaves at different depths
  kSubtreeCount,  // a count that is not the entries below the block
  kEntryRecord,   // an entry that names no live record of the index's file
  kRecordTwice,   // two entries that name one record
  kHeaderLeaf,    // the record's header names another leaf for the index
  kEntryKey,      // an entry's key that is not its record's
  kRecordCount,   // entries and the records of the file differ in number
  kFreeChain,     // the free chain leaves the area, loops or names a live block
  kBlockShared,   // a block in two trees, or in a tree and on the free chain
  kBlockLost,     // a block in no tree and not on the free chain
};

struct TreeProblem {
  TreeDamage kind;
  uint32_t block;  // block position, 0 when the problem is the whole index's
  int32_t entry;   // entry number in the block, -1 for the block itself
};

// How far a check goes.
struct TreeCheckScope {
  uint32_t highest = 0;       // no block may lie above it
  bool owners = true;         // entries checked against their records
  int64_t record_count = -1;  // the entries the index must hold; -1 not compared
};

class TreeReport {
 public:
  explicit TreeReport(bool stop_at_first = false) : stop_(stop_at_first) {}

  // Raises -2017 when the report stops at the first problem.
  void Add(TreeDamage kind, uint32_t block, int32_t entry);
  bool Clean() const { return problems_.empty(); }
  bool Has(TreeDamage kind) const;
  const std::vector<TreeProblem>& Problems() const { return problems_; }

  // Leaf entries counted, stale ones included.
  uint32_t entries = 0;
  // Entries of an untracked index that name no live record any more: such
  // an index is not kept when records go, so they are no damage.
  uint32_t stale = 0;
  // Every block position the check entered or tried to, in order.
  std::vector<uint32_t> blocks;

 private:
  bool stop_;
  std::vector<TreeProblem> problems_;
};

}  // namespace ZorvikCore
