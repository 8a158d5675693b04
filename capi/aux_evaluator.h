// How ZV_AuxDataEvaluate reaches the application's record classes, which
// only the object API knows: its database object supplies this when it
// attaches to an open database, and takes it back before the close.
#pragma once

#include <cstdint>

class IAuxDataEvaluator {
 public:
  virtual ~IAuxDataEvaluator() = default;
  // Whether the records of the (permanent) file compute their auxiliary
  // data.
  virtual bool IsAuxDataCalculable(int16_t file) = 0;
  // Makes a record object of the file, puts it on the record at `position`
  // through the file's first index, lets it compute its auxiliary data and
  // destroys it. A failure is raised or answered as a status other than 0;
  // the positions it moved are put back by the caller.
  virtual int16_t EvaluateAuxData(int16_t file, uint32_t position) = 0;
};

// Attaches the evaluator of the database of `handle` (null detaches it);
// -2013 for a bad handle. Raises its failures.
void AttachAuxDataEvaluator(int16_t handle, IAuxDataEvaluator* evaluator);
