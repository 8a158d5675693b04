/*
 * Moves state fields, table entries and 512-byte index blocks between storage and host memory.
 * Data lies low in the database file and index blocks fill it from the end down, so a block's
 * position is its distance back from the file end. Fields and table entries go straight to the
 * file in big-endian order; blocks are read and written through the cache, while freeing and
 * reusing one bypasses it. LoadCachedState has to run before blocks of the database file are
 * touched, since position checks and allocation rely on cached_.
 */
#include "engine/page.h"

#include <cstring>

#include "engine/engine_errors.h"
#include "engine/structure_converters.h"
#include "engine/versions.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/table_layouts.h"

namespace ZorvikCore {

namespace B = BlockLayout;
namespace S = StateLayout;

namespace {

bool IsTemp(int16_t number) { return number < 0; }

}  // namespace

namespace {

// Counts an index write when it begins and when it ends, failed or not: a
// reader that took the count before reading a block sees it move if a write
// overlapped its read.
struct IndexWrite {
  // A write moves the count by two and CountIndexChange by one, so readers may compare counts for
  // equality but can't read anything into odd or even.
  explicit IndexWrite(std::atomic<uint64_t>& count) : count(count) { count.fetch_add(1, std::memory_order_acq_rel); }
  ~IndexWrite() { count.fetch_add(1, std::memory_order_acq_rel); }
  // A copy would run the destructor a second time and count an end that had no beginning.
  IndexWrite(const IndexWrite&) = delete;
  IndexWrite& operator=(const IndexWrite&) = delete;
  std::atomic<uint64_t>& count;
};

// One counter serves the whole process; the first layer gets 1.
uint64_t NextSerial() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

}  // namespace

// Reads nothing from the file: cached_ keeps its defaults until LoadCachedState. The header is
// held by reference, but stored_flags_ is worked out here, so the version must be final by now.
PageLayer::PageLayer(const DOSSIERHEADER& header, IPositionedStorage& dossier,
                     IEngineLockHooks& hooks, IBlockCache& cache, ITempStorages& temps,
                     const void* base)
    : header_(header), dossier_(dossier), hooks_(hooks), cache_(cache), temps_(temps), base_(base),
      reads_alone_(dossier.SerializesTransfers()), stored_flags_(IndexBlockFlags(header.version)),
      serial_(NextSerial()) {}

void PageLayer::ReadAtPos(IPositionedStorage& storage, uint32_t position, void* buffer,
                          uint32_t length) {
  if (storage.ReadAt(position, buffer, length) != length) Raise(kErrShortRead);
}

void PageLayer::WriteAtPos(IPositionedStorage& storage, uint32_t position, const void* data,
                           uint32_t length) {
  storage.WriteAt(position, data, length);
}

void PageLayer::ReadDossierAt(uint32_t position, void* buffer, uint32_t length) {
  if (reads_alone_) return ReadAtPos(dossier_, position, buffer, length);
  FileIoGuard guard(hooks_);
  ReadAtPos(dossier_, position, buffer, length);
}

// Where the guard is needed it is still held while `visit` runs.
bool PageLayer::VisitDossierAt(uint32_t position, uint32_t length, FunctionRef<void(const uint8_t*)> visit) {
  if (reads_alone_) return dossier_.VisitAt(position, length, visit);
  FileIoGuard guard(hooks_);
  return dossier_.VisitAt(position, length, visit);
}

// Takes the hooks even when reads_alone_ is set: that flag frees reads alone.
void PageLayer::WriteDossierAt(uint32_t position, const void* data, uint32_t length) {
  FileIoGuard guard(hooks_);
  WriteAtPos(dossier_, position, data, length);
}

IPositionedStorage& PageLayer::GetIndexStorage(int16_t index) {
  return IsTemp(index) ? temps_.GetTempIndexStorage(index) : dossier_;
}

IPositionedStorage& PageLayer::GetFileStorage(int16_t file) {
  return IsTemp(file) ? temps_.GetTempFileStorage(file) : dossier_;
}

// `position` is a byte offset here, as BlockOffset returns it, not a distance from the file end.
void PageLayer::ReadStorage(int16_t number, uint32_t position, void* buffer, uint16_t length) {
  // A temporary index is the engine's own; the database file is reached
  // under the file-I/O hooks, cached or not, but for an uncached read that
  // needs none.
  if (IsTemp(number) || UncachedReadAlone())
    return cache_.ReadBlock(*this, base_, number, position, buffer, length);
  // Has to span the cache call: the cache reaches the file through ReadDossierBlock and
  // WriteDossierBlock, which take no guard of their own.
  FileIoGuard guard(hooks_);
  cache_.ReadBlock(*this, base_, number, position, buffer, length);
}

void PageLayer::WriteStorage(int16_t number, uint32_t position, const void* data,
                             uint16_t length) {
  if (IsTemp(number)) return cache_.WriteBlock(*this, base_, number, position, data, length);
  FileIoGuard guard(hooks_);
  cache_.WriteBlock(*this, base_, number, position, data, length);
}

// --- State block -----------------------------------------------------------

uint32_t PageLayer::ReadStateU32(int offset) {
  // Goes to the file on each call, not to cached_. Stored bytes 00 01 02 00 give 0x00010200, which
  // is 66048.
  uint8_t b[4];
  ReadDossierAt(StateAt(offset), b, 4);
  return LoadU32BE(b);
}

void PageLayer::WriteStateU32(int offset, uint32_t value) {
  uint8_t b[4];
  StoreU32BE(b, value);
  WriteDossierAt(StateAt(offset), b, 4);
}

uint16_t PageLayer::ReadStateU16(int offset) {
  uint8_t b[2];
  ReadDossierAt(StateAt(offset), b, 2);
  return LoadU16BE(b);
}

void PageLayer::WriteStateU16(int offset, uint16_t value) {
  uint8_t b[2];
  StoreU16BE(b, value);
  WriteDossierAt(StateAt(offset), b, 2);
}

// The fields are stored before they are checked, so after a raise cached_ holds the refused values
// and the layer must not be used for blocks.
void PageLayer::LoadCachedState() {
  // Comes first, so that whoever kept a block from before sees the count move before the new state
  // is taken over.
  CountIndexChange();
  const DOSSIERHEADER& h = header_;
  cached_.data_end = ReadStateU32(S::kDataEnd);
  cached_.index_area_size = ReadStateU32(S::kIndexAreaSize);
  cached_.free_block_head = ReadStateU32(S::kFreeBlockHead);
  cached_.replication = GetReplication();
  cached_.guid = GetGuid();
  cached_.log_head = GetLogHead();
  cached_.log_tail = GetLogTail();
  cached_.removed_head = GetRemovedHead();

  // Widened to 64 bits so that the sum below can't wrap: a data end of 0xFFFFFE00 plus an area of
  // 0x400 would come out as 0x200 in 32 bits and pass.
  const uint64_t area = cached_.index_area_size;
  const uint64_t head = cached_.free_block_head;
  // With 3 indexes the area must be a multiple of 512 and at least 1536. In an area of 1536 a free
  // head of 1536 passes, being the lowest block, while 700 and 2048 are refused. Later links of
  // the chain are checked when they become the head.
  const bool bad = area % B::kSize != 0 || area < uint64_t{h.index_count} * B::kSize ||
                   cached_.data_end < h.data_start ||
                   uint64_t{cached_.data_end} + area > h.file_size ||
                   (head != 0 && (head % B::kSize != 0 || head > area));
  if (bad) Raise(kErrBadBlock);
}

uint32_t PageLayer::GetDataEnd() { return ReadStateU32(S::kDataEnd); }
// The file is written before the copy changes, so a write that raises leaves cached_ at the old
// value. The other setters with a cached copy keep the same order.
void PageLayer::SetDataEnd(uint32_t value) {
  WriteStateU32(S::kDataEnd, value);
  cached_.data_end = value;
}

uint32_t PageLayer::GetIndexAreaSize() { return ReadStateU32(S::kIndexAreaSize); }
void PageLayer::SetIndexAreaSize(uint32_t value) {
  WriteStateU32(S::kIndexAreaSize, value);
  cached_.index_area_size = value;
}

uint32_t PageLayer::GetFreeBlockHead() { return ReadStateU32(S::kFreeBlockHead); }
void PageLayer::SetFreeBlockHead(uint32_t value) {
  WriteStateU32(S::kFreeBlockHead, value);
  cached_.free_block_head = value;
}

// Open mode and user count have no copy in cached_; each call goes to the file.
uint16_t PageLayer::GetOpenMode() { return ReadStateU16(S::kOpenMode); }
void PageLayer::SetOpenMode(uint16_t mode) { WriteStateU16(S::kOpenMode, mode); }
uint16_t PageLayer::GetUserCount() { return ReadStateU16(S::kUserCount); }
void PageLayer::SetUserCount(uint16_t count) { WriteStateU16(S::kUserCount, count); }

uint32_t PageLayer::GetReplication() {
  return HasReplication(header_.version) ? ReadStateU32(S::kReplication) : 1;
}

void PageLayer::SetReplication(uint32_t value) {
  // Returning before the copy is touched keeps cached_ in step with GetReplication, which gives 1
  // for such versions.
  if (!HasReplication(header_.version)) return;
  WriteStateU32(S::kReplication, value);
  cached_.replication = value;
}

// Copied byte for byte, with no change of byte order.
std::array<uint8_t, S::kGuidSize> PageLayer::GetGuid() {
  std::array<uint8_t, S::kGuidSize> guid{};
  if (HasSites(header_.version)) ReadDossierAt(StateAt(S::kGuid), guid.data(), S::kGuidSize);
  return guid;
}

void PageLayer::SetGuid(const std::array<uint8_t, S::kGuidSize>& guid) {
  if (!HasSites(header_.version)) return;
  WriteDossierAt(StateAt(S::kGuid), guid.data(), S::kGuidSize);
  cached_.guid = guid;
}

// The log fields exist from 0x60000 on; earlier state blocks end before
// them, so they read as empty and are never written there.
uint32_t PageLayer::ReadLogField(int offset) {
  return HasSites(header_.version) ? ReadStateU32(offset) : 0;
}

// `cached` is the caller's field of cached_, passed by reference so that the log setters share one
// path.
void PageLayer::WriteLogField(int offset, uint32_t value, uint32_t& cached) {
  if (!HasSites(header_.version)) return;
  WriteStateU32(offset, value);
  cached = value;
}

uint32_t PageLayer::GetLogHead() { return ReadLogField(S::kLogHead); }
void PageLayer::SetLogHead(uint32_t v) { WriteLogField(S::kLogHead, v, cached_.log_head); }
uint32_t PageLayer::GetLogTail() { return ReadLogField(S::kLogTail); }
void PageLayer::SetLogTail(uint32_t v) { WriteLogField(S::kLogTail, v, cached_.log_tail); }
uint32_t PageLayer::GetRemovedHead() { return ReadLogField(S::kRemovedHead); }
void PageLayer::SetRemovedHead(uint32_t v) { WriteLogField(S::kRemovedHead, v, cached_.removed_head); }

// --- Vracs and record counts -------------------------------------------------

uint32_t PageLayer::VracEntry(int16_t vrac) const {
  // Tested before the cast below, which would turn a negative number into a huge offset. With 3
  // entries, 0 to 2 are accepted.
  if (vrac < 0 || vrac >= header_.vrac_count) Raise(kErrBadVracNumber);
  return header_.vrac_offset + static_cast<uint32_t>(vrac) * VracLayout::kSize;
}

uint32_t PageLayer::GetVracPosition(int16_t vrac) {
  uint8_t b[4];
  ReadDossierAt(VracEntry(vrac) + VracLayout::kPosition, b, 4);
  return LoadU32BE(b);
}

// Position and length are separate transfers, so changing both of them is not one step for a
// reader.
void PageLayer::SetVracPosition(int16_t vrac, uint32_t position) {
  uint8_t b[4];
  StoreU32BE(b, position);
  WriteDossierAt(VracEntry(vrac) + VracLayout::kPosition, b, 4);
}

uint16_t PageLayer::GetVracLength(int16_t vrac) {
  uint8_t b[2];
  ReadDossierAt(VracEntry(vrac) + VracLayout::kLength, b, 2);
  return LoadU16BE(b);
}

void PageLayer::SetVracLength(int16_t vrac, uint16_t length) {
  uint8_t b[2];
  StoreU16BE(b, length);
  WriteDossierAt(VracEntry(vrac) + VracLayout::kLength, b, 2);
}

// The version decides whether a count takes 2 or 4 bytes, and so where it lies: number 3 is at
// table offset 6 or 12. Temporary numbers leave first, so the table sees no negative one.
uint32_t PageLayer::GetRecordCount(int16_t number) {
  if (IsTemp(number)) return temps_.GetTempRecordCount(number);
  if (number >= header_.file_count) Raise(kErrBadFileNumber);
  const int size = RecordCountSize(header_.version);
  uint8_t b[4];
  ReadDossierAt(header_.record_count_offset + static_cast<uint32_t>(number) * size, b, size);
  return size == 2 ? LoadU16BE(b) : LoadU32BE(b);
}

void PageLayer::SetRecordCount(int16_t number, uint32_t count) {
  if (IsTemp(number)) return temps_.SetTempRecordCount(number, count);
  if (number >= header_.file_count) Raise(kErrBadFileNumber);
  const int size = RecordCountSize(header_.version);
  uint8_t b[4];
  // A two-byte field holds at most 65535, and the cast keeps the low 16 bits; the caller has to
  // stay within that range.
  if (size == 2)
    StoreU16BE(b, static_cast<uint16_t>(count));
  else
    StoreU32BE(b, count);
  WriteDossierAt(header_.record_count_offset + static_cast<uint32_t>(number) * size, b, size);
}

// --- Index blocks --------------------------------------------------------------

uint8_t PageLayer::BlockFlags(int16_t index) const {
  return IsTemp(index) ? B::kAllFlags : stored_flags_;
}

bool PageLayer::IsBlockPosition(int16_t index, uint32_t position) const {
  // Position 0 names nothing; blocks sit on 512-byte boundaries, and a block
  // of the database file lies inside the index area, never in the data area.
  if (position < B::kSize || position % B::kSize != 0) return false;
  // Temporary storage has no index area to compare with, so no upper bound is tested here.
  if (IsTemp(index)) return true;
  // The file size is compared before the subtraction, which would wrap otherwise. With a file of
  // 10240, an index area of 1024 and a data end of 4096, position 1024 passes (offset 9216) and
  // 1536 fails.
  return position <= cached_.index_area_size && position <= header_.file_size &&
         header_.file_size - position >= cached_.data_end;
}

// In a file of 10240 bytes, position 512 is the last block, at offset 9728. Temporary storage
// counts from its start, so there position and offset are the same.
uint32_t PageLayer::BlockOffset(int16_t index, uint32_t position) const {
  if (!IsBlockPosition(index, position)) Raise(IndexErrorCode(index));
  return IsTemp(index) ? position : header_.file_size - position;
}

uint8_t PageLayer::CheckBlock(int16_t index, const uint8_t* block) const {
  // Blocks of the database file are checked in stored order, before they are
  // converted; temporary storage holds its blocks in host order.
  const uint8_t flags = block[B::kFlags];
  const bool has_number = (flags & B::kHasNumber) != 0;
  int number;
  uint16_t used;
  if (!IsTemp(index)) {
    // Comes before the number and length are used, because the flags decide where they lie and how
    // much room the entries have.
    if (flags != stored_flags_) Raise(IndexErrorCode(index));
    number = has_number ? static_cast<int16_t>(LoadU16BE(block + B::kIndexNumber)) : block[B::kIndexByte];
    used = LoadU16BE(block + B::kUsed);
  } else {
    if (flags != B::kAllFlags) Raise(IndexErrorCode(index));
    // The signed cast matters for temporary indexes: -1 is stored as 0xFFFF, which would compare
    // as 65535 without it.
    number = has_number ? static_cast<int16_t>(LoadU16LE(block + B::kIndexNumber)) : block[B::kIndexByte];
    used = LoadU16LE(block + B::kUsed);
  }
  const uint8_t kind = block[B::kKind];
  // Refuses a block of another index, a freed block and lengths out of bounds before a caller
  // works with them. `used` must stay below the entry room; equal is already refused.
  const bool bad = number != index || kind >= B::kFree || used >= B::EntryRoom(flags) ||
                   block[B::kKeyLength] > kKeyBufferSize;
  if (bad) Raise(IndexErrorCode(index));
  return kind;
}

// Returns the block's kind. When it raises, `block` may already hold unchecked bytes in stored
// order and must not be used.
uint8_t PageLayer::ReadIndexBlock(uint32_t position, int16_t index, uint8_t* block) {
  const uint32_t offset = BlockOffset(index, position);
  ReadStorage(index, offset, block, B::kSize);
  const uint8_t kind = CheckBlock(index, block);
  if (!IsTemp(index)) CvtIndexBlockFromDisk(block);
  return kind;
}

void PageLayer::VisitIndexBlock(uint32_t position, int16_t index,
                                FunctionRef<void(const IndexBlockView&)> visit) {
  const uint32_t offset = BlockOffset(index, position);
  // The check sits inside the callback because the bytes are in reach only there. The view is told
  // whether they are in stored order, since nothing is converted.
  const auto checked = [&](const uint8_t* block) {
    CheckBlock(index, block);
    visit(IndexBlockView(block, !IsTemp(index)));
  };
  if (IsTemp(index) || UncachedReadAlone()) return cache_.VisitBlock(*this, base_, index, offset, checked);
  FileIoGuard guard(hooks_);
  cache_.VisitBlock(*this, base_, index, offset, checked);
}

bool PageLayer::PatchIndexBlockHeader(uint32_t position, int16_t index,
                                      FunctionRef<void(uint8_t*)> patch) {
  const uint32_t offset = BlockOffset(index, position);
  // Taken from the expected flags, as the block hasn't been seen yet; CheckBlock then insists on
  // those same flags, so the length fits.
  const auto length = static_cast<uint16_t>(B::HeaderLength(BlockFlags(index)));
  const auto checked = [&](uint8_t* block) {
    CheckBlock(index, block);
    patch(block);
  };
  // Declared before the guard and so destroyed after it: the count moves the second time once the
  // change is done. It moves even if the cache declines, which costs a reader no more than a
  // needless reread.
  const IndexWrite counted(index_writes_);
  if (IsTemp(index)) return cache_.PatchBlock(*this, base_, index, offset, length, checked);
  FileIoGuard guard(hooks_);
  return cache_.PatchBlock(*this, base_, index, offset, length, checked);
}

uint8_t PageLayer::ReadIndexBlockHeader(uint32_t position, int16_t index, uint8_t* block) {
  const uint32_t offset = BlockOffset(index, position);
  // Preset to learn the header length before reading. CheckBlock refuses a block with other flags,
  // so a wrong length doesn't go unnoticed. The buffer past the header is left as it was.
  block[B::kFlags] = BlockFlags(index);
  ReadStorage(index, offset, block, static_cast<uint16_t>(B::HeaderLength(block[B::kFlags])));
  const uint8_t kind = CheckBlock(index, block);
  if (!IsTemp(index)) CvtIndexBlockHeader(block);
  return kind;
}

void PageLayer::TransferBlock(int16_t index, uint32_t position, const uint8_t* block,
                              uint16_t length) {
  const IndexWrite counted(index_writes_);
  const uint32_t offset = BlockOffset(index, position);
  if (IsTemp(index)) return WriteStorage(index, offset, block, length);
  // Converted on a copy: the caller keeps its block in host order.
  uint8_t stored[B::kSize];
  std::memcpy(stored, block, length);
  // A header write copied the header bytes alone; converting a whole block would work on
  // uninitialized bytes of `stored`.
  if (length == B::kSize)
    CvtIndexBlockToDisk(stored);
  else
    CvtIndexBlockHeader(stored);
  WriteStorage(index, offset, stored, length);
}

namespace {

// Expects host order. The number found here picks the storage, so -1 leads to a temporary index;
// the one-byte form yields 0 to 255 and can't name one.
int16_t IndexOfBlock(const uint8_t* block) {
  return (block[B::kFlags] & B::kHasNumber) ? static_cast<int16_t>(LoadU16LE(block + B::kIndexNumber))
                                            : block[B::kIndexByte];
}

}  // namespace

// The position is checked but the contents are not: the caller must have set flags, index number,
// kind and lengths, or the next read refuses the block.
void PageLayer::WriteIndexBlock(uint32_t position, const uint8_t* block) {
  TransferBlock(IndexOfBlock(block), position, block, B::kSize);
}

void PageLayer::WriteIndexBlockHeader(uint32_t position, const uint8_t* block) {
  TransferBlock(IndexOfBlock(block), position, block,
                static_cast<uint16_t>(B::HeaderLength(block[B::kFlags])));
}

// Hands out a position, not a ready block: the caller must write it before reading it. A reused
// block still carries kFree in the file, which CheckBlock refuses.
uint32_t PageLayer::AllocIndexBlock(int16_t index) {
  const IndexWrite counted(index_writes_);
  uint8_t block[B::kSize] = {};
  if (IsTemp(index)) {
    IPositionedStorage& storage = temps_.GetTempIndexStorage(index);
    // Temporary storage grows at its end, so its size is the new position. It must not be empty at
    // this point, because 0 names no block.
    const uint32_t position = storage.Size();
    if (position % B::kSize != 0) Raise(kErrBadBlock);
    WriteAtPos(storage, position, block, B::kSize);
    return position;
  }

  AllocationGuard guard(hooks_);
  const uint32_t head = cached_.free_block_head;
  if (head != 0) {
    // The chain comes from the file: its head must be a block of the index
    // area that was freed, or allocation would hand out a live block.
    if (!IsBlockPosition(index, head)) Raise(kErrBadBlock);
    // Read past the cache, matching FreeIndexBlock, which dropped the cached copy and wrote the
    // free block directly. It is in stored order, hence the big-endian load of the next link.
    ReadDossierAt(header_.file_size - head, block, B::kSize);
    if (block[B::kKind] != B::kFree) Raise(kErrBadBlock);
    SetFreeBlockHead(LoadU32BE(block + B::kNext));
    return head;
  }
  // Signed 64-bit, so overlapping areas give a negative gap instead of a huge one. With a file of
  // 20480 and an area of 1024, a data end of 16383 leaves 3073 and the area grows; 16384 leaves
  // 3072 and the result is 0.
  const int64_t gap = int64_t{header_.file_size} - cached_.index_area_size - cached_.data_end;
  if (gap >= 3073) {
    SetIndexAreaSize(cached_.index_area_size + B::kSize);
    // The size just enlarged is also the position of the new lowest block: growing from 1024 to
    // 1536 returns 1536.
    return cached_.index_area_size;
  }
  return 0;
}

// The block must be live and freed once; its kind isn't checked here, and freeing the current head
// again would link it to itself.
void PageLayer::FreeIndexBlock(int16_t index, uint32_t position) {
  const IndexWrite counted(index_writes_);
  const uint32_t offset = BlockOffset(index, position);
  // Without this a cached copy could still be served, or written back over the free mark.
  if (cache_mode_ != kCacheOff) cache_.InvalidateBlock(base_, GetIndexStorage(index), offset);
  uint8_t block[B::kSize] = {};
  block[B::kKind] = B::kFree;
  // A temporary block is marked but joins no chain; AllocIndexBlock doesn't take it up again.
  if (IsTemp(index)) {
    WriteAtPos(temps_.GetTempIndexStorage(index), offset, block, B::kSize);
    return;
  }
  AllocationGuard guard(hooks_);
  // Last freed is first reused: with the head at 1024, freeing 1536 stores 1024 as its next link
  // and makes 1536 the head.
  StoreU32LE(block + B::kNext, cached_.free_block_head);
  CvtIndexBlockHeader(block);
  WriteDossierAt(offset, block, B::kSize);
  // Follows the block write, so that a failure there leaves the head on the old, intact chain.
  SetFreeBlockHead(position);
}

}  // namespace ZorvikCore
