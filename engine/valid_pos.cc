/*
 * Tests a position by reading the record there; the bytes are dropped.
 */
#include "engine/valid_pos.h"

#include <vector>

#include "foundation/guarded.h"

namespace ZorvikCore {

bool IsValidPos(const DOSSIERHEADER& header, IRecordAccess& records, int16_t file, uint32_t position) {
  // A negative file number skips this bound.
  if (file >= 0 && position < header.data_start) return false;
  std::vector<uint8_t> data;
  return GuardedStatus([&] { records.ReadRecord(file, position, data); }) == 0;
}

}  // namespace ZorvikCore
