/*
 * Turns stored description tables and the state block between file and host byte order, inside the
 * caller's buffer. The file and index routines step through the entries by the header's counts,
 * which must already be in host order, and leave the swapping of word groups to SwapWords and
 * SwapSegments. Base links hold text, whose conversion has a direction, so they have one routine
 * for each way.
 */
#include "foundation/table_converters.h"

#include <initializer_list>

#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/table_layouts.h"

namespace {

namespace F = ZorvikCore::FileDescLayout;
namespace I = ZorvikCore::IndexDescLayout;
namespace L = ZorvikCore::LongFieldLayout;
namespace S = ZorvikCore::StateLayout;
namespace Seg = ZorvikCore::SegmentLayout;
namespace Link = ZorvikCore::BaseLinkLayout;

void SwapWords(uint8_t* p, int count) {
  for (int i = 0; i < count; ++i) CvtGetShort(p + 2 * i);
}

// Both words of every long-field entry.
void SwapLongFields(uint8_t* entry) { SwapWords(entry + F::kLongFields, L::kSlots * L::kSize / 2); }

// The segment words of one index descriptor: segments run from j = 0 to the
// last-segment byte, never past the entry's own slots.
void SwapSegments(uint8_t* entry, int first, int slots) {
  // The index of the last segment, not a count: 0 still means one segment. A single byte has no
  // byte order, so it reads the same whichever way the table is being converted.
  int last = entry[I::kLastSegment];
  if (last >= slots) last = slots - 1;
  for (int j = 0; j <= last; ++j) CvtGetShort(entry + first + Seg::kSize * j + Seg::kOffset);
}

}  // namespace

void CvtFileDescs72(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.file_count; ++i) {
    uint8_t* e = table + i * F::kSize72;
    CvtGetShort(e + F::kRecordLength);
    SwapLongFields(e);
    SwapWords(e + F::kIndexNumbers, F::kIndexSlots);
  }
}

// Unlike the 72-byte form, only the record length and the long fields are swapped here; there is
// no step for index numbers.
void CvtFileDescs56(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.file_count; ++i) {
    uint8_t* e = table + i * F::kSize56;
    CvtGetShort(e + F::kRecordLength);
    SwapLongFields(e);
  }
}

void CvtIndexDescs68(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.index_count; ++i) {
    uint8_t* e = table + i * I::kSize68;
    CvtGetShort(e + I::kFlags);
    SwapSegments(e, I::kSegments, I::kSlots16);
  }
}

void CvtIndexDescs36(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.index_count; ++i) {
    uint8_t* e = table + i * I::kSize36;
    CvtGetShort(e + I::kFlags);
    SwapSegments(e, I::kSegments, I::kSlots8);
  }
}

// No flags word is swapped in this form, and its segments start at an offset of their own.
void CvtIndexDescs34(const DOSSIERHEADER& header, uint8_t* table) {
  for (int i = 0; i < header.index_count; ++i) SwapSegments(table + i * I::kSize34, I::kSegments34, I::kSlots8);
}

void CvtDossierState(uint8_t* state, size_t length) {
  // A field is swapped only if it ends within length. With 20, the replication field at 20 would
  // end at 24 and is skipped; with 24 it is swapped, but the log fields from 40 on are not. The
  // reserved bytes and the GUID are not listed and keep their stored order.
  for (size_t off : {S::kDataEnd, S::kIndexAreaSize, S::kFreeBlockHead, S::kReplication, S::kLogHead,
                     S::kLogTail, S::kRemovedHead})
    if (off + 4 <= length) CvtGetLong(state + off);
  // The user count at 18 ends at 20, so the shortest state block still has both words swapped.
  for (size_t off : {S::kOpenMode, S::kUserCount})
    if (off + 2 <= length) CvtGetShort(state + off);
}

void CvtBaseLinkFromDisk(uint8_t* entry) {
  CvtGetCStr(reinterpret_cast<char*>(entry + Link::kPath), Link::kPathSize);
}

void CvtBaseLinkToDisk(uint8_t* entry) {
  CvtSetCStr(reinterpret_cast<char*>(entry + Link::kPath), Link::kPathSize);
}
