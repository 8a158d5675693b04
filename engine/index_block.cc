/*
 * Edits index blocks as a header followed by packed entries, each a position word and a key. The
 * byte count in the header marks the end of the entries, so every insert, removal, cut or append
 * moves bytes and then updates that count. The view functions do the few operations needed on a
 * block still lying in a cache, converting byte order only when it is in stored form.
 */
#include "engine/index_block.h"

#include <algorithm>
#include <cstring>

#include "engine/structure_converters.h"
#include "foundation/byte_order.h"

namespace ZorvikCore {

namespace B = BlockLayout;

int IndexKeyLength(const INDEXDESC& desc) {
  int length = 0;
  // last_segment is the number of the last segment, not a count: with 1 and lengths 4 and 10, the
  // key length is 14.
  const int last = std::min<int>(desc.last_segment, kMaxSegments - 1);
  for (int s = 0; s <= last; ++s) length += desc.segments[s].length;
  return length;
}

uint16_t IndexBlock::Used() const { return LoadU16LE(bytes_.data() + B::kUsed); }
void IndexBlock::SetUsed(int used) { StoreU16LE(bytes_.data() + B::kUsed, static_cast<uint16_t>(used)); }
uint32_t IndexBlock::U32(int offset) const { return LoadU32LE(bytes_.data() + offset); }
void IndexBlock::SetU32(int offset, uint32_t v) { StoreU32LE(bytes_.data() + offset, v); }

void IndexBlock::SetCount(uint32_t v) {
  if (HasCount()) SetU32(B::kSubtreeCount, v);
}

void IndexBlock::AddCount(int32_t d) {
  // A negative d works through unsigned wraparound: 10 plus -1 gives 9.
  if (HasCount()) SetU32(B::kSubtreeCount, Count() + static_cast<uint32_t>(d));
}

uint32_t IndexBlock::EntryPosition(int i) const { return LoadU32LE(EntryAt(i)); }
const uint8_t* IndexBlock::EntryKey(int i) const { return EntryAt(i) + B::kEntryPosition; }

void IndexBlock::CopyKey(int i, uint8_t key[kKeyBufferSize]) const {
  std::memset(key, 0, kKeyBufferSize);
  std::memcpy(key, EntryKey(i), KeyLength());
}

int IndexBlock::FindPosition(uint32_t position) const {
  const int n = EntryCount();
  for (int i = 0; i < n; ++i)
    if (EntryPosition(i) == position) return i;
  return -1;
}

// The key is copied after the later entries have moved, so it must not point into that part of
// this block.
void IndexBlock::InsertEntry(int i, uint32_t position, const uint8_t* key) {
  const int size = EntrySize();
  uint8_t* at = EntryAt(i);
  // With three 12-byte entries and i = 1, the last 24 bytes move up by 12. The ranges overlap, so
  // memmove is needed.
  std::memmove(at + size, at, static_cast<size_t>(Used() - i * size));
  StoreU32LE(at, position);
  std::memcpy(at + B::kEntryPosition, key, KeyLength());
  SetUsed(Used() + size);
}

void IndexBlock::RemoveEntry(int i) {
  const int size = EntrySize();
  uint8_t* at = EntryAt(i);
  // With three 12-byte entries and i = 1, only the last 12 bytes move down.
  std::memmove(at, at + size, static_cast<size_t>(Used() - (i + 1) * size));
  SetUsed(Used() - size);
}

void IndexBlock::Truncate(int count) { SetUsed(count * EntrySize()); }

// Both blocks must have the same entry size, and the caller must see that the entries fit.
void IndexBlock::AppendEntries(const IndexBlock& other, int from, int to) {
  const int size = EntrySize();
  std::memcpy(EntryAt(EntryCount()), other.EntryAt(from), static_cast<size_t>((to - from) * size));
  SetUsed(Used() + (to - from) * size);
}

// The model must be another block, since this one is cleared before the model's flags are read.
void IndexBlock::StartLike(const IndexBlock& model, uint8_t kind) {
  bytes_.fill(0);
  const int header = B::HeaderLength(model.Flags());
  std::memcpy(bytes_.data(), model.bytes_.data(), static_cast<size_t>(header));
  SetKind(kind);
  SetUsed(0);
  SetParent(0);
  SetNext(0);
  SetPrevious(0);
  // Works only after the header copy, which brings the flag that SetCount tests.
  SetCount(0);
}

int IndexBlockView::FindPosition(uint32_t position) const {
  const int n = EntryCount();
  for (int i = 0; i < n; ++i)
    if (EntryPosition(i) == position) return i;
  return -1;
}

void IndexBlockView::CopyTo(IndexBlock& block) const {
  // Copies the block alone; the room after it in the target keeps what it held.
  std::memcpy(block.Bytes(), bytes_, BlockLayout::kSize);
  if (stored_) CvtIndexBlockFromDisk(block.Bytes());
}

// The flags are one byte, so they read the same in either order; only the count itself needs the
// right loader.
void IndexBlockView::AddCountAt(uint8_t* bytes, bool stored, int32_t d) {
  if ((bytes[B::kFlags] & B::kHasCount) == 0) return;
  uint8_t* at = bytes + B::kSubtreeCount;
  if (stored)
    StoreU32BE(at, LoadU32BE(at) + static_cast<uint32_t>(d));
  else
    StoreU32LE(at, LoadU32LE(at) + static_cast<uint32_t>(d));
}

void IndexBlockView::CopyHeaderTo(IndexBlock& block) const {
  std::memcpy(block.Bytes(), bytes_, static_cast<size_t>(BlockLayout::HeaderLength(Flags())));
  if (stored_) CvtIndexBlockHeader(block.Bytes());
}

}  // namespace ZorvikCore
