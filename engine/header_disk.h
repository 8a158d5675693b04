// The database header between its 78 stored bytes (big-endian) and the host
// form, and the completion of the fields that short headers lack.
#pragma once

#include <cstdint>

#include "foundation/dossier_header.h"

namespace ZorvikCore {

// From the 78 bytes read at offset 0 of the file.
void HeaderFromDisk(DOSSIERHEADER& out, const uint8_t* in);
// From the same 78 bytes in host order, as a compiled description holds them.
void HeaderFromHostBytes(DOSSIERHEADER& out, const uint8_t* in);
// To 78 stored bytes; a version writes only the first HeaderLength of them.
void HeaderToDisk(uint8_t* out, const DOSSIERHEADER& in);

// Sets the fields that the header's version does not store: the bytes past
// a short header belong to the next table and must not be taken as fields.
void CompleteHeader(DOSSIERHEADER& header);

}  // namespace ZorvikCore
