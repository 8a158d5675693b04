// Whole-table converters of the description tables: each swaps the 16-bit
// (and, for the state block, 32-bit) fields of a stored table in place, so
// one routine serves both directions. The header gives the counts; the
// caller's buffer holds count x entry size bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/dossier_header.h"
#include "foundation/state_layout.h"

void CvtFileDescs72(const DOSSIERHEADER& header, uint8_t* table);
void CvtFileDescs56(const DOSSIERHEADER& header, uint8_t* table);
void CvtIndexDescs68(const DOSSIERHEADER& header, uint8_t* table);
void CvtIndexDescs36(const DOSSIERHEADER& header, uint8_t* table);
void CvtIndexDescs34(const DOSSIERHEADER& header, uint8_t* table);

// The state block; only the fields that lie inside its first `length` bytes
// (20, 24 or 52 by version).
void CvtDossierState(uint8_t* state, size_t length = ZorvikCore::StateLayout::kFullSize);

// One base-link entry: the path is converted, the link number stays as it is.
void CvtBaseLinkFromDisk(uint8_t* entry);
void CvtBaseLinkToDisk(uint8_t* entry);
