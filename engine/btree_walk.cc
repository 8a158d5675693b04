// The check of an index tree. It trusts no link: every position is bounded,
// every block is entered once, and the walk goes no deeper than a tree can
// be, so a cyclic or damaged tree is reported, never followed. A block that
// cannot be read as one of the index's is listed and not entered; the walk
// goes on with the rest of the tree.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "engine/structure_converters.h"
#include "engine/tree_report.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore {

namespace B = BlockLayout;
using D = TreeDamage;

void TreeReport::Add(TreeDamage kind, uint32_t block, int32_t entry) {
  if (stop_) Raise(kErrBadBlock);
  problems_.push_back({kind, block, entry});
}

bool TreeReport::Has(TreeDamage kind) const {
  return std::any_of(problems_.begin(), problems_.end(),
                     [&](const TreeProblem& p) { return p.kind == kind; });
}

class TreeCheck {
 public:
  TreeCheck(IndexTree& tree, int16_t index, const TreeCheckScope& scope, TreeReport& report)
      : tree_(tree), index_(index), scope_(scope), report_(report), order_(tree.OrderOf(index)) {
    tracked_ = tree.IsTracked(index, &rank_);
    file_ = order_.Desc().file;
    key_length_ = IndexKeyLength(order_.Desc());
    unique_ = (order_.Desc().flags & kIndexUnique) != 0;
    flags_ = index < 0 ? B::kAllFlags : IndexBlockFlags(tree.header_.version);
  }

  void Run(uint32_t root) {
    uint32_t total = 0;
    Enter(root, 0, nullptr, total);
    // Depth first, on a stack of our own: a legitimate tree can be as deep
    // as it has blocks.
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next_child == f.block.EntryCount()) {
        if (f.block.HasCount() && f.block.Count() != f.count)
          report_.Add(D::kSubtreeCount, f.position, -1);
        const uint32_t count = f.count;
        stack_.pop_back();
        (stack_.empty() ? total : stack_.back().count) += count;
        continue;
      }
      const int i = f.next_child++;
      uint8_t key[kKeyBufferSize];
      f.block.CopyKey(i, key);
      const uint32_t child = f.block.EntryPosition(i);
      const uint32_t parent = f.position;
      Enter(child, parent, key, f.count);
    }
    // The last block of every level ends its chain.
    for (const Level& level : levels_)
      if (level.next != 0) report_.Add(D::kChain, level.last, -1);
    CheckPending();
    CheckRecordsOnce();
    if (scope_.record_count >= 0 && total != scope_.record_count)
      report_.Add(D::kRecordCount, 0, static_cast<int32_t>(total));
    report_.entries = total;
  }

 private:
  struct Frame {
    uint32_t position = 0;
    IndexBlock block;
    int next_child = 0;
    uint32_t count = 0;
  };

  struct Level {
    uint32_t last = 0;  // the block seen last at this depth
    uint32_t next = 0;  // its next link
  };

  struct Seen {
    uint32_t record, block;
    int32_t entry;
  };

  // Entries checked against their records at a time.
  static constexpr size_t kOwnerBatch = size_t{1} << 18;

  bool Permanent() const { return index_ >= 0; }
  bool InBounds(uint32_t position) const { return position <= scope_.highest; }

  bool IsBlockPosition(uint32_t position) const {
    if (position < B::kSize || position % B::kSize != 0 || !InBounds(position)) return false;
    // A temporary index's storage ends at `highest`, and the block must fit.
    if (!Permanent()) return uint64_t{position} + B::kSize <= scope_.highest;
    const uint32_t size = tree_.header_.file_size;
    return position <= size && size - position >= tree_.page_.Cached().data_end;
  }

  // Reads the block as stored and checks what every later step relies on;
  // false, with the problem listed, when it is not to be entered.
  bool ReadChecked(uint32_t position, IndexBlock& b) {
    if (!IsBlockPosition(position)) return report_.Add(D::kPosition, position, -1), false;
    if (visited_.size() <= position / B::kSize) visited_.resize(position / B::kSize + 1);
    if (visited_[position / B::kSize]) return report_.Add(D::kRevisited, position, -1), false;
    visited_[position / B::kSize] = true;
    report_.blocks.push_back(position);
    uint8_t* raw = b.Bytes();
    tree_.page_.ReadStorage(index_, Permanent() ? tree_.header_.file_size - position : position, raw,
                            B::kSize);
    const auto u16 = [&](int at) { return Permanent() ? LoadU16BE(raw + at) : LoadU16LE(raw + at); };
    if (raw[B::kKind] == B::kFree) return report_.Add(D::kFreeBlock, position, -1), false;
    if (raw[B::kKind] > B::kLeaf || raw[B::kFlags] != flags_)
      return report_.Add(D::kBlockKind, position, -1), false;
    const int number = (flags_ & B::kHasNumber) ? static_cast<int16_t>(u16(B::kIndexNumber))
                                                : raw[B::kIndexByte];
    if (number != index_) return report_.Add(D::kIndexNumber, position, -1), false;
    if (raw[B::kKeyLength] != key_length_) return report_.Add(D::kKeyLength, position, -1), false;
    const int used = u16(B::kUsed);
    if (used >= B::EntryRoom(flags_) || used % (key_length_ + B::kEntryPosition) != 0)
      return report_.Add(D::kUsedBytes, position, -1), false;
    if (Permanent()) CvtIndexBlockFromDisk(raw);
    return true;
  }

  void CheckLevel(const IndexBlock& b, uint32_t position, int depth) {
    if (levels_.size() <= static_cast<size_t>(depth)) levels_.resize(static_cast<size_t>(depth) + 1);
    Level& level = levels_[static_cast<size_t>(depth)];
    // Older builds left the block after a root split pointing back at the
    // root; such a link is tolerated, any other must name the block before.
    const bool legacy = level.last != 0 && b.Previous() == tree_.RootPosition(index_);
    if ((level.last != 0 && level.next != position) || (b.Previous() != level.last && !legacy))
      report_.Add(D::kChain, position, -1);
    level.last = position;
    level.next = b.Next();
  }

  void CheckKeys(const IndexBlock& b, uint32_t position, const uint8_t* separator) {
    const int n = b.EntryCount();
    if (separator && std::memcmp(separator, b.EntryKey(0), b.KeyLength()) != 0)
      report_.Add(D::kSeparator, position, 0);
    for (int i = 1; i < n; ++i) {
      const int c = order_.Compare(b.EntryKey(i - 1), b.EntryKey(i));
      if (c > 0) report_.Add(D::kKeyOrder, position, i);
      if (c == 0 && unique_ && b.IsLeaf()) report_.Add(D::kDuplicateKey, position, i);
    }
    if (!b.IsLeaf()) return;
    if (has_last_key_) {
      const int c = order_.Compare(last_key_, b.EntryKey(0));
      if (c > 0) report_.Add(D::kKeyOrder, position, 0);
      if (c == 0 && unique_) report_.Add(D::kDuplicateKey, position, 0);
    }
    b.CopyKey(n - 1, last_key_);
    has_last_key_ = true;
  }

  // The entries of the leaf wait to be checked against their records in
  // batches read in the order of the records, so that the reads go through
  // the file once per batch rather than once per entry.
  void CheckOwners(const IndexBlock& b, uint32_t position) {
    for (int i = 0; i < b.EntryCount(); ++i) {
      pending_.push_back({b.EntryPosition(i), position, i});
      keys_.insert(keys_.end(), b.EntryKey(i), b.EntryKey(i) + key_length_);
    }
    if (pending_.size() >= kOwnerBatch) CheckPending();
  }

  // Each entry must name a live record of the index's file; for an index
  // that record headers track, the header names this leaf and the record's
  // key is the entry's. An untracked index holds the keys its caller gave
  // and is not kept when records go.
  void CheckPending() {
    std::vector<size_t> order(pending_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return pending_[a].record < pending_[b].record; });
    for (const size_t k : order) {
      const Seen& s = pending_[k];
      uint32_t leaf = 0;
      const FAILINFO err = CatchFailure(
          [&] { leaf = tree_.records_.ReadRecordAndLeaf(file_, s.record, rank_, data_); });
      if (err.GetErreur() != 0) {
        if (tracked_)
          report_.Add(D::kEntryRecord, s.block, s.entry);
        else
          ++report_.stale;
        continue;
      }
      if (!tracked_) continue;
      seen_.push_back(s);
      if (leaf != s.block) report_.Add(D::kHeaderLeaf, s.block, s.entry);
      uint8_t key[kKeyBufferSize] = {};
      uint8_t entry_key[kKeyBufferSize] = {};
      std::memcpy(entry_key, keys_.data() + k * static_cast<size_t>(key_length_), static_cast<size_t>(key_length_));
      const FAILINFO built = CatchFailure(
          [&] { ExtractKey(data_.data(), data_.size(), order_.Desc(), order_.Context(), key); });
      if (built.GetErreur() != 0 || order_.Compare(key, entry_key) != 0)
        report_.Add(D::kEntryKey, s.block, s.entry);
    }
    pending_.clear();
    keys_.clear();
  }

  void CheckRecordsOnce() {
    std::stable_sort(seen_.begin(), seen_.end(),
                     [](const Seen& a, const Seen& b) { return a.record < b.record; });
    for (size_t i = 1; i < seen_.size(); ++i)
      if (seen_[i].record == seen_[i - 1].record)
        report_.Add(D::kRecordTwice, seen_[i].block, seen_[i].entry);
  }

  // Checks a block; a leaf (or an empty root) adds its entries to `into`,
  // an internal block goes on the stack.
  void Enter(uint32_t position, uint32_t parent, const uint8_t* separator, uint32_t& into) {
    const int depth = static_cast<int>(stack_.size());
    Frame f;
    f.position = position;
    IndexBlock& b = f.block;
    if (!ReadChecked(position, b)) return;
    if (!InBounds(b.Parent()) || !InBounds(b.Next()) || !InBounds(b.Previous()))
      report_.Add(D::kPosition, position, -1);
    if (b.Parent() != parent) report_.Add(D::kParent, position, -1);
    if (b.IsEmpty()) {
      // Only an empty root, which is a leaf, may hold nothing.
      if (depth > 0 || !b.IsLeaf()) report_.Add(D::kEmptyBlock, position, -1);
      return;
    }
    CheckLevel(b, position, depth);
    CheckKeys(b, position, separator);
    if (!b.IsLeaf()) {
      stack_.push_back(std::move(f));
      return;
    }
    if (leaf_depth_ >= 0 && leaf_depth_ != depth) report_.Add(D::kLeafDepth, position, -1);
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    const uint32_t count = static_cast<uint32_t>(b.EntryCount());
    if (b.HasCount() && b.Count() != count) report_.Add(D::kSubtreeCount, position, -1);
    if (scope_.owners) CheckOwners(b, position);
    into += count;
  }

  IndexTree& tree_;
  int16_t index_;
  const TreeCheckScope& scope_;
  TreeReport& report_;
  KeyOrder order_;
  bool tracked_ = false;
  bool unique_ = false;
  int16_t rank_ = -1;
  int16_t file_ = 0;
  int key_length_ = 0;
  uint8_t flags_ = 0;
  std::vector<bool> visited_;  // by block: positions are bounded and dense
  std::vector<Frame> stack_;
  std::vector<Level> levels_;
  std::vector<Seen> seen_;
  std::vector<Seen> pending_;
  std::vector<uint8_t> keys_;  // the pending entries' keys, end to end
  std::vector<uint8_t> data_;
  int leaf_depth_ = -1;
  uint8_t last_key_[kKeyBufferSize] = {};
  bool has_last_key_ = false;
};

void IndexTree::CheckTree(int16_t index, uint32_t position, const TreeCheckScope& scope,
                          TreeReport& report) {
  TreeCheck check(*this, index, scope, report);
  check.Run(position);
}

uint32_t IndexTree::WalkIndexTree(int16_t index, uint32_t position, uint32_t highest) {
  TreeReport report(true);
  TreeCheckScope scope;
  scope.highest = highest;
  CheckTree(index, position, scope, report);
  return report.entries;
}

}  // namespace ZorvikCore
