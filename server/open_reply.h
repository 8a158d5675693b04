// The reply to the open of a database: the header, descriptor, auxiliary,
// GUID, site and subscription pieces, each in wire order and cut to the
// layout of the client's protocol version.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/dossier_header.h"

namespace ZorvikCore::ZorvikServer {

class CZVSERVER;

// Bytes of each piece a client of that version receives.
struct OPENREPLYSIZES {
  uint16_t header;
  uint16_t file_desc;
  uint16_t index_desc;
  uint16_t aux_def;
  bool guid;
};
OPENREPLYSIZES OpenReplySizes(uint32_t protocol_version);

// The 78-byte header in wire order: `CvtDossierHeader` swaps a header held
// as bytes in host order in place; `CvtDossierHeaderCopy` writes the wire
// form of the engine's header.
void CvtDossierHeader(uint8_t* header);
void CvtDossierHeaderCopy(uint8_t* out, const DOSSIERHEADER& header);

// From the 38-byte file layouts and the 68-byte index descriptors, both in
// wire order, the 72-byte file descriptors: the layout's record length and
// long fields, the number of the file's indexes at 2 and their numbers
// (at most 16) from 40.
std::vector<uint8_t> BuildFileDescs72(const uint8_t* layouts, int file_count,
                                      const uint8_t* index_descs, int index_count);
// The narrowings of older clients, in place on tables in wire order.
void DowngradeFileDescs72(uint8_t* table, int count);     // 72 -> 56
void DowngradeIndexDescs68(uint8_t* table, int count);    // 68 -> 36
void DowngradeIndexDescs36(uint8_t* table, int count);    // 36 -> 34
void DowngradeAuxFieldDefs48(uint8_t* table, int count);  // 48 -> 38

// The database's auxiliary-field table {first definition, count} per file
// and its definitions of `def_size` bytes (48, or 38 for old clients), both
// in wire order.
struct WIREAUXTABLES {
  uint16_t count = 0;
  std::vector<uint8_t> index;
  std::vector<uint8_t> definitions;
};
WIREAUXTABLES WireAuxTables(CZVSERVER& database, uint16_t def_size);

// The whole reply for the session's version, its head {3, 8, 0, base mode,
// stored open mode, number in the base manager} first.
std::vector<uint8_t> BuildOpenReply(CZVSERVER& database, uint32_t protocol_version);

}  // namespace ZorvikCore::ZorvikServer
