// Computed auxiliary fields: the object API computes them through the
// application's record classes, which may move any database's positions;
// they are put back whatever happens.
#include "capi/aux_evaluator.h"
#include "capi/call_bracket.h"
#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_save.h"
#include "engine/engine_errors.h"
#include "foundation/scope_guard.h"

void AttachAuxDataEvaluator(int16_t handle, IAuxDataEvaluator* evaluator) {
  AsLibraryEngine(GetBaseObject(handle)).AttachAuxEvaluator(evaluator);
}

extern "C" {

ZV_EXPORT int16_t ZV_AuxDataEvaluate(int16_t handle, int16_t file, int32_t position) {
  return HandleCall(handle, opcode::kOpAuxDataEvaluate, file, [&](ZorvikCore::CZORVIK& engine) -> int16_t {
    // 1. A permanent file.
    engine.CheckFileNumber(file);
    if (ZorvikCore::CZORVIK::IsTempNumber(file)) Raise(ZorvikCore::kErrUnavailable);
    // 2. and 3. The object API's database object, and a file whose records
    // compute their auxiliary data.
    IAuxDataEvaluator* evaluator = AsLibraryEngine(engine).AuxEvaluator();
    if (!evaluator) Raise(ZorvikCore::kErrUnavailable);
    if (!evaluator->IsAuxDataCalculable(file)) return 0;
    // 4. and 5. Every database's positions are saved around the hook.
    void* saved = ZV_Save();
    if (!saved) Raise(kErrOutOfMemory);
    const ScopeExit restore([saved] { ZV_Restore(saved); });
    return evaluator->EvaluateAuxData(file, static_cast<uint32_t>(position));
  });
}

}  // extern "C"
