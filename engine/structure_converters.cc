/*
 * Swaps the integers and translates the text of stored structures in place, at offsets taken from
 * the layout headers. Nothing in the bytes tells which order they are in, so the caller has to
 * know, and a second swap undoes the first. A count that steers a walk is read in host order or
 * comes from the caller. The last functions work out how much room a long field takes and use that
 * to find the cell positions standing in a record.
 */
#include "engine/structure_converters.h"

#include "engine/block_layout.h"
#include "engine/cell_layouts.h"
#include "engine/descriptor_layouts.h"
#include "engine/engine_errors.h"
#include "engine/table_layouts.h"
#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

void CvtFileLayout(uint8_t* layout) {
  CvtGetShort(layout + FileDescLayout::kRecordLength);
  for (int k = 0; k < LongFieldLayout::kSlots; ++k) {
    uint8_t* e = layout + FileDescLayout::kLayoutLongFields + LongFieldLayout::kSize * k;
    CvtGetShort(e + LongFieldLayout::kMaxLength);
    CvtGetShort(e + LongFieldLayout::kOffset);
  }
}

void CvtFileLayouts(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.file_count; ++i) CvtFileLayout(table + i * FileDescLayout::kSize38);
}

// `last_segment` is inclusive: 0 swaps one offset, -1 none.
void CvtKeySegments(uint8_t* segments, int last_segment) {
  for (int k = 0; k <= last_segment; ++k)
    CvtGetShort(segments + SegmentLayout::kSize * k + SegmentLayout::kOffset);
}

void CvtSizeClasses(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.size_class_count; ++i) {
    uint8_t* e = table + i * SizeClassLayout::kSize;
    CvtGetShort(e + SizeClassLayout::kCapacity);
    CvtGetLong(e + SizeClassLayout::kFreeHead);
  }
}

void CvtAuxFieldIndex(uint8_t* entry) {
  CvtGetShort(entry + AuxIndexLayout::kFirst);
  CvtGetShort(entry + AuxIndexLayout::kCount);
}

namespace {

void SwapAuxDefIntegers(uint8_t* def, int size) {
  CvtGetShort(def + AuxDefLayout::kNumber);
  CvtGetShort(def + AuxDefLayout::kLength);
  CvtGetShort(def + AuxDefLayout::kType);
  // A 38-byte definition ends before these fields; in a packed table the swaps would hit the next
  // definition.
  if (size >= AuxDefLayout::kSize) {
    CvtGetShort(def + AuxDefLayout::kFlags);
    CvtGetLong(def + AuxDefLayout::kCreator);
    CvtGetLong(def + AuxDefLayout::kFormula);
  }
}

char* Text(uint8_t* p) { return reinterpret_cast<char*>(p); }

}  // namespace

void CvtAuxFieldDefFromDisk(uint8_t* def, int size) {
  SwapAuxDefIntegers(def, size);
  CvtGetCStr(Text(def + AuxDefLayout::kName), AuxDefLayout::kNameSize);
}

void CvtAuxFieldDefToDisk(uint8_t* def, int size) {
  SwapAuxDefIntegers(def, size);
  CvtSetCStr(Text(def + AuxDefLayout::kName), AuxDefLayout::kNameSize);
}

void CvtSiteFromDisk(uint8_t* site) {
  CvtGetCStr(Text(site + SiteLayout::kName), SiteLayout::kNameSize);
}

void CvtSiteToDisk(uint8_t* site) {
  CvtSetCStr(Text(site + SiteLayout::kName), SiteLayout::kNameSize);
}

void CvtSubscription(uint8_t* entry) {
  CvtGetShort(entry + SubscriptionLayout::kSite);
  CvtGetLong(entry + SubscriptionLayout::kLastSequence);
  CvtGetShort(entry + SubscriptionLayout::kFile);
}

void CvtCellHeader(uint8_t* cell) {
  CvtGetShort(cell + CellLayout::kCapacity);
  CvtGetShort(cell + CellLayout::kLength);
}

void CvtFreeCellHeader(uint8_t* cell) {
  CvtGetShort(cell + FreeCellLayout::kCapacity);
  CvtGetLong(cell + FreeCellLayout::kNext);
}

void CvtAuxCellHeader(uint8_t* cell) {
  CvtCellHeader(cell);
  CvtGetLong(cell + AuxCellLayout::kNext);
}

void CvtRecordHeader(uint8_t* header, int index_count) {
  namespace R = RecordHeaderLayout;
  CvtCellHeader(header);
  CvtGetShort(header + R::kProtection);
  CvtGetLong(header + R::kAuxHead);
  CvtGetShort(header + R::kDate);
  CvtGetLong(header + R::kReplication);
  CvtGetLong(header + R::kCreator);
  CvtGetShort(header + R::kFlags);
  CvtGetLong(header + R::kLogEntry);
  // `index_count` must match the header at hand: too high a value would swap bytes beyond the leaf
  // positions.
  for (int i = 0; i < index_count; ++i) CvtGetLong(header + R::kLeaves + 4 * i);
}

void CvtLogEntry(uint8_t* entry) {
  namespace L = LogEntryLayout;
  for (int off : {L::kRecord, L::kNext, L::kPrevious, L::kNextRemoved}) CvtGetLong(entry + off);
  CvtGetShort(entry + L::kOperation);
  CvtGetShort(entry + L::kDate);
  CvtGetLong(entry + L::kCreator);
  CvtGetShort(entry + L::kSite);
  CvtGetLong(entry + L::kSequence);
}

namespace {

namespace B = BlockLayout;

void SwapBlockHeader(uint8_t* block) {
  CvtGetShort(block + B::kUsed);
  CvtGetLong(block + B::kParent);
  CvtGetLong(block + B::kNext);
  CvtGetLong(block + B::kPrevious);
  // The flags are a single byte and read the same in both orders, so these tests work in either
  // direction.
  if (block[B::kFlags] & B::kHasCount) CvtGetLong(block + B::kSubtreeCount);
  if (block[B::kFlags] & B::kHasNumber) CvtGetShort(block + B::kIndexNumber);
}

void SwapEntryPositions(uint8_t* block, uint32_t used) {
  const uint8_t flags = block[B::kFlags];
  const uint32_t start = B::HeaderLength(flags);
  const uint32_t end = start + (used < static_cast<uint32_t>(B::EntryRoom(flags))
                                    ? used
                                    : static_cast<uint32_t>(B::EntryRoom(flags)));
  // The position word plus the key: with a key length of 10 the position words lie 14 bytes apart.
  const uint32_t stride = B::kEntryPosition + block[B::kKeyLength];
  // The position word must fit whole before `end`, so a used count that stops inside one leaves
  // those bytes alone.
  for (uint32_t off = start; off + B::kEntryPosition <= end; off += stride)
    CvtGetLong(block + off);
}

}  // namespace

void CvtIndexBlockFromDisk(uint8_t* block) {
  SwapBlockHeader(block);
  // The used count is readable only after the header swap: 44 is stored as 00 2C and would
  // otherwise be read as 11264.
  SwapEntryPositions(block, LoadU16LE(block + B::kUsed));
}

void CvtIndexBlockToDisk(uint8_t* block) {
  SwapEntryPositions(block, LoadU16LE(block + B::kUsed));
  SwapBlockHeader(block);
}

void CvtIndexBlockHeader(uint8_t* block) { SwapBlockHeader(block); }

uint32_t LongFieldStoredSize(uint16_t declared) {
  // 255 gives 256, 256 gives 258, and 257 gives 259, rounded up to 260. The sum is 32 bits wide
  // because 65535 gives 65538.
  const uint32_t size = declared < 256 ? declared + 1u : declared + 2u;
  return (size + 1) & ~1u;
}

int16_t StoredStringSize(int16_t declared) {
  // The result fits int16_t for declared lengths up to 32764, which gives 32766.
  return static_cast<int16_t>(LongFieldStoredSize(static_cast<uint16_t>(declared)));
}

// If this raises, the earlier positions are already swapped, so the record must not be used
// further.
void CvtRecordLongFields(const FILEDESC& file, uint8_t* record, uint32_t length) {
  // Each earlier long field occupies 4 bytes of the cell instead of its S
  // (which may be less than 4).
  int64_t given_up = 0;
  for (const LONGFIELD& f : file.long_fields) {
    if (f.max_length == 0) continue;
    // Relies on long_fields being in ascending offset. Two fields at 10 and 110 with max_length 99
    // take 100 bytes each in the record but 4 in the cell, so the second is found at 110 - 96 =
    // 14.
    const int64_t at = int64_t{f.offset} - given_up;
    if (at < 0 || at + 4 > int64_t{length}) Raise(kErrBadBlock);
    CvtGetLong(record + at);
    given_up += int64_t{LongFieldStoredSize(f.max_length)} - 4;
  }
}

}  // namespace ZorvikCore
