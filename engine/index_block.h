// An index block in memory and the search within it. The header and the
// position word of each entry are in host order; keys stay in stored form.
#pragma once

#include <array>
#include <cstdint>

#include "engine/descriptors.h"
#include "engine/key_compare.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"

namespace ZorvikCore {

// The key order of one index.
class KeyOrder {
 public:
  KeyOrder(const INDEXDESC& desc, const KeyContext& ctx)
      : desc_(desc), ctx_(ctx), byte_order_length_(ByteOrderLength(desc)),
        within_key_(byte_order_length_ >= 0 || ComparesWithinKey(desc)) {}
  // Both keys are read as 128-byte buffers.
  int Compare(const uint8_t* a, const uint8_t* b) const {
    if (byte_order_length_ >= 0) return CompareKeyBytes(a, b, static_cast<size_t>(byte_order_length_));
    return CompareKeys(desc_, ctx_, a, b);
  }
  // Whether a compare reads the keys' own bytes only, so that keys can be
  // compared where they lie in a block, whatever follows them.
  bool ReadsOnlyKeys() const { return within_key_; }
  const INDEXDESC& Desc() const { return desc_; }
  const KeyContext& Context() const { return ctx_; }

 private:
  const INDEXDESC& desc_;
  KeyContext ctx_;
  int byte_order_length_;  // -1: segment by segment
  bool within_key_;
};

// The sum of the segment lengths of an index: the key length of its blocks.
int IndexKeyLength(const INDEXDESC& desc);

class IndexBlock {
 public:
  constexpr IndexBlock() : bytes_{} {}
  // No byte set, not even the zeroed room: only for a buffer that a whole
  // block is copied into before it is read, and that no order which reads
  // past its keys searches.
  struct Unset {};
  explicit IndexBlock(Unset) {}

  // The block's bytes. Zeroed room follows the 512 bytes, so that a key near
  // the end of the block can be compared as a 128-byte buffer.
  uint8_t* Bytes() { return bytes_.data(); }
  const uint8_t* Bytes() const { return bytes_.data(); }

  uint8_t Kind() const { return bytes_[BlockLayout::kKind]; }
  bool IsLeaf() const { return Kind() == BlockLayout::kLeaf; }
  uint8_t Flags() const { return bytes_[BlockLayout::kFlags]; }
  bool HasCount() const { return (Flags() & BlockLayout::kHasCount) != 0; }
  uint8_t KeyLength() const { return bytes_[BlockLayout::kKeyLength]; }
  int EntrySize() const { return KeyLength() + BlockLayout::kEntryPosition; }
  int Room() const { return BlockLayout::EntryRoom(Flags()); }
  uint16_t Used() const;
  int EntryCount() const { return Used() / EntrySize(); }
  bool IsEmpty() const { return Used() == 0; }
  // Whether one more entry still fits after the entries in use.
  bool HasRoomForEntry() const { return Room() - Used() >= EntrySize(); }

  uint32_t Parent() const { return U32(BlockLayout::kParent); }
  uint32_t Next() const { return U32(BlockLayout::kNext); }
  uint32_t Previous() const { return U32(BlockLayout::kPrevious); }
  // Records below the block; meaningful only with HasCount().
  uint32_t Count() const { return U32(BlockLayout::kSubtreeCount); }
  void SetParent(uint32_t v) { SetU32(BlockLayout::kParent, v); }
  void SetNext(uint32_t v) { SetU32(BlockLayout::kNext, v); }
  void SetPrevious(uint32_t v) { SetU32(BlockLayout::kPrevious, v); }
  void SetCount(uint32_t v);
  void AddCount(int32_t d);
  void SetKind(uint8_t kind) { bytes_[BlockLayout::kKind] = kind; }

  // Entry i: the record or child position and the key.
  uint32_t EntryPosition(int i) const;
  const uint8_t* EntryKey(int i) const;
  // The key of entry i, padded with zeros to 128 bytes.
  void CopyKey(int i, uint8_t key[kKeyBufferSize]) const;
  // The entry whose position word is `position`, or -1.
  int FindPosition(uint32_t position) const;
  // The byte offset of entry i in the entry area, as cursors hold it.
  uint16_t OffsetOf(int i) const { return static_cast<uint16_t>(i * EntrySize()); }

  // Puts an entry at i (later entries move up); the caller makes room first.
  void InsertEntry(int i, uint32_t position, const uint8_t* key);
  void RemoveEntry(int i);
  // Keeps entries 0 to count - 1.
  void Truncate(int count);
  // Appends the entries [from, to) of another block of the same index.
  void AppendEntries(const IndexBlock& other, int from, int to);
  // A block of the same index, key length and flags, with no links and no
  // entries.
  void StartLike(const IndexBlock& model, uint8_t kind);

 private:
  uint8_t* EntryAt(int i) { return bytes_.data() + BlockLayout::HeaderLength(Flags()) + i * EntrySize(); }
  const uint8_t* EntryAt(int i) const {
    return bytes_.data() + BlockLayout::HeaderLength(Flags()) + i * EntrySize();
  }
  uint32_t U32(int offset) const;
  void SetU32(int offset, uint32_t v);
  void SetUsed(int used);

  std::array<uint8_t, BlockLayout::kSize + kKeyBufferSize> bytes_;
};

// A block read where its cache holds it: the database file's blocks in
// stored order, a temporary index's in host order. What a search reads of
// it, the same as of an IndexBlock; the bytes outlive it only as a copy.
class IndexBlockView {
 public:
  // Where the entries start and their size are taken once: a search reads
  // them at every step.
  IndexBlockView(const uint8_t* bytes, bool stored)
      : bytes_(bytes), entries_(bytes + BlockLayout::HeaderLength(bytes[BlockLayout::kFlags])),
        entry_size_(bytes[BlockLayout::kKeyLength] + BlockLayout::kEntryPosition), stored_(stored) {}

  uint8_t Kind() const { return bytes_[BlockLayout::kKind]; }
  bool IsLeaf() const { return Kind() == BlockLayout::kLeaf; }
  uint8_t Flags() const { return bytes_[BlockLayout::kFlags]; }
  uint8_t KeyLength() const { return bytes_[BlockLayout::kKeyLength]; }
  int EntrySize() const { return entry_size_; }
  uint16_t Used() const {
    const uint8_t* at = bytes_ + BlockLayout::kUsed;
    return stored_ ? LoadU16BE(at) : LoadU16LE(at);
  }
  int EntryCount() const { return Used() / entry_size_; }
  bool IsEmpty() const { return Used() == 0; }
  uint32_t Parent() const { return U32(BlockLayout::kParent); }
  uint32_t Previous() const { return U32(BlockLayout::kPrevious); }
  uint32_t EntryPosition(int i) const {
    const uint8_t* at = entries_ + i * entry_size_;
    return stored_ ? LoadU32BE(at) : LoadU32LE(at);
  }
  const uint8_t* EntryKey(int i) const { return entries_ + i * entry_size_ + BlockLayout::kEntryPosition; }
  // The entry whose position word is `position`, or -1.
  int FindPosition(uint32_t position) const;
  // The block as an IndexBlock reads it.
  void CopyTo(IndexBlock& block) const;
  // Only its header, the entries left as they were in `block`.
  void CopyHeaderTo(IndexBlock& block) const;
  // IndexBlock::AddCount on the viewed bytes, which `bytes` are writable.
  static void AddCountAt(uint8_t* bytes, bool stored, int32_t d);

 private:
  uint32_t U32(int offset) const { return stored_ ? LoadU32BE(bytes_ + offset) : LoadU32LE(bytes_ + offset); }

  const uint8_t* bytes_;
  const uint8_t* entries_;
  int entry_size_;
  bool stored_;
};

struct BlockSearch {
  bool found = false;  // an entry equal to the key exists in the block
  int entry = 0;       // where the search stopped, as an entry number
  // Some entry compared equal to the key on the way: only then can a search
  // with the other `first` take another way.
  bool met_equal = false;
  bool first_equal = false;  // entry 0 compared equal to the key
};

// With `first`, the first entry equal to or above the key; without, the
// place after every entry equal to the key. Equality is by the key order.
// `Block` is an IndexBlock or an IndexBlockView.
template <class Block>
BlockSearch SearchIndexBlock(const Block& block, const KeyOrder& order, const uint8_t* key,
                             bool first) {
  const int n = block.EntryCount();
  if (n == 0) return {false, 0};
  const int c0 = order.Compare(key, block.EntryKey(0));
  if (c0 < 0) return {false, 0};
  if (n == 1) {
    if (first && c0 == 0) return {true, 0, true, true};
    return {c0 == 0, 1, c0 == 0, c0 == 0};
  }
  const int cn = order.Compare(key, block.EntryKey(n - 1));
  if (cn > 0) return {false, n, c0 == 0, c0 == 0};

  bool met_equal = c0 == 0 || cn == 0;
  int lo = 0;
  int hi = n - 1;
  // What the key compared to at lo and hi, so that neither is compared again.
  int c_lo = c0;
  int c_hi = cn;
  while (hi - lo >= 2) {
    const int mid = lo + (hi - lo) / 2;
    const int c = order.Compare(key, block.EntryKey(mid));
    met_equal |= c == 0;
    if (c < 0 || (c == 0 && first)) {
      hi = mid;
      c_hi = c;
    } else {
      lo = mid;
      c_lo = c;
    }
  }
  const bool lo_equal = c_lo == 0;
  const bool hi_equal = c_hi == 0;
  BlockSearch r;
  r.found = lo_equal || hi_equal;
  r.met_equal = met_equal || r.found;
  r.first_equal = c0 == 0;
  if (first)
    r.entry = lo_equal ? lo : hi;
  else
    r.entry = hi_equal ? hi + 1 : hi;
  return r;
}

}  // namespace ZorvikCore
