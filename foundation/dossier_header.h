// The header of a database file in host form, as the engine holds it after
// reading and completing it (fields that a version lacks are filled in), and
// as a compiled description holds it.
#pragma once

#include <cstdint>

struct DOSSIERHEADER {
  uint32_t version = 0;            // +0 file version
  uint32_t creator = 0;            // +4 creator code
  uint32_t file_type = 0;          // +8 file type code
  uint32_t file_size = 0;          // +12 bytes, a multiple of 512
  uint8_t file_count = 0;          // +16
  uint8_t index_count_byte = 0;    // +17 index count up to 0x30001
  uint8_t size_class_count = 0;    // +18
  uint8_t description_byte = 0;    // +19 carried from the description
  uint32_t data_start = 0;         // +20 first byte after the state block
  uint32_t file_desc_offset = 0;   // +24
  uint32_t index_desc_offset = 0;  // +28
  uint32_t size_class_offset = 0;  // +32
  uint32_t record_count_offset = 0;  // +36
  uint32_t vrac_offset = 0;        // +40
  uint32_t state_offset = 0;       // +44
  uint32_t description_version = 0;  // +48 the application's own version
  uint16_t vrac_count = 0;         // +52
  uint16_t index_count = 0;        // +54 (completed from +17 for old versions)
  uint16_t aux_field_count = 0;    // +56
  uint32_t aux_def_offset = 0;     // +58
  uint32_t aux_index_offset = 0;   // +62
  uint32_t base_link_offset = 0;   // +66
  uint32_t site_offset = 0;        // +70
  uint32_t subscription_offset = 0;  // +74
};

inline constexpr int kDossierHeaderFullSize = 78;
