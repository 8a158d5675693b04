// The operations of the record layer: reads, writes, vracs, temporary
// objects, stamps, links and the change log. They are not built on the local
// engine yet; each refuses with -2430.
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore::ZorvikFile {

namespace {

[[noreturn]] void NotYet() {
  Raise(kErrUnavailable);
}

}  // namespace

// clang-format off
int16_t CZVLOCAL::CreateBase(const PATHREF*, int16_t, uint32_t, uint32_t, uint32_t) { NotYet(); }
// clang-format on

}  // namespace ZorvikCore::ZorvikFile
