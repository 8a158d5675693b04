/*
 * Reads and writes record cells, where a header sized by file version and index count is followed
 * by the record's data. Reads of whole records and of headers pass through VisitRecordCell, which
 * fetches the bytes, tests kind, owner, lengths and span, and hands the result to a callback that
 * decodes or copies it. Writes test fit and span before they reach the allocator. The sign of the
 * file number selects the storage: 0 and up is the database, below 0 a temporary file, whose data
 * skips long-field conversion. Updates read the old cell data first, because it names the field
 * cells to be reused or released.
 */
#include "engine/record_cell.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_errors.h"
#include "engine/structure_converters.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/cell_layouts.h"
#include "foundation/scope_guard.h"

namespace ZorvikCore {

namespace R = RecordHeaderLayout;

namespace {

constexpr uint32_t kLeafSize = 4;

bool HasLongFields(const FILEDESC& desc) {
  // Every slot without a branch each: every read of a record asks.
  uint16_t any = 0;
  // A slot counts as in use when its max_length is not zero, so OR-ing the lengths gives zero
  // exactly when no slot is used.
  for (const LONGFIELD& f : desc.long_fields) any |= f.max_length;
  return any != 0;
}

// What an unchecked read takes before it knows the file: room for the most
// indexes a file of the version can have.
uint32_t UncheckedHeaderRead(uint32_t version) {
  // The result is an upper bound, not the header's size: a base of 28 with 16 indexes gives 28 +
  // 64 = 92 bytes, though the file may have two indexes and a header of 36. The true size is
  // worked out once the owner byte is known.
  const uint32_t indexes = version >= kFileVersion70000 ? kMaxFileIndexes : 16;
  return static_cast<uint32_t>(RecordHeaderBase(version)) + kLeafSize * indexes;
}

}  // namespace

uint32_t RecordHeaderSize(uint32_t version, uint16_t index_count) {
  return static_cast<uint32_t>(RecordHeaderBase(version)) + kLeafSize * index_count;
}

void DecodeRecordHeader(uint32_t version, const uint8_t* stored, uint16_t index_count,
                        RECORDHEADER& header) {
  const int base = RecordHeaderBase(version);
  // Clears what an earlier use of the same object left, so groups skipped below read as zero.
  header = RECORDHEADER{};
  DecodeCellHeader(stored, header.cell);
  // The base is the sum of the field groups a version stores: 6 for the cell header, + 6 = 12 with
  // protection and aux_head, + 10 = 22 with the date group, + 6 = 28 with the flags group. A group
  // is present when the base reaches past its first offset. EncodeRecordHeader must keep the same
  // tests.
  if (base > R::kProtection) {
    header.protection = LoadU16BE(stored + R::kProtection);
    header.aux_head = LoadU32BE(stored + R::kAuxHead);
  }
  if (base > R::kDate) {
    header.date = LoadU16BE(stored + R::kDate);
    header.replication = LoadU32BE(stored + R::kReplication);
    header.creator = LoadU32BE(stored + R::kCreator);
  }
  if (base > R::kFlags) {
    header.flags = LoadU16BE(stored + R::kFlags);
    header.log_entry = LoadU32BE(stored + R::kLogEntry);
  }
  header.leaves.resize(index_count);
  // The leaf array starts right after the base, so its offset shifts with the version.
  for (uint16_t i = 0; i < index_count; ++i) header.leaves[i] = LoadU32BE(stored + base + kLeafSize * i);
}

void EncodeRecordHeader(uint32_t version, const RECORDHEADER& header, uint16_t index_count,
                        uint8_t* stored) {
  const int base = RecordHeaderBase(version);
  EncodeCellHeader(header.cell, stored);
  if (base > R::kProtection) {
    StoreU16BE(stored + R::kProtection, header.protection);
    StoreU32BE(stored + R::kAuxHead, header.aux_head);
  }
  if (base > R::kDate) {
    StoreU16BE(stored + R::kDate, header.date);
    StoreU32BE(stored + R::kReplication, header.replication);
    StoreU32BE(stored + R::kCreator, header.creator);
  }
  if (base > R::kFlags) {
    StoreU16BE(stored + R::kFlags, header.flags);
    StoreU32BE(stored + R::kLogEntry, header.log_entry);
  }
  // Writes index_count slots whatever the size of `leaves`; surplus entries are dropped, which
  // keeps the header at the size RecordHeaderSize gives.
  for (uint16_t i = 0; i < index_count; ++i)
    StoreU32BE(stored + base + kLeafSize * i, i < header.leaves.size() ? header.leaves[i] : 0);
}

RecordCells::RecordCells(CellAllocator& cells, IFileDescs& files)
    : cells_(cells), files_(files), long_(cells) {}

uint32_t RecordCells::HeaderSize(int16_t file) {
  return HeaderSizeOf(cells_.Header().version, files_.FileDesc(file).index_count);
}

uint32_t RecordCells::HeaderSizeOf(uint32_t version, uint16_t index_count) {
  // Version and base in one word: readers of the server's engine share it.
  uint64_t kept = base_of_version_.load(std::memory_order_relaxed);
  // A low half of zero means nothing has been kept yet, which also tells version 0 apart from the
  // initial value.
  if (static_cast<uint32_t>(kept >> 32) != version || (kept & 0xFFFFFFFFu) == 0) {
    kept = uint64_t{version} << 32 | static_cast<uint16_t>(RecordHeaderBase(version));
    // Relaxed order is enough because one word carries the pair: a reader sees a matching version
    // and base or computes them again. Two threads storing at once write values that are each
    // complete.
    base_of_version_.store(kept, std::memory_order_relaxed);
  }
  return static_cast<uint32_t>(kept & 0xFFFFFFFFu) + kLeafSize * index_count;
}

// The end is exclusive: position 100 with length 50 passes when the end is 150 and raises when it
// is 149. The 64-bit length makes the sum 64-bit too, so a large position cannot wrap past the
// test. Starting at 1 for temporary files refuses position 0.
void RecordCells::CheckSpan(int16_t file, uint32_t position, uint64_t length) {
  uint64_t start = 1;
  uint64_t end = 0;
  if (file >= 0) {
    start = cells_.Header().data_start;
    end = cells_.Page().Cached().data_end;
  } else {
    end = cells_.Page().GetFileStorage(file).Size();
  }
  if (position < start || position + length > end) Raise(kErrBadBlock);
}

const FILEDESC& RecordCells::OwnerDesc(int16_t file, uint8_t owner) {
  if (file >= 0) {
    if (owner >= cells_.Header().file_count) Raise(kErrBadBlock);
    return files_.FileDesc(owner);
  }
  // Temporary files are numbered below zero and the byte holds the number negated, so owner 3 is
  // file -3.
  return files_.FileDesc(static_cast<int16_t>(-int16_t{owner}));
}

template <class Tail>
bool RecordCells::VisitRecordCell(uint32_t position, int16_t file, bool check, bool whole, Tail&& tail,
                                  bool in_place) {
  const uint32_t version = cells_.Header().version;
  // A checked read knows its file: its descriptor is asked for once.
  const FILEDESC* const file_desc = check ? &files_.FileDesc(file) : nullptr;
  const uint32_t checked_size = check ? HeaderSizeOf(version, file_desc->index_count) : 0;
  uint32_t wanted = check ? checked_size : UncheckedHeaderRead(version);
  // Comes before `end - position` is computed: once the cell header is known to fit, that
  // subtraction cannot go below zero.
  CheckSpan(file, position, CellLayout::kSize);
  // Only what lies before the end of the cells can be read.
  const uint64_t end = file >= 0 ? cells_.Page().Cached().data_end.load()
                                 : cells_.Page().GetFileStorage(file).Size();
  // The guess may reach past the last cell, so it is cut to what exists. Whether the real header
  // fitted in the cut read is tested later against `wanted`.
  if (!check) wanted = static_cast<uint32_t>(std::min<uint64_t>(wanted, end - position));
  CheckSpan(file, position, wanted);
  // A checked record holds no more than the file's record length, so one
  // read takes the header and the data; bytes past the cell are not used.
  if (check && whole) {
    // With a 36-byte header and a record length of 200, 236 bytes are asked for, or fewer when the
    // storage ends sooner.
    const uint64_t most = uint64_t{wanted} + file_desc->record_length;
    wanted = static_cast<uint32_t>(std::min<uint64_t>(most, end - position));
  }
  // Runs on either source of bytes, the storage's own or a local copy. The kind is tested first,
  // since owner and length mean something only in a record cell; `tail` runs after the last test,
  // so it may rely on all of them.
  const auto checked = [&](const uint8_t* stored) {
    CELLHEADER head;
    DecodeCellHeader(stored, head);
    if (head.kind == CellLayout::kFree) Raise(kErrCellFreed);
    if (head.kind != CellLayout::kRecord) Raise(kErrBadBlock);
    const FILEDESC* desc = nullptr;
    if (check) {
      desc = file_desc;
      if (head.owner != OwnerByte(file) || head.length > desc->record_length) Raise(kErrBadBlock);
    } else {
      desc = &OwnerDesc(file, head.owner);
    }
    const uint32_t size = check ? checked_size : HeaderSizeOf(version, desc->index_count);
    // The header and the data must lie inside the cell, and the cell inside
    // the cells of its storage.
    if (size > wanted || size + uint32_t{head.length} > uint32_t{head.capacity} + CellLayout::kOverhead)
      Raise(kErrBadBlock);
    CheckSpan(file, position, uint64_t{head.capacity} + CellLayout::kOverhead);
    tail(StoredRecord{version, stored, wanted, size, head.length, *desc});
  };
  if (in_place) return cells_.VisitCell(file, position, wanted, checked);
  // On the stack unless the record is long: every read of a record passes
  // here.
  uint8_t stack_bytes[512];
  // Declared outside the branch so that the buffer outlives it; `stored` points into it until
  // `checked` returns.
  std::vector<uint8_t> heap_bytes;
  uint8_t* stored = stack_bytes;
  if (wanted > sizeof stack_bytes) {
    heap_bytes.resize(wanted);
    stored = heap_bytes.data();
  }
  cells_.ReadCell(file, position, stored, wanted);
  checked(stored);
  return true;
}

void RecordCells::ReadRecordCell(uint32_t position, int16_t file, RECORDHEADER& header,
                                 std::vector<uint8_t>* record, bool check) {
  VisitRecordCell(position, file, check, record != nullptr, [&](const StoredRecord& r) {
    DecodeRecordHeader(r.version, r.bytes, r.desc.index_count, header);
    if (record) *record = RecordData(position, file, r, check);
  });
}

std::vector<uint8_t> RecordCells::RecordData(uint32_t position, int16_t file, const StoredRecord& r,
                                             bool check) {
  std::vector<uint8_t> data;
  // Reserves the final size at once, so the padding at the end does not reallocate.
  data.reserve(std::max(r.length, r.desc.record_length));
  if (r.InRead()) {
    data.assign(r.bytes + r.header_size, r.bytes + r.header_size + r.length);
  } else {
    data.resize(r.length);
    // Taken when the first read stopped short of the data, as an unchecked read sized for the
    // header can.
    cells_.ReadCell(file, position + r.header_size, data.data(), r.length);
  }
  if (file >= 0 && HasLongFields(r.desc)) {
    // Positions must be in host order before ExpandLongFields follows them to the field cells.
    CvtRecordLongFields(r.desc, data.data(), r.length);
    return long_.ExpandLongFields(r.desc, data.data(), r.length, check);
  }
  // Pads but does not cut: 20 bytes for a record length of 32 gain 12 zeros, while an unchecked
  // cell of 40 bytes keeps its 40.
  data.resize(std::max<size_t>(data.size(), r.desc.record_length), 0);
  return data;
}

void RecordCells::ReadRecordTo(uint32_t position, int16_t file, uint8_t* buffer, size_t length) {
  // The most frequent read: a record without long fields, whole in what was
  // read, copied out as it stands.
  const auto plain = [&](const StoredRecord& r) {
    // A record longer than the buffer is refused here and left to the general path, which cuts it.
    if (!r.InRead() || r.length > length || (file >= 0 && HasLongFields(r.desc))) return false;
    std::memcpy(buffer, r.bytes + r.header_size, r.length);
    std::memset(buffer + r.length, 0, length - r.length);
    return true;
  };
  // First where the read cache holds the cell; what is not plain is read
  // again below, so that nothing reads the storage inside the visit.
  bool done = false;
  // Both results are needed: the visit returns false when the cell was not held in place, and
  // `done` stays false when it was held but was not plain.
  if (VisitRecordCell(position, file, true, true, [&](const StoredRecord& r) { done = plain(r); }, true) && done)
    return;
  // This visit works on a private copy, so RecordData may read further cells. The plain copy is
  // tried again because the first visit may not have run at all.
  VisitRecordCell(position, file, true, true, [&](const StoredRecord& r) {
    if (plain(r)) return;
    const std::vector<uint8_t> data = RecordData(position, file, r, true);
    std::memset(buffer, 0, length);
    std::memcpy(buffer, data.data(), std::min(length, data.size()));
  });
}

RECORDHEADER RecordCells::ReadRecordHeader(uint32_t position, int16_t file) {
  RECORDHEADER header;
  ReadRecordCell(position, file, header, nullptr, true);
  return header;
}

std::vector<uint8_t> RecordCells::ReadCellData(uint32_t position, int16_t file,
                                               RECORDHEADER& header) {
  ReadRecordCell(position, file, header, nullptr, true);
  std::vector<uint8_t> data(header.cell.length);
  // Long fields stay as their stored references here; UpdateLongFields and FreeLongFields need
  // those, not the expanded contents.
  cells_.ReadCell(file, position + HeaderSize(file), data.data(), header.cell.length);
  const FILEDESC& desc = files_.FileDesc(file);
  if (file >= 0 && HasLongFields(desc)) CvtRecordLongFields(desc, data.data(), header.cell.length);
  return data;
}

void RecordCells::WriteRecordCell(uint32_t position, int16_t file, const RECORDHEADER& header,
                                  const uint8_t* data) {
  const FILEDESC& desc = files_.FileDesc(file);
  const uint32_t size = HeaderSize(file);
  // Without data just the header is written, yet the fit test below still counts
  // header.cell.length, because that length goes into the stored header.
  const uint32_t length = data ? header.cell.length : 0;
  // A cell that cannot hold what it is given would overwrite its neighbour.
  if (size + uint32_t{header.cell.length} > uint32_t{header.cell.capacity} + CellLayout::kOverhead)
    Raise(kErrBadBlock);
  CheckSpan(file, position, uint64_t{header.cell.capacity} + CellLayout::kOverhead);
  std::vector<uint8_t> bytes(size + length);
  EncodeRecordHeader(cells_.Header().version, header, desc.index_count, bytes.data());
  if (data) {
    std::memcpy(bytes.data() + size, data, length);
    // Converts the copy, so the caller's data stays in host order.
    if (file >= 0 && HasLongFields(desc)) CvtRecordLongFields(desc, bytes.data() + size, length);
  }
  cells_.WriteCell(file, position, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Does the checking for both leaf accessors, since SetRecordLeaf overwrites four bytes without
// looking at them. With a base of 22, rank 2 lies at 22 + 8 = 30 bytes into the cell.
uint32_t RecordCells::LeafOffset(uint32_t position, int16_t file, uint16_t rank) {
  const FILEDESC& desc = files_.FileDesc(file);
  if (rank >= desc.index_count) Raise(kErrBadIndexNumber);
  CheckSpan(file, position, CellLayout::kSize);
  uint8_t b[CellLayout::kSize];
  cells_.ReadCell(file, position, b, CellLayout::kSize);
  CELLHEADER head;
  DecodeCellHeader(b, head);
  if (head.kind == CellLayout::kFree) Raise(kErrCellFreed);
  if (head.kind != CellLayout::kRecord || head.owner != OwnerByte(file)) Raise(kErrBadBlock);
  const uint32_t at = static_cast<uint32_t>(RecordHeaderBase(cells_.Header().version)) + kLeafSize * rank;
  if (at + kLeafSize > uint32_t{head.capacity} + CellLayout::kOverhead) Raise(kErrBadBlock);
  CheckSpan(file, position, uint64_t{head.capacity} + CellLayout::kOverhead);
  return position + at;
}

uint32_t RecordCells::GetRecordLeaf(uint32_t position, int16_t file, uint16_t rank) {
  uint8_t b[kLeafSize];
  cells_.ReadCell(file, LeafOffset(position, file, rank), b, kLeafSize);
  return LoadU32BE(b);
}

void RecordCells::SetRecordLeaf(uint32_t position, int16_t file, uint16_t rank, uint32_t leaf) {
  uint8_t b[kLeafSize];
  StoreU32BE(b, leaf);
  // Touches one slot of the stored header; a RECORDHEADER decoded earlier keeps the old leaf and
  // would put it back if written.
  cells_.WriteCell(file, LeafOffset(position, file, rank), b, kLeafSize);
}

uint32_t RecordCells::CellDataLength(int16_t file, const uint8_t* record) {
  // The qualifier is needed: inside the class the plain name finds this member and hides the
  // namespace function.
  return ZorvikCore::CellDataLength(files_.FileDesc(file), record);
}

bool RecordCells::NoLongFields(const FILEDESC& desc) const {
  return !plain_long_fields_ && !HasLongFields(desc);
}

std::vector<uint8_t> RecordCells::MoveLongFieldsOut(int16_t file, const uint8_t* record) {
  const FILEDESC& desc = files_.FileDesc(file);
  // `record` must hold at least the file's record length, as that many bytes are copied.
  if (NoLongFields(desc)) return std::vector<uint8_t>(record, record + desc.record_length);
  return long_.MoveLongFieldsOut(file, desc, record);
}

LongFieldRewrite RecordCells::UpdateLongFields(uint32_t position, int16_t file,
                                               const uint8_t* record) {
  const FILEDESC& desc = files_.FileDesc(file);
  if (NoLongFields(desc)) return LongFieldRewrite{std::vector<uint8_t>(record, record + desc.record_length), {}, {}};
  RECORDHEADER header;
  const std::vector<uint8_t> old = ReadCellData(position, file, header);
  return long_.UpdateLongFields(file, desc, old.data(), static_cast<uint32_t>(old.size()), record);
}

void RecordCells::FreeLongFields(int16_t file, uint32_t position) {
  const FILEDESC& desc = files_.FileDesc(file);
  if (NoLongFields(desc)) return;
  RECORDHEADER header;
  // The record cell must still be intact, because the field cells are found through its data; call
  // this before freeing the cell.
  const std::vector<uint8_t> data = ReadCellData(position, file, header);
  long_.FreeLongFields(desc, data.data(), static_cast<uint32_t>(data.size()));
}

void RecordCells::RewriteRecordCell(uint32_t position, int16_t file, RECORDHEADER& header,
                                    const uint8_t* record) {
  LongFieldRewrite rewrite = UpdateLongFields(position, file, record);
  header.cell.length = static_cast<uint16_t>(rewrite.data.size());
  {
    // The guard's scope closes right after the write. From then on the record names the fresh
    // cells, so a failure while freeing the retired ones must not release them.
    UndoOnFailure free_fresh([&] {
      for (const CellRef& c : rewrite.fresh) cells_.FreeCell(c.position, c.capacity);
    });
    WriteRecordCell(position, file, header, rewrite.data.data());
  }
  for (const CellRef& c : rewrite.retired) cells_.FreeCell(c.position, c.capacity);
}

}  // namespace ZorvikCore
