// Whole-table converters of the description tables: each swaps the 16-bit
// (and, for the state block, 32-bit) fields of a stored table in place, so
// one routine serves both directions. The header gives the counts; the
// caller's buffer holds count x entry size bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/dossier_header.h"

inline constexpr int kFileDesc72Size = 72;
inline constexpr int kFileDesc56Size = 56;
inline constexpr int kIndexDesc68Size = 68;
inline constexpr int kIndexDesc36Size = 36;
inline constexpr int kIndexDesc34Size = 34;
inline constexpr int kDossierStateFullSize = 52;
inline constexpr int kBaseLinkSize = 264;
inline constexpr int kBaseLinkPathSize = 260;

void CvtFileDescs72(const DOSSIERHEADER& header, uint8_t* table);
void CvtFileDescs56(const DOSSIERHEADER& header, uint8_t* table);
void CvtIndexDescs68(const DOSSIERHEADER& header, uint8_t* table);
void CvtIndexDescs36(const DOSSIERHEADER& header, uint8_t* table);
void CvtIndexDescs34(const DOSSIERHEADER& header, uint8_t* table);

// The state block; only the fields that lie inside its first `length` bytes
// (20, 24 or 52 by version).
void CvtDossierState(uint8_t* state, size_t length = kDossierStateFullSize);

// One base-link entry: the path is converted, the link number stays as it is.
void CvtBaseLinkFromDisk(uint8_t* entry);
void CvtBaseLinkToDisk(uint8_t* entry);
