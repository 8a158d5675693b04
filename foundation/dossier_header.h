// The header of a database file in host form, as the engine holds it after
// reading and completing it (fields that a version lacks are filled in), and
// as a compiled description holds it. The fields follow the stored order;
// their offsets and the versions that store them are in header_layout.h.
#pragma once

#include <cstdint>

struct DOSSIERHEADER {
  uint32_t version = 0;            // file version
  uint32_t creator = 0;            // creator code
  uint32_t file_type = 0;          // file type code
  uint32_t file_size = 0;          // bytes, a multiple of 512
  uint8_t file_count = 0;
  uint8_t index_count_byte = 0;    // index count up to 0x30001
  uint8_t size_class_count = 0;
  uint8_t description_byte = 0;    // carried from the description
  uint32_t data_start = 0;         // first byte after the state block
  uint32_t file_desc_offset = 0;
  uint32_t index_desc_offset = 0;
  uint32_t size_class_offset = 0;
  uint32_t record_count_offset = 0;
  uint32_t vrac_offset = 0;
  uint32_t state_offset = 0;
  uint32_t description_version = 0;// the application's own version
  uint16_t vrac_count = 0;
  uint16_t index_count = 0;        // completed from the index count byte for old versions
  uint16_t aux_field_count = 0;
  uint32_t aux_def_offset = 0;
  uint32_t aux_index_offset = 0;
  uint32_t base_link_offset = 0;
  uint32_t site_offset = 0;
  uint32_t subscription_offset = 0;
};
