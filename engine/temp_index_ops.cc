// Temporary indexes over a file of the database, whose entries the caller
// adds, moves and deletes (record headers do not know them), and temporary
// files with their indexes, which the record operations keep.
#include <cstring>
#include <vector>

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

namespace {

constexpr uint32_t kNoRangePosition = 0xFFFFFFFF;

// Only a temporary index made over a file (of the database or temporary)
// takes its entries from the caller: a permanent tree or a temporary file's
// own index is kept by the record operations, and a caller's entry there
// would break it.
void CheckCallerIndex(CZVLOCAL& e, int16_t index) {
  e.CheckIndexNumber(index);
  if (!FiltersEntries(e, index)) Raise(kErrBadIndexNumber);
}

// The key of an entry for `record`: the caller's key, or built from the
// caller's record data, or from the record as stored.
void EntryKey(CZVLOCAL& e, int16_t index, uint32_t record, const void* data, const void* key,
              uint8_t out[kKeyBufferSize]) {
  const INDEXDESC& desc = *e.GetIndexDesc(index);
  const int16_t file = desc.file;
  std::vector<uint8_t> stored;
  CheckLiveRecord(e, file, record, data || key ? nullptr : &stored);
  std::memset(out, 0, kKeyBufferSize);
  if (key) {
    std::memcpy(out, key, static_cast<size_t>(IndexKeyLength(desc)));
    return;
  }
  const size_t length = e.GetRecordLen(file);
  if (data) stored.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  ExtractKey(stored.data(), stored.size(), desc, KeyContextOf(e), out);
}

// The blocks of a temporary index that the cache holds go with it, unwritten:
// its storage is about to be deleted, and a new index may take its number.
void DiscardCached(CZVLOCAL& e, IBlockCache& cache, int16_t index) {
  if (e.CacheMode() != kCacheOff) cache.DiscardFile(&e, index, 0);
}

}  // namespace

int16_t CZVLOCAL::NewIndex(int16_t file, int16_t range_index, int16_t last_segment,
                           const DEFSSINDEX* segments, int32_t, uint32_t start, uint32_t end,
                           int32_t, int16_t* number) {
  FailNull(number);
  // The caller's number, used when the caller numbers temporary objects.
  const int16_t asked = *number;
  *number = 0;
  // Everything is checked before the index exists, so that a refusal leaves
  // nothing behind.
  CheckFileNumber(file);
  CheckTempKey(last_segment, segments, GetRecordLen(file));
  if (start != kNoRangePosition || end != kNoRangePosition) {
    CheckIndexNumber(range_index);
    if (GetIndexFile(range_index) != file) Raise(kErrBadIndexNumber);
    IndexTree& tree = TreeOf(*this);
    for (const uint32_t at : {start, end})
      if (at != 0 && at != kNoRangePosition) {
        CheckLiveRecord(*this, file, at);
        tree.ResolveMarker(range_index, at);
      }
  }
  int16_t made = asked;
  CreateTempIndex(file, true, last_segment, segments, &made);
  *number = made;
  return 0;
}

int16_t CZVLOCAL::AddIndex(int16_t index, uint32_t record, const void* data, const void* key) {
  CheckCallerIndex(*this, index);
  uint8_t k[kKeyBufferSize];
  EntryKey(*this, index, record, data, key, k);
  TreeOf(*this).InsertIndexKey(index, record, k);
  // Counted once the entry is in: a failed insert leaves the count right.
  ++TempIndex(index).record_count;
  return 0;
}

int16_t CZVLOCAL::UpdateIndexEntry(int16_t index, uint32_t record, const void* data, const void* key) {
  CheckCallerIndex(*this, index);
  uint8_t k[kKeyBufferSize];
  EntryKey(*this, index, record, data, key, k);
  IndexTree& tree = TreeOf(*this);
  IndexCursor c;
  if (!tree.EntryOfRecord(index, record, c)) Raise(kErrUpdateEntryMissing);
  uint8_t old[kKeyBufferSize];
  c.block.CopyKey(c.entry, old);
  tree.DeleteIndexKey(index, c.position, record);
  const FAILINFO err = CatchFailure([&] { tree.InsertIndexKey(index, record, k); });
  if (err.GetErreur() != 0) {
    // The entry keeps its old key rather than being lost.
    CatchFailure([&] { tree.InsertIndexKey(index, record, old); });
    throw err;
  }
  return 0;
}

int16_t CZVLOCAL::DeleteIndexEntry(int16_t index, uint32_t record) {
  CheckCallerIndex(*this, index);
  // The record itself may be gone: that is what stale entries are.
  IndexTree& tree = TreeOf(*this);
  IndexCursor c;
  if (!tree.EntryOfRecord(index, record, c)) Raise(kErrDeleteEntryMissing);
  tree.DeleteIndexKey(index, c.position, record);
  uint32_t& count = TempIndex(index).record_count;
  if (count > 0) --count;
  return 0;
}

int16_t CZVLOCAL::DisposeIndex(int16_t index) {
  CheckCallerIndex(*this, index);
  DiscardCached(*this, cache_, index);
  const int16_t status = DeleteTempIndex(index);
  if (status != 0) Raise(status);
  return 0;
}

int16_t CZVLOCAL::NewFile(int16_t record_length, uint16_t index_count, const DEFFILEINDEX* definitions,
                          int16_t* index_numbers, int16_t* number) {
  if (record_length < 0 || record_length > kMaxTempRecordLength) Raise(kErrTempRecordTooLong);
  if (index_count > 0) FailNull(definitions);
  if (index_count > kMaxFileIndexes) Raise(kErrBadIndexNumber);
  // No field list: the record length is used as it is.
  CreateTempFile(0, nullptr, static_cast<uint16_t>(record_length), index_count, definitions,
                 index_numbers, number);
  return 0;
}

int16_t CZVLOCAL::DisposeFile(int16_t file) {
  if (IsPermanentNumber(file)) Raise(kErrBadFileNumber);
  const TEMPFILE& t = TempFile(file);
  for (uint16_t i = 0; i < t.desc.index_count; ++i)
    DiscardCached(*this, cache_, static_cast<int16_t>(t.desc.indexes[i]));
  // The indexes made over the file go with it: their entries name its
  // records, and the next file of its number would answer for them.
  int16_t status = 0;
  for (const int16_t index : TempIndexNumbers()) {
    if (!HasOwnCount(index) || GetIndexFile(index) != file) continue;
    DiscardCached(*this, cache_, index);
    const int16_t closed = DeleteTempIndex(index);
    if (status == 0) status = closed;
  }
  const int16_t closed = DeleteTempFile(file);
  if (status == 0) status = closed;
  if (status != 0) Raise(status);
  return 0;
}

int16_t CZVLOCAL::IsRecInIndex(int16_t index, uint32_t record) {
  CheckIndexNumber(index);
  // Every record is in the indexes its file keeps.
  if (!FiltersEntries(*this, index)) return 1;
  IndexCursor c;
  return TreeOf(*this).EntryOfRecord(index, record, c) ? 1 : 0;
}

int16_t CZVLOCAL::IsRecIndexModified(int16_t index, uint32_t record) {
  CheckIndexNumber(index);
  if (!FiltersEntries(*this, index)) return 0;
  IndexTree& tree = TreeOf(*this);
  IndexCursor c;
  if (!tree.EntryOfRecord(index, record, c)) return 1;
  uint8_t now[kKeyBufferSize];
  EntryKey(*this, index, record, nullptr, nullptr, now);
  const KeyOrder order(*GetIndexDesc(index), KeyContextOf(*this));
  return order.Compare(now, c.block.EntryKey(c.entry)) != 0 ? 1 : 0;
}

}  // namespace ZorvikCore::ZorvikFile
