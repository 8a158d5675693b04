// What the library's engine object answers of its own, where a server would
// ask its tables: no SQL back end, one local user.
#include "capi/library_engine.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace {

void Empty(char* out) {
  FailNull(out);
  out[0] = '\0';
}

}  // namespace

void LibraryEngine::SqlGetServeur(char* out) { Empty(out); }
void LibraryEngine::SqlGetDatabase(char* out) { Empty(out); }

void LibraryEngine::GetUserIDName(int16_t user, char* name) {
  if (user != 0) Raise(ZorvikCore::kErrNoUser);
  GetUserName(name);
}
