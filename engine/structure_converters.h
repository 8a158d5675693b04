// One converter per stored structure: each swaps the integers of a byte
// array in place between stored (big-endian) and host order. Swapping is its
// own inverse, so one routine serves both directions, except where a count
// inside the structure drives the walk or text is translated: those come in
// a FromDisk and a ToDisk form. The descriptor-table converters of the
// description subsystem (foundation/table_converters.h) serve the 56-, 72-,
// 34-, 36- and 68-byte descriptors and the state block.
#pragma once

#include <cstdint>

#include "engine/descriptors.h"
#include "foundation/dossier_header.h"

namespace ZorvikCore {

// The 38-byte file layout: record length and the nine long-field entries.
void CvtFileLayout(uint8_t* layout);
void CvtFileLayouts(const DOSSIERHEADER& header, uint8_t* table);

// The field offsets of segments 0 to `last_segment` (stride 4).
void CvtKeySegments(uint8_t* segments, int last_segment);

void CvtSizeClasses(const DOSSIERHEADER& header, uint8_t* table);
void CvtAuxFieldIndex(uint8_t* entry);

// An auxiliary-field definition of `size` bytes (38 or 48); the 38-byte form
// never touches bytes 38 to 47.
void CvtAuxFieldDefFromDisk(uint8_t* def, int size);
void CvtAuxFieldDefToDisk(uint8_t* def, int size);

void CvtSiteFromDisk(uint8_t* site);
void CvtSiteToDisk(uint8_t* site);
void CvtSubscription(uint8_t* entry);

void CvtCellHeader(uint8_t* cell);
void CvtFreeCellHeader(uint8_t* cell);
void CvtAuxCellHeader(uint8_t* cell);
// The 28-byte in-memory record header and its `index_count` leaf positions.
void CvtRecordHeader(uint8_t* header, int index_count);
void CvtLogEntry(uint8_t* entry);

// A whole 512-byte index block: header by its flags, then the position word
// of each entry. The used-bytes word is read after swapping from disk and
// before swapping to disk; the walk never leaves the block whatever the
// header claims.
void CvtIndexBlockFromDisk(uint8_t* block);
void CvtIndexBlockToDisk(uint8_t* block);
// The header alone, as far as its flags say it reaches, so that the first
// entry of a block that has no count or number field is left alone.
void CvtIndexBlockHeader(uint8_t* block);

// The stored size of a long string field of declared length n: n + 1 below
// 256, else n + 2, rounded up to even.
int16_t StoredStringSize(int16_t declared);
uint32_t LongFieldStoredSize(uint16_t declared);

// In a record cell's data of `length` bytes, the u32 cell position that
// stands in place of each long field. A position outside the data is -2017.
void CvtRecordLongFields(const FILEDESC& file, uint8_t* record, uint32_t length);

}  // namespace ZorvikCore
