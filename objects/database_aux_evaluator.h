// How ZV_AuxDataEvaluate reaches the application's records: a database
// object hands this to the library while its database is open.
#pragma once

#include <cstdint>

#include "capi/aux_evaluator.h"

class CZVDATABASE;

class DatabaseAuxEvaluator : public IAuxDataEvaluator {
 public:
  explicit DatabaseAuxEvaluator(CZVDATABASE& database) : database_(database) {}
  bool IsAuxDataCalculable(int16_t file) override;
  // A record of the application's class for the file, put on the record
  // through the file's first index, computes and stores the fields.
  int16_t EvaluateAuxData(int16_t file, uint32_t position) override;

 private:
  CZVDATABASE& database_;
};
