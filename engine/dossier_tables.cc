/*
 * Turns the start of a database file into host-order tables in memory, taking each step only after
 * the one before has proved its inputs. The header is read first, its version decides how long the
 * header and table entries are, and its counts and offsets are checked against the file size. Only
 * then are the tables read, since those same counts size the buffers. Failures travel as raised
 * error codes, and the public entry point catches them once to translate a short read.
 */
#include "engine/dossier_tables.h"

#include "engine/engine_errors.h"
#include "engine/header_disk.h"
#include "engine/header_layout.h"
#include "engine/stored_descriptors.h"
#include "engine/structure_converters.h"
#include "engine/table_layouts.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore {

namespace {

// The cast to 32 bits loses nothing as long as the length has passed CheckDossierHeader, which
// bounds each table by the 32-bit data_start. An empty table does no read at all.
std::vector<uint8_t> ReadTable(IPositionedStorage& file, uint32_t offset, uint64_t length) {
  std::vector<uint8_t> bytes(length);
  if (length != 0 && file.ReadAt(offset, bytes.data(), static_cast<uint32_t>(length)) != length)
    Raise(kErrShortRead);
  return bytes;
}

}  // namespace

DOSSIERHEADER ReadDossierHeader(IPositionedStorage& file) {
  // Zero-filled, so a short file leaves zeros rather than stray stack bytes for the conversion to
  // read.
  uint8_t bytes[HeaderLayout::kSize] = {};
  const uint32_t got = file.ReadAt(0, bytes, sizeof bytes);
  DOSSIERHEADER header;
  HeaderFromDisk(header, bytes);
  if (!IsSupportedFileVersion(header.version)) Raise(kErrBadVersion);
  // This test must follow the version check, because the header length depends on the version. A
  // short read is accepted here as long as it covers that version's own header.
  if (got < static_cast<uint32_t>(HeaderLength(header.version))) Raise(kErrBadVersion);
  CompleteHeader(header);
  return header;
}

void CheckDossierHeader(const DOSSIERHEADER& h, uint32_t real_size) {
  const uint32_t v = h.version;
  if (h.file_count == 0 || h.index_count == 0 || h.file_count > h.index_count) Raise(kErrBadBlock);
  for (uint32_t offset : {h.data_start, h.file_desc_offset, h.index_desc_offset,
                          h.size_class_offset, h.record_count_offset, h.vrac_offset,
                          h.state_offset})
    if (offset == 0) Raise(kErrBadBlock);
  // Together these give data_start <= file_size <= real_size, so a table that ends by data_start
  // also ends within the real file.
  if (h.file_size % 512 != 0 || h.file_size > real_size || h.data_start > h.file_size) Raise(kErrBadBlock);

  const uint64_t first = static_cast<uint64_t>(HeaderLength(v));
  // The sum is made in 64 bits, so a large offset cannot wrap: 0xFFFFFFF0 plus 0x20 stays above
  // data_start instead of becoming 0x10.
  const auto inside = [&](uint32_t offset, uint64_t length) {
    if (offset < first || offset + length > h.data_start) Raise(kErrBadBlock);
  };
  inside(h.file_desc_offset, uint64_t{h.file_count} * FileDescSize(v));
  inside(h.index_desc_offset, uint64_t{h.index_count} * IndexDescSize(v));
  inside(h.size_class_offset, uint64_t{h.size_class_count} * SizeClassLayout::kSize);
  inside(h.record_count_offset, uint64_t{h.file_count} * RecordCountSize(v));
  inside(h.vrac_offset, uint64_t{h.vrac_count} * VracLayout::kSize);
  inside(h.state_offset, static_cast<uint64_t>(StateLength(v)));
  // With no auxiliary fields both offsets go unchecked, and ReadTables skips those tables under
  // the same condition.
  if (h.aux_field_count != 0) {
    inside(h.aux_index_offset, uint64_t{h.file_count} * AuxIndexLayout::kSize);
    inside(h.aux_def_offset, uint64_t{h.aux_field_count} * AuxFieldDefSize(v));
  }
  // For the three optional tables an offset of 0 means absent, so only a set offset is checked.
  if (h.base_link_offset != 0) inside(h.base_link_offset, BaseLinkLayout::kTableSize);
  if (h.site_offset != 0) inside(h.site_offset, SiteLayout::kTableSize);
  if (h.subscription_offset != 0) inside(h.subscription_offset, SubscriptionLayout::kTableSize);
}

namespace {

DossierTables ReadTables(IPositionedStorage& file) {
  DossierTables t;
  t.header = ReadDossierHeader(file);
  const DOSSIERHEADER& h = t.header;
  CheckDossierHeader(h, file.Size());
  const uint32_t v = h.version;

  const auto files = ReadTable(file, h.file_desc_offset, uint64_t{h.file_count} * FileDescSize(v));
  const auto indexes =
      ReadTable(file, h.index_desc_offset, uint64_t{h.index_count} * IndexDescSize(v));
  LoadDescriptorTables(h, files.data(), indexes.data(), t.files, t.indexes);

  // Not const, because the entries are converted in place before the loop loads them.
  auto classes = ReadTable(file, h.size_class_offset, uint64_t{h.size_class_count} * SizeClassLayout::kSize);
  CvtSizeClasses(h, classes.data());
  for (int i = 0; i < h.size_class_count; ++i) {
    const uint8_t* e = classes.data() + i * SizeClassLayout::kSize;
    SIZECLASS c{LoadU16LE(e + SizeClassLayout::kCapacity), LoadU32LE(e + SizeClassLayout::kFreeHead)};
    if (c.capacity == 0) Raise(kErrBadBlock);
    t.size_classes.push_back(c);
  }

  if (h.aux_field_count != 0) {
    auto index = ReadTable(file, h.aux_index_offset, uint64_t{h.file_count} * AuxIndexLayout::kSize);
    uint32_t total = 0;
    for (int i = 0; i < h.file_count; ++i) {
      uint8_t* e = index.data() + i * AuxIndexLayout::kSize;
      CvtAuxFieldIndex(e);
      AUXFIELDINDEX a{LoadU16LE(e + AuxIndexLayout::kFirst), LoadU16LE(e + AuxIndexLayout::kCount)};
      // With 10 definitions, first 8 and count 3 gives 11 and is refused, while first 8 and count
      // 2 just fits.
      if (uint32_t{a.first} + a.count > h.aux_field_count) Raise(kErrBadBlock);
      total += a.count;
      t.aux_index.push_back(a);
    }
    // Ranges that fit one by one can still overlap: two files with 6 fields each pass the test
    // above against 10 definitions, but their total of 12 is refused.
    if (total > h.aux_field_count) Raise(kErrBadBlock);
    t.aux_total = static_cast<uint16_t>(total);

    const int stored = AuxFieldDefSize(v);
    t.aux_defs = ReadTable(file, h.aux_def_offset, uint64_t{h.aux_field_count} * stored);
    // The buffer grows before widening, which works in place and needs room for full-size entries:
    // 10 definitions take 480 bytes. The conversion then steps by the full size but is still told
    // the stored size.
    t.aux_defs.resize(size_t{h.aux_field_count} * AuxDefLayout::kSize);
    if (stored == AuxDefLayout::kShortSize) WidenAuxDefs38To48(t.aux_defs.data(), h.aux_field_count);
    for (int i = 0; i < h.aux_field_count; ++i)
      CvtAuxFieldDefFromDisk(t.aux_defs.data() + i * AuxDefLayout::kSize, stored);
  }
  return t;
}

}  // namespace

DossierTables ReadDossierTables(IPositionedStorage& file) {
  DossierTables tables;
  // A failure part way leaves nothing for the caller, as the result is assigned only once
  // ReadTables has returned. Other codes are thrown on unchanged.
  FAILINFO err = CatchFailure([&] { tables = ReadTables(file); });
  if (err.GetErreur() == kErrShortRead) Raise(kErrBadVersion);
  if (err.GetErreur() != 0) throw err;
  return tables;
}

}  // namespace ZorvikCore
