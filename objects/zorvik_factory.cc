/*
 * Creates the concrete implementation objects behind the library's public classes, so that those
 * classes need to know only the abstract types. Callers reach it through one shared instance. Each
 * creation passes the owner on to the new object and returns it by bare pointer, and the caller
 * must delete it, as CZVVRAC does in its destructor.
 */
#include "objects/zorvik_factory.h"

#include "objects/child_impls.h"
#include "objects/file_impl.h"
#include "objects/index_impl.h"
#include "objects/record_impl.h"
#include "objects/database_impl.h"
#include "objects/observable_impl.h"

// The instance is never deleted, so objects destroyed late at process end can still call it.
CZORVIKFACTORY& CZORVIKFACTORY::GetInstance() {
  // The library is used from one thread at a time.
  static CZORVIKFACTORY* instance = nullptr;
  if (!instance) instance = new CZORVIKFACTORY;
  return *instance;
}

CDATABASEIMPL* CZORVIKFACTORY::CreateDatabaseImpl(CZVDATABASE* owner, const CZVFACTORY* factory) const {
  return new CDATABASEZORVIKIMPL(owner, factory);
}

// The database is dereferenced at once and must not be null; the same holds for both index
// creations.
CFILEIMPL* CZORVIKFACTORY::CreateFileImpl(CZVFILE* owner, int16_t file, CZVDATABASE* database) const {
  return new CFILEZORVIKIMPL(owner, file, *database);
}

// Without a file object the index gets null in that place; the next overload supplies one.
CINDEXIMPL* CZORVIKFACTORY::CreateIndexImpl(CZVINDEX* owner, int16_t index, CZVDATABASE* database) const {
  return new CINDEXZORVIKIMPL(owner, index, nullptr, *database);
}

CINDEXIMPL* CZORVIKFACTORY::CreateIndexImpl(CZVINDEX* owner, int16_t index, CZVFILE* file,
                                            CZVDATABASE* database) const {
  return new CINDEXZORVIKIMPL(owner, index, file, *database);
}

// Here the database stays a pointer, so a null reaches the constructor, as it does for a vrac.
CRECORDIMPL* CZORVIKFACTORY::CreateRecordImpl(CZVRECORD* owner, int16_t file, CZVDATABASE* database) const {
  return new CRECORDZORVIKIMPL(owner, file, database);
}

// No database is given; the record gets only its file object.
CRECORDIMPL* CZORVIKFACTORY::CreateRecordImpl(CZVRECORD* owner, CZVFILE* file) const {
  return new CRECORDZORVIKIMPL(owner, file);
}

CRECORDIMPL* CZORVIKFACTORY::CreateRecordImpl(CZVRECORD* owner) const { return new CRECORDZORVIKIMPL(owner); }

CVRACIMPL* CZORVIKFACTORY::CreateVracImpl(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database) const {
  return new CVRACZORVIKIMPL(owner, vrac, database);
}

COBSERVABLEIMPL* CZORVIKFACTORY::CreateObservableImpl(COBSERVABLE* owner) const {
  return new COBSERVABLEZORVIKIMPL(owner);
}
