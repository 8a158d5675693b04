/*
 * Translates the database header field by field between stored bytes and DOSSIERHEADER, at the
 * offsets named in HeaderLayout. Both readers share one template and differ only in byte order,
 * and the writer produces the big-endian form. The readers take every field whatever the version,
 * so CompleteHeader has to run on the result before the fields of a short header are used.
 */
#include "engine/header_disk.h"

#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/header_layout.h"

namespace ZorvikCore {

namespace H = HeaderLayout;

namespace {

// The loaders are template arguments, so one field list serves both byte orders. The four
// single-byte fields need no conversion. A field added here must also go into HeaderToDisk, and
// into CompleteHeader when older versions lack it.
template <uint32_t (*Load32)(const void*), uint16_t (*Load16)(const void*)>
void HeaderFromBytes(DOSSIERHEADER& out, const uint8_t* in) {
  out.version = Load32(in + H::kVersion);
  out.creator = Load32(in + H::kCreator);
  out.file_type = Load32(in + H::kFileType);
  out.file_size = Load32(in + H::kFileSize);
  out.file_count = in[H::kFileCount];
  out.index_count_byte = in[H::kIndexCountByte];
  out.size_class_count = in[H::kSizeClassCount];
  out.description_byte = in[H::kDescriptionByte];
  out.data_start = Load32(in + H::kDataStart);
  out.file_desc_offset = Load32(in + H::kFileDescOffset);
  out.index_desc_offset = Load32(in + H::kIndexDescOffset);
  out.size_class_offset = Load32(in + H::kSizeClassOffset);
  out.record_count_offset = Load32(in + H::kRecordCountOffset);
  out.vrac_offset = Load32(in + H::kVracOffset);
  out.state_offset = Load32(in + H::kStateOffset);
  out.description_version = Load32(in + H::kDescriptionVersion);
  out.vrac_count = Load16(in + H::kVracCount);
  out.index_count = Load16(in + H::kIndexCount);
  out.aux_field_count = Load16(in + H::kAuxFieldCount);
  out.aux_def_offset = Load32(in + H::kAuxDefOffset);
  out.aux_index_offset = Load32(in + H::kAuxIndexOffset);
  out.base_link_offset = Load32(in + H::kBaseLinkOffset);
  out.site_offset = Load32(in + H::kSiteOffset);
  out.subscription_offset = Load32(in + H::kSubscriptionOffset);
}

}  // namespace

// The stored bytes 00 00 01 02 give 258.
void HeaderFromDisk(DOSSIERHEADER& out, const uint8_t* in) { HeaderFromBytes<LoadU32BE, LoadU16BE>(out, in); }

// Reads little-endian: the bytes 02 01 00 00 give 258.
void HeaderFromHostBytes(DOSSIERHEADER& out, const uint8_t* in) { HeaderFromBytes<LoadU32LE, LoadU16LE>(out, in); }

// Writes every field regardless of in.version, so the buffer must hold the full header even when
// fewer bytes go to the file. The byte and 16-bit index counts are written from their own fields;
// neither is derived from the other here.
void HeaderToDisk(uint8_t* out, const DOSSIERHEADER& in) {
  StoreU32BE(out + H::kVersion, in.version);
  StoreU32BE(out + H::kCreator, in.creator);
  StoreU32BE(out + H::kFileType, in.file_type);
  StoreU32BE(out + H::kFileSize, in.file_size);
  out[H::kFileCount] = in.file_count;
  out[H::kIndexCountByte] = in.index_count_byte;
  out[H::kSizeClassCount] = in.size_class_count;
  out[H::kDescriptionByte] = in.description_byte;
  StoreU32BE(out + H::kDataStart, in.data_start);
  StoreU32BE(out + H::kFileDescOffset, in.file_desc_offset);
  StoreU32BE(out + H::kIndexDescOffset, in.index_desc_offset);
  StoreU32BE(out + H::kSizeClassOffset, in.size_class_offset);
  StoreU32BE(out + H::kRecordCountOffset, in.record_count_offset);
  StoreU32BE(out + H::kVracOffset, in.vrac_offset);
  StoreU32BE(out + H::kStateOffset, in.state_offset);
  StoreU32BE(out + H::kDescriptionVersion, in.description_version);
  StoreU16BE(out + H::kVracCount, in.vrac_count);
  StoreU16BE(out + H::kIndexCount, in.index_count);
  StoreU16BE(out + H::kAuxFieldCount, in.aux_field_count);
  StoreU32BE(out + H::kAuxDefOffset, in.aux_def_offset);
  StoreU32BE(out + H::kAuxIndexOffset, in.aux_index_offset);
  StoreU32BE(out + H::kBaseLinkOffset, in.base_link_offset);
  StoreU32BE(out + H::kSiteOffset, in.site_offset);
  StoreU32BE(out + H::kSubscriptionOffset, in.subscription_offset);
}

// Depends on h.version already being loaded. The tests are separate rather than chained, so an old
// header passes through each one that applies to it.
void CompleteHeader(DOSSIERHEADER& h) {
  // Each version also lacks everything that the later ones added.
  const uint32_t v = h.version;
  if (v == kFileVersion20003) h.description_version = 0;
  if (!HasVracCount(v)) h.vrac_count = H::kOldVracCount;
  if (!HasAuxFields(v)) {
    // The older form has only the byte count: 12 there becomes an index_count of 12, so later code
    // can read index_count for any version.
    h.index_count = h.index_count_byte;
    h.aux_field_count = 0;
    h.aux_def_offset = 0;
    h.aux_index_offset = 0;
  }
  if (!HasBaseLinks(v)) h.base_link_offset = 0;
  // Both offsets hang on the same version test and are cleared together.
  if (!HasSites(v)) {
    h.site_offset = 0;
    h.subscription_offset = 0;
  }
}

}  // namespace ZorvikCore
