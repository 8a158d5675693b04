// The library's own factory of implementation objects, made on first use
// and kept for the life of the process. A creation whose constructor fails
// leaves nothing behind, and the failure passes on.
#pragma once

#include <cstdint>

class CDATABASEIMPL;
class CFILEIMPL;
class CINDEXIMPL;
class COBSERVABLE;
class COBSERVABLEIMPL;
class CRECORDIMPL;
class CVRACIMPL;
class CZVDATABASE;
class CZVFACTORY;
class CZVFILE;
class CZVINDEX;
class CZVRECORD;
class CZVVRAC;

class CZORVIKFACTORY {
 public:
  static CZORVIKFACTORY& GetInstance();
  virtual ~CZORVIKFACTORY() = default;

  CDATABASEIMPL* CreateDatabaseImpl(CZVDATABASE* owner, const CZVFACTORY* factory) const;
  CFILEIMPL* CreateFileImpl(CZVFILE* owner, int16_t file, CZVDATABASE* database) const;
  CINDEXIMPL* CreateIndexImpl(CZVINDEX* owner, int16_t index, CZVDATABASE* database) const;
  CINDEXIMPL* CreateIndexImpl(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE* database) const;
  CRECORDIMPL* CreateRecordImpl(CZVRECORD* owner, int16_t file, CZVDATABASE* database) const;
  CRECORDIMPL* CreateRecordImpl(CZVRECORD* owner, CZVFILE* file) const;
  // An unbound record.
  CRECORDIMPL* CreateRecordImpl(CZVRECORD* owner) const;
  CVRACIMPL* CreateVracImpl(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database) const;
  COBSERVABLEIMPL* CreateObservableImpl(COBSERVABLE* owner) const;

 private:
  CZORVIKFACTORY() = default;
};
