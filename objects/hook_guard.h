// The application's hooks run from inside a call of the library: the
// positions of every open database are saved before a hook and put back
// after it, also when it raises, and the database cannot be closed under
// it.
#pragma once

#include "capi/zv_save.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"
#include "objects/object_access.h"
#include "objects/object_bracket.h"

// -100 without running the hook when the positions cannot be saved.
template <class Hook>
void RunHook(const CZVDATABASE& database, Hook&& hook) {
  ObjectCallScope call(ObjectAccess::Impl(database));
  void* saved = ZV_Save();
  if (!saved) Raise(kErrOutOfMemory);
  ScopeExit restore([saved] { ZV_Restore(saved); });
  hook();
}
