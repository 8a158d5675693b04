// Whether a position holds a live record of a file.
#pragma once

#include <cstdint>

#include "engine/index_access.h"
#include "foundation/dossier_header.h"

namespace ZorvikCore {

// Positions before the first cell of the database file never do; otherwise
// the record must read as a live record of the file. It never raises.
bool IsValidPos(const DOSSIERHEADER& header, IRecordAccess& records, int16_t file, uint32_t position);

}  // namespace ZorvikCore
