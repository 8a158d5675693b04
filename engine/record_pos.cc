/*
 * Tests a position without changing it; both refusals raise the same error.
 */
#include "engine/record_pos.h"

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

void CheckRecordPos(const RECORDPOS& pos, const DOSSIERHEADER& header, int16_t file,
                    PositionMarks marks) {
  if (pos.read == 0 && pos.record == kRecordNone) Raise(kErrBadPosition);
  // With a negative file number, records 1 and 2 pass whatever `marks` says.
  if (file < 0 || pos.record >= header.data_start) return;
  // Under kBeforeFirst, record 1 is exempt but 2 still raises.
  const bool exempt =
      (pos.record == kRecordBeforeFirst && marks != PositionMarks::kNone) ||
      (pos.record == kRecordAfterDelete && marks == PositionMarks::kBoth);
  if (!exempt) Raise(kErrBadPosition);
}

}  // namespace ZorvikCore
