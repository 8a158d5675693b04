/*
 * Turns the stored file and index descriptor tables into the in-memory vectors and back. Loading
 * copies a table into a buffer sized for its widest entries, widens it while it is still
 * big-endian, swaps it to host order, then decodes and checks it. Storing encodes, swaps, narrows
 * where the version needs it, and trims. The order matters because index numbers are widened and
 * narrowed as big-endian words, while decoding and encoding use little-endian ones. Index
 * descriptors are decoded first, since the files' index lists are built from them.
 */
#include "engine/stored_descriptors.h"

#include <cstring>

#include "engine/descriptor_layouts.h"
#include "engine/engine_errors.h"
#include "engine/structure_converters.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/table_converters.h"

namespace ZorvikCore {

namespace F = FileDescLayout;
namespace I = IndexDescLayout;

void WidenFileDescs56To72(uint8_t* table, int count) {
  // From the last entry down, so no entry is overwritten before it moves.
  for (int i = count - 1; i >= 0; --i) {
    uint8_t* from = table + i * F::kSize56;
    uint8_t* to = table + i * F::kSize72;
    // The numbers are saved first because source and target overlap. In entry 0 both start at the
    // same byte, so writing the first number as a word would overwrite the second before it is
    // read.
    uint8_t numbers[F::kIndexSlots];
    std::memcpy(numbers, from + F::kIndexNumbers, F::kIndexSlots);
    std::memmove(to, from, F::kIndexNumbers);
    for (int k = 0; k < F::kIndexSlots; ++k) StoreU16BE(to + F::kIndexNumbers + 2 * k, numbers[k]);
  }
}

void NarrowFileDescs72To56(uint8_t* table, int count) {
  // Narrowing goes upward: entry 1 moves from byte 72 down to 56, over the tail of entry 0, which
  // has already been read.
  for (int i = 0; i < count; ++i) {
    uint8_t* from = table + i * F::kSize72;
    uint8_t* to = table + i * F::kSize56;
    uint8_t numbers[F::kIndexSlots];
    for (int k = 0; k < F::kIndexSlots; ++k) numbers[k] = from[F::kIndexNumbers + 2 * k + 1];
    std::memmove(to, from, F::kIndexNumbers);
    std::memcpy(to + F::kIndexNumbers, numbers, F::kIndexSlots);
  }
}

void ReduceFileDescs72To38(uint8_t* table, int count) {
  constexpr int kLongFieldBytes = LongFieldLayout::kSlots * LongFieldLayout::kSize;
  for (int i = 0; i < count; ++i) {
    uint8_t* from = table + i * F::kSize72;
    uint8_t* to = table + i * F::kSize38;
    std::memmove(to, from, 2);
    // The index count and index numbers are left behind here; LayoutsToFileDesc builds the lists
    // anew from the index descriptors.
    std::memmove(to + F::kLayoutLongFields, from + F::kLongFields, kLongFieldBytes);
  }
}

void WidenIndexDescs34To36(uint8_t* table, int count) {
  for (int i = count - 1; i >= 0; --i) {
    uint8_t* from = table + i * I::kSize34;
    uint8_t* to = table + i * I::kSize36;
    // The segments move before the two leading bytes. Entry 1 is read from 34 and written to 36,
    // so its leading bytes land on its own first segment; in entry 0 the zeroed flags do the same.
    std::memmove(to + I::kSegments, from + I::kSegments34, I::kSize34 - I::kSegments34);
    std::memmove(to, from, 2);
    to[I::kFlags] = 0;
    to[I::kFlags + 1] = 0;
  }
}

void NarrowIndexDescs36To34(uint8_t* table, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t* from = table + i * I::kSize36;
    uint8_t* to = table + i * I::kSize34;
    // Here the leading bytes go first: entry 1's segments are written to bytes 36 to 67, which
    // covers its own file number and last segment at 36 and 37.
    std::memmove(to, from, 2);
    std::memmove(to + I::kSegments34, from + I::kSegments, I::kSize34 - I::kSegments34);
  }
}

void WidenIndexDescs36To68(uint8_t* table, int count) {
  for (int i = count - 1; i >= 0; --i) {
    uint8_t* to = table + i * I::kSize68;
    std::memmove(to, table + i * I::kSize36, I::kSize36);
    // The cleared tail of entry 0, bytes 36 to 67, is where entry 1 lay, so the loop must have
    // moved entry 1 to byte 68 already.
    std::memset(to + I::kSize36, 0, I::kSize68 - I::kSize36);
  }
}

void NarrowIndexDescs68To36(uint8_t* table, int count) {
  for (int i = 0; i < count; ++i)
    std::memmove(table + i * I::kSize36, table + i * I::kSize68, I::kSize36);
}

void WidenAuxDefs38To48(uint8_t* table, int count) {
  constexpr int kShort = 38, kLong = 48;
  for (int i = count - 1; i >= 0; --i) {
    uint8_t* to = table + i * kLong;
    std::memmove(to, table + i * kShort, kShort);
    std::memset(to + kShort, 0, kLong - kShort);
  }
}

void NarrowAuxDefs48To38(uint8_t* table, int count) {
  for (int i = 0; i < count; ++i) std::memmove(table + i * 38, table + i * 48, 38);
}

namespace {

int SegmentSlots(uint32_t version) {
  return IndexDescSize(version) == I::kSize68 ? I::kSlots16 : I::kSlots8;
}

INDEXDESC IndexFromEntry(const uint8_t* e) {
  INDEXDESC d;
  d.file = e[I::kFile];
  d.last_segment = e[I::kLastSegment];
  d.flags = LoadU16LE(e + I::kFlags);
  for (int k = 0; k < kMaxSegments; ++k) {
    const uint8_t* s = e + I::kSegments + SegmentLayout::kSize * k;
    d.segments[k].offset = LoadU16LE(s + SegmentLayout::kOffset);
    d.segments[k].length = s[SegmentLayout::kLength];
    d.segments[k].type = s[SegmentLayout::kType];
  }
  return d;
}

// Relies on the caller having held last_segment below the slot count, since it bounds the walk
// over d.segments.
void CheckIndex(const INDEXDESC& d, const std::vector<FILEDESC>& files) {
  if (d.file < 0 || static_cast<size_t>(d.file) >= files.size()) Raise(kErrBadBlock);
  const uint32_t record_length = files[d.file].record_length;
  uint32_t key_length = 0;
  for (int k = 0; k <= d.last_segment; ++k) {
    const DEFSSINDEX& s = d.segments[k];
    // A segment may end exactly at the record's end: in a 100-byte record, offset 96 with length 4
    // passes and offset 97 does not.
    if (uint32_t{s.offset} + s.length > record_length) Raise(kErrBadBlock);
    key_length += s.length;
  }
  if (key_length > kKeyBufferSize) Raise(kErrBadBlock);
}

void CheckLongFields(const FILEDESC& f) {
  // A max_length of 0 marks an unused slot. A field of declared length 300 takes 302 bytes, so at
  // offset 100 it needs a record of at least 402.
  for (const LONGFIELD& l : f.long_fields)
    if (l.max_length != 0 && uint32_t{l.offset} + LongFieldStoredSize(l.max_length) > f.record_length)
      Raise(kErrBadBlock);
}

}  // namespace

// The vectors are filled before the last checks run, so a caller can use them only after a normal
// return.
void LoadDescriptorTables(const DOSSIERHEADER& header, const uint8_t* stored_files,
                          const uint8_t* stored_indexes, std::vector<FILEDESC>& files,
                          std::vector<INDEXDESC>& indexes) {
  const uint32_t v = header.version;
  const int file_count = header.file_count;
  const int index_count = header.index_count;
  const int file_size = FileDescSize(v);
  const int index_size = IndexDescSize(v);

  // 1. File descriptors, widened to 72 bytes and reduced to the file layout.
  std::vector<uint8_t> layouts(static_cast<size_t>(file_count) * F::kSize72);
  std::memcpy(layouts.data(), stored_files, static_cast<size_t>(file_count) * file_size);
  if (file_size == F::kSize56) WidenFileDescs56To72(layouts.data(), file_count);
  if (file_size != F::kSize38) ReduceFileDescs72To38(layouts.data(), file_count);

  // 2. Index descriptors, widened to 68 bytes. The last segment is checked
  // against the stored layout's own slots before widening leaves zeros.
  const int slots = SegmentSlots(v);
  // A last segment of 9 in a 34-byte entry would later pass CheckIndex, because the zeroed slots 8
  // and 9 have offset 0 and length 0, which fit any record.
  for (int i = 0; i < index_count; ++i)
    if (stored_indexes[i * index_size + I::kLastSegment] >= slots) Raise(kErrBadBlock);
  std::vector<uint8_t> wide(static_cast<size_t>(index_count) * I::kSize68);
  std::memcpy(wide.data(), stored_indexes, static_cast<size_t>(index_count) * index_size);
  if (index_size == I::kSize34) WidenIndexDescs34To36(wide.data(), index_count);
  if (index_size != I::kSize68) WidenIndexDescs36To68(wide.data(), index_count);

  // 3. To host order.
  CvtFileLayouts(header, layouts.data());
  CvtIndexDescs68(header, wide.data());

  // 4. The index descriptors; 5. the file descriptors with their index lists.
  indexes.clear();
  indexes.reserve(index_count);
  for (int i = 0; i < index_count; ++i) indexes.push_back(IndexFromEntry(wide.data() + i * I::kSize68));
  LayoutsToFileDesc(header, indexes, files, layouts.data());
  for (const FILEDESC& f : files) CheckLongFields(f);
  for (const INDEXDESC& d : indexes) CheckIndex(d, files);
}

void FileDescToLayouts(const DOSSIERHEADER& header, const std::vector<FILEDESC>& files,
                       uint8_t* layouts) {
  for (int i = 0; i < header.file_count; ++i) {
    uint8_t* e = layouts + i * F::kSize38;
    StoreU16LE(e + F::kRecordLength, files[i].record_length);
    for (int k = 0; k < LongFieldLayout::kSlots; ++k) {
      uint8_t* l = e + F::kLayoutLongFields + LongFieldLayout::kSize * k;
      StoreU16LE(l + LongFieldLayout::kMaxLength, files[i].long_fields[k].max_length);
      StoreU16LE(l + LongFieldLayout::kOffset, files[i].long_fields[k].offset);
    }
  }
}

void LayoutsToFileDesc(const DOSSIERHEADER& header, const std::vector<INDEXDESC>& indexes,
                       std::vector<FILEDESC>& files, const uint8_t* layouts) {
  files.assign(header.file_count, FILEDESC{});
  for (int i = 0; i < header.file_count; ++i) {
    const uint8_t* e = layouts + i * F::kSize38;
    files[i].record_length = LoadU16LE(e + F::kRecordLength);
    for (int k = 0; k < LongFieldLayout::kSlots; ++k) {
      const uint8_t* l = e + F::kLayoutLongFields + LongFieldLayout::kSize * k;
      files[i].long_fields[k].max_length = LoadU16LE(l + LongFieldLayout::kMaxLength);
      files[i].long_fields[k].offset = LoadU16LE(l + LongFieldLayout::kOffset);
    }
  }
  // Lists come out in ascending index number: if indexes 0 and 2 name file 1 and index 1 names
  // file 0, file 1 gets {0, 2} and file 0 gets {1}.
  for (size_t j = 0; j < indexes.size(); ++j) {
    const int file = indexes[j].file;
    // Tested here as well as in CheckIndex, because this loop runs earlier and uses the number as
    // a subscript.
    if (file < 0 || file >= header.file_count) Raise(kErrBadBlock);
    FILEDESC& f = files[file];
    if (f.index_count >= kMaxFileIndexes) Raise(kErrBadBlock);
    f.indexes[f.index_count++] = static_cast<uint16_t>(j);
  }
}

std::vector<uint8_t> StoreFileDescs(const DOSSIERHEADER& header,
                                    const std::vector<FILEDESC>& files) {
  const uint32_t v = header.version;
  const int count = header.file_count;
  const int size = FileDescSize(v);
  std::vector<uint8_t> table(static_cast<size_t>(count) * F::kSize72);
  if (size == F::kSize38) {
    FileDescToLayouts(header, files, table.data());
    CvtFileLayouts(header, table.data());
  } else {
    for (int i = 0; i < count; ++i) {
      const FILEDESC& f = files[i];
      uint8_t* e = table.data() + i * F::kSize72;
      StoreU16LE(e + F::kRecordLength, f.record_length);
      e[F::kIndexCount] = static_cast<uint8_t>(f.index_count);
      for (int k = 0; k < LongFieldLayout::kSlots; ++k) {
        uint8_t* l = e + F::kLongFields + LongFieldLayout::kSize * k;
        StoreU16LE(l + LongFieldLayout::kMaxLength, f.long_fields[k].max_length);
        StoreU16LE(l + LongFieldLayout::kOffset, f.long_fields[k].offset);
      }
      // Only the first sixteen numbers have a slot. Loading ignores them and rebuilds the list
      // from the index descriptors, so a file with twenty indexes still gets twenty back.
      for (int k = 0; k < F::kIndexSlots && k < f.index_count; ++k)
        StoreU16LE(e + F::kIndexNumbers + 2 * k, f.indexes[k]);
    }
    CvtFileDescs72(header, table.data());
    // Narrowing follows the swap because it takes the second byte of each word, which is the low
    // byte only in big-endian order.
    if (size == F::kSize56) NarrowFileDescs72To56(table.data(), count);
  }
  table.resize(static_cast<size_t>(count) * size);
  return table;
}

std::vector<uint8_t> StoreIndexDescs(const DOSSIERHEADER& header,
                                     const std::vector<INDEXDESC>& indexes) {
  const int count = header.index_count;
  const int size = IndexDescSize(header.version);
  std::vector<uint8_t> table(static_cast<size_t>(count) * I::kSize68);
  for (int i = 0; i < count; ++i) {
    const INDEXDESC& d = indexes[i];
    uint8_t* e = table.data() + i * I::kSize68;
    e[I::kFile] = static_cast<uint8_t>(d.file);
    e[I::kLastSegment] = static_cast<uint8_t>(d.last_segment);
    StoreU16LE(e + I::kFlags, d.flags);
    // Layouts with eight slots lose segments 8 to 15 in the narrowing, so for those versions
    // last_segment must be below 8.
    for (int k = 0; k < kMaxSegments; ++k) {
      uint8_t* s = e + I::kSegments + SegmentLayout::kSize * k;
      StoreU16LE(s + SegmentLayout::kOffset, d.segments[k].offset);
      s[SegmentLayout::kLength] = d.segments[k].length;
      s[SegmentLayout::kType] = d.segments[k].type;
    }
  }
  CvtIndexDescs68(header, table.data());
  // Loading's steps in reverse: a 34-byte version goes from 68 to 36 to 34, and the last step
  // drops the flags.
  if (size != I::kSize68) NarrowIndexDescs68To36(table.data(), count);
  if (size == I::kSize34) NarrowIndexDescs36To34(table.data(), count);
  table.resize(static_cast<size_t>(count) * size);
  return table;
}

}  // namespace ZorvikCore
