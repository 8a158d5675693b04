// Reading and checking the header and the description tables of a database
// file: the part of opening that trusts nothing it reads. Every count and
// offset is checked before it is used to size or place a read, so a damaged
// file gives an error code, never a read outside a buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/descriptors.h"
#include "engine/storage.h"
#include "foundation/dossier_header.h"

namespace ZorvikCore {

// The header read from offset 0, converted, its version checked (-2001) and
// completed. A file too short to hold its header is -2001.
DOSSIERHEADER ReadDossierHeader(IPositionedStorage& file);

// The counts and offsets of a completed header against the layout, for a
// file of `real_size` bytes: at least one file, no more files than indexes,
// every required offset set, the file size a multiple of 512 and not beyond
// the real size, and every table inside the metadata area (after the header,
// before the data-area start). A violation is -2017.
void CheckDossierHeader(const DOSSIERHEADER& header, uint32_t real_size);

// The tables that describe a database, in host order.
struct DossierTables {
  DOSSIERHEADER header;
  std::vector<FILEDESC> files;
  std::vector<INDEXDESC> indexes;
  std::vector<SIZECLASS> size_classes;
  std::vector<AUXFIELDINDEX> aux_index;  // empty when the base has no auxiliary fields
  std::vector<uint8_t> aux_defs;         // 48-byte definitions, host order
  uint16_t aux_total = 0;                // sum of the per-file counts
};

// Reads the header and the descriptor, size-class and auxiliary-field
// tables. Size classes must have a non-zero capacity, and each file's
// auxiliary fields must lie inside the definition table (-2017). A short
// read becomes -2001: the file is shorter than its header says.
DossierTables ReadDossierTables(IPositionedStorage& file);

}  // namespace ZorvikCore
