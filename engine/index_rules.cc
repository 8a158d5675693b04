// The rules of index flags: counter values, unique keys and keys that may
// not change.
#include <cstdint>
#include <cstring>

#include "engine/btree.h"
#include "engine/engine_errors.h"
#include "engine/key_types.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace {

// The first 32-bit word of a key or record, in the form the base stores.
uint32_t LoadWord(const uint8_t* p, const KeyContext& ctx) {
  return ctx.platform_code == kPlatformHost ? LoadU32LE(p) : LoadU32BE(p);
}

void StoreWord(uint8_t* p, uint32_t v, const KeyContext& ctx) {
  if (ctx.platform_code == kPlatformHost)
    StoreU32LE(p, v);
  else
    StoreU32BE(p, v);
}

// Whether a counter whose highest key is `highest` has no next value: the
// type's highest value, after which the next would wrap and sort below it.
// Signed types compare as signed, so a negative highest key goes on.
bool CounterExhausted(uint8_t type, uint32_t highest) {
  if (KeyTypeOf(type).value == KeyValue::kInt32) return static_cast<int32_t>(highest) == INT32_MAX;
  return highest == UINT32_MAX;
}

}  // namespace

uint32_t IndexTree::HighestCounter(int16_t index) {
  IndexCursor c;
  if (!LastEntry(index, c)) return 0;  // an empty counter index starts at 1
  return LoadWord(c.block.EntryKey(c.entry), state_.GetKeyContext());
}

bool IndexTree::HasOtherEqual(int16_t index, const uint8_t* key, uint32_t record) {
  bool found = false;
  IndexCursor c = SearchIndex(index, key, true, &found);
  if (!found) return false;
  const KeyOrder order = OrderOf(index);
  EntryBudget budget = EntryBudgetOf(index);
  for (;;) {
    if (order.Compare(c.block.EntryKey(c.entry), key) != 0) return false;
    if (c.Record() != record) return true;
    if (!NextEntry(index, c)) return false;
    if (!budget.Step()) RaiseIndex(index);
  }
}

void IndexTree::CheckUniqueKeys(int16_t file, uint8_t* record, size_t length, KeyCheck* kept) {
  const KeyContext ctx = state_.GetKeyContext();
  const uint16_t count = state_.GetIndexNb(file);
  for (int16_t rank = 0; rank < count; ++rank) {
    const int16_t index = state_.GetFileIndexNumber(file, rank);
    const INDEXDESC& desc = state_.GetIndexDesc(index);
    if (!(desc.flags & (kIndexCounter | kIndexUnique))) continue;
    uint8_t key[kKeyBufferSize];
    ExtractKey(record, length, desc, ctx, key);
    if ((desc.flags & kIndexCounter) && LoadWord(key, ctx) == 0) {
      const DEFSSINDEX& first = desc.segments[0];
      const uint32_t highest = HighestCounter(index);
      if (CounterExhausted(first.type, highest)) Raise(kErrCounterExhausted);
      if (size_t{first.offset} + 4 > length) Raise(kErrBadBlock);
      StoreWord(record + first.offset, highest + 1, ctx);
      continue;
    }
    const uint64_t writes = page_.IndexWrites();
    Descent d = DescendIndex(index, key, true);
    if (d.empty) continue;
    const BlockSearch search = SearchIndexBlock(d.leaf.block, OrderOf(index), key, true);
    if (search.found) Raise(kErrDuplicateKey);
    if (kept && kept->index < 0) {
      kept->index = index;
      kept->writes = writes;
      std::memcpy(kept->key, key, sizeof key);
      kept->descent = std::move(d);
      kept->entry = search.met_equal ? -1 : search.entry;
    }
  }
}

ChangedIndexes IndexTree::CheckKeyChanges(int16_t file, uint32_t record, const uint8_t* new_record,
                                          size_t length) {
  ChangedIndexes changed{};
  const KeyContext ctx = state_.GetKeyContext();
  const uint16_t count = state_.GetIndexNb(file);
  IndexBlock leaf;
  for (int16_t rank = 0; rank < count; ++rank) {
    const int16_t index = state_.GetFileIndexNumber(file, rank);
    const INDEXDESC& desc = state_.GetIndexDesc(index);
    ReadBlock(index, records_.GetLeafPosition(file, record, rank), leaf);
    const int e = leaf.IsLeaf() ? leaf.FindPosition(record) : -1;
    if (e < 0) RaiseIndex(index);
    uint8_t key[kKeyBufferSize];
    ExtractKey(new_record, length, desc, ctx, key);
    // Bytes, not the key order: a change of case alone must still be
    // written to the entry.
    if (std::memcmp(leaf.EntryKey(e), key, leaf.KeyLength()) == 0) continue;
    changed[static_cast<size_t>(rank / 32)] |= 1u << (rank % 32);
    if (desc.flags & (kIndexCounter | kIndexKeyFixed)) Raise(kErrKeyChanged);
    // The record's own entry may compare equal to its new key.
    if ((desc.flags & kIndexUnique) && HasOtherEqual(index, key, record)) Raise(kErrDuplicateKey);
  }
  return changed;
}

}  // namespace ZorvikCore
