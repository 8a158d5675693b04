// The consistency walk of an index tree. It trusts no link: every position
// is bounded, every block is entered once, and the walk goes no deeper than
// a tree can be, so a cyclic or damaged tree is reported, never followed.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore {

namespace B = BlockLayout;

class TreeWalk {
 public:
  TreeWalk(IndexTree& tree, int16_t index, uint32_t highest)
      : tree_(tree), index_(index), highest_(highest), order_(tree.OrderOf(index)) {
    tracked_ = tree.IsTracked(index, &rank_);
    file_ = order_.Desc().file;
  }

  uint32_t Run(uint32_t position) {
    uint32_t total = 0;
    Enter(position, 0, nullptr, total);
    // Depth first, on a stack of our own: a legitimate tree can be as deep
    // as it has blocks.
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next_child == f.block.EntryCount()) {
        if (f.block.HasCount() && f.block.Count() != f.count) Raise(kErrBadBlock);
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
      if (level.next != 0) Raise(kErrBadBlock);
    return total;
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

  bool InBounds(uint32_t position) const { return position <= highest_; }

  // A block the page layer refuses may be a free block, which holds nothing.
  bool IsFreeBlock(uint32_t position) {
    uint8_t raw[B::kSize];
    const uint32_t offset = index_ < 0 ? position : tree_.header_.file_size - position;
    const bool read = CatchFailure([&] {
                        tree_.page_.ReadStorage(index_, offset, raw, B::kSize);
                      }).GetErreur() == 0;
    return read && raw[B::kKind] == B::kFree;
  }

  void CheckLevel(const IndexBlock& b, uint32_t position, int depth) {
    if (levels_.size() <= static_cast<size_t>(depth)) levels_.resize(static_cast<size_t>(depth) + 1);
    Level& level = levels_[static_cast<size_t>(depth)];
    if (level.last != 0 && level.next != position) Raise(kErrBadBlock);
    // Older builds left the block after a root split pointing back at the
    // root; such a link is tolerated, any other must name the block before.
    const bool legacy = level.last != 0 && b.Previous() == tree_.RootPosition(index_);
    if (b.Previous() != level.last && !legacy) Raise(kErrBadBlock);
    level.last = position;
    level.next = b.Next();
  }

  void CheckKeys(const IndexBlock& b, const uint8_t* separator) {
    const int n = b.EntryCount();
    if (separator && std::memcmp(separator, b.EntryKey(0), b.KeyLength()) != 0) Raise(kErrBadBlock);
    for (int i = 1; i < n; ++i)
      if (order_.Compare(b.EntryKey(i - 1), b.EntryKey(i)) > 0) Raise(kErrBadBlock);
    if (b.IsLeaf()) {
      if (has_last_key_ && order_.Compare(last_key_, b.EntryKey(0)) > 0) Raise(kErrBadBlock);
      b.CopyKey(n - 1, last_key_);
      has_last_key_ = true;
    }
  }

  // Checks a block; a leaf (or a free block, or an empty root) adds its
  // entries to `into`, an internal block goes on the stack.
  void Enter(uint32_t position, uint32_t parent, const uint8_t* separator, uint32_t& into) {
    const int depth = static_cast<int>(stack_.size());
    if (position == 0 || !InBounds(position) || !visited_.insert(position).second) Raise(kErrBadBlock);
    Frame f;
    f.position = position;
    IndexBlock& b = f.block;
    if (CatchFailure([&] { tree_.ReadBlock(index_, position, b); }).GetErreur() != 0) {
      if (IsFreeBlock(position)) return;
      Raise(kErrBadBlock);
    }
    if (!InBounds(b.Parent()) || !InBounds(b.Next()) || !InBounds(b.Previous())) Raise(kErrBadBlock);
    if (depth > 0 && b.Parent() != parent) Raise(kErrBadBlock);
    if (b.IsEmpty()) {
      // Only an empty root, which is a leaf, may hold nothing.
      if (depth > 0 || !b.IsLeaf()) Raise(kErrBadBlock);
      return;
    }
    CheckLevel(b, position, depth);
    CheckKeys(b, separator);
    if (!b.IsLeaf()) {
      stack_.push_back(std::move(f));
      return;
    }
    if (leaf_depth_ >= 0 && leaf_depth_ != depth) Raise(kErrBadBlock);
    leaf_depth_ = depth;
    const uint32_t count = static_cast<uint32_t>(b.EntryCount());
    if (b.HasCount() && b.Count() != count) Raise(kErrBadBlock);
    if (tracked_)
      for (int i = 0; i < b.EntryCount(); ++i)
        if (tree_.records_.GetLeafPosition(file_, b.EntryPosition(i), rank_) != position) Raise(kErrBadBlock);
    into += count;
  }

  IndexTree& tree_;
  int16_t index_;
  uint32_t highest_;
  KeyOrder order_;
  bool tracked_ = false;
  int16_t rank_ = -1;
  int16_t file_ = 0;
  std::unordered_set<uint32_t> visited_;
  std::vector<Frame> stack_;
  std::vector<Level> levels_;
  int leaf_depth_ = -1;
  uint8_t last_key_[kKeyBufferSize] = {};
  bool has_last_key_ = false;
};

uint32_t IndexTree::WalkIndexTree(int16_t index, uint32_t position, uint32_t highest) {
  TreeWalk walk(*this, index, highest);
  return walk.Run(position);
}

}  // namespace ZorvikCore
