#include "objects/database_aux_evaluator.h"

#include <memory>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_record.h"

bool DatabaseAuxEvaluator::IsAuxDataCalculable(int16_t file) {
  return database_.GetFile(file).IsAuxDataCalculable() != 0;
}

int16_t DatabaseAuxEvaluator::EvaluateAuxData(int16_t file, uint32_t position) {
  std::unique_ptr<CZVRECORD> record(database_.CreateRecord(file));
  // An application whose factory makes no record of the file computes
  // nothing for it.
  if (!record) Raise(ZorvikCore::kErrUnavailable);
  record->SetPos(record->GetIndex(0), static_cast<int32_t>(position));
  record->EvaluateAuxData();
  return 0;
}
