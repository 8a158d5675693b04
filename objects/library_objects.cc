/*
 * Wraps temporary numbers in library objects and deletes index objects in bulk. Adoption arms the
 * disposal before it makes the object.
 */
#include "objects/library_objects.h"

#include "capi/zv_temp.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/scope_guard.h"
#include "objects/zv_database.h"

void DeleteIndexObjects(std::vector<CZVINDEX*>& indexes) noexcept {
  // Each delete is caught separately, so one failure does not keep the remaining objects from
  // being deleted.
  for (CZVINDEX* index : indexes) CatchFailure([&] { delete index; });
  indexes.clear();
}

CZVINDEX* AdoptTemporaryIndex(CZVDATABASE& database, int16_t number) {
  const int16_t handle = database.GetRef();
  UndoOnFailure dispose([&] { ZV_DisposeIndex(handle, number); });
  return new LibraryIndex(number, database);
}

CZVFILE* AdoptTemporaryFile(CZVDATABASE& database, int16_t number) {
  const int16_t handle = database.GetRef();
  UndoOnFailure dispose([&] { ZV_DisposeFile(handle, number); });
  return new LibraryFile(number, database);
}
