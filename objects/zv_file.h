// File objects: one per file of an open database, made by the database
// object.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "platform/export.h"

class CFILEIMPL;
class CZVDATABASE;
class CZVINDEX;
class CZVRECORD;
class CDATABASEZORVIKIMPL;
struct ObjectAccess;

class ZV_EXPORT CZVFILE : public COBSERVABLE {
 public:
  ~CZVFILE() override;
  CZVFILE(const CZVFILE&) = delete;
  CZVFILE& operator=(const CZVFILE&) = delete;

  CZVDATABASE& GetDatabase() const;
  // The file's n-th index.
  CZVINDEX& GetIndex(int16_t n) const;
  int16_t GetNbIndex() const;
  int16_t GetFileNum() const;
  // A record of the application's class for this file, owned by the caller.
  CZVRECORD* CreateRecord() const;
  int HasExternalIdentifiant() const;
  int IsTemporary() const;
  // The lock methods do nothing unless the database is shared and the file
  // permanent.
  void Lock(int16_t mode) const;
  void Unlock(int16_t mode) const;
  int IsInSynchro() const;
  // Reports a change of the record at `position` to the file's observers.
  void FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const;

 protected:
  CZVFILE(int16_t file, CZVDATABASE& database);

 private:
  friend class CDATABASEZORVIKIMPL;
  friend struct ObjectAccess;
struct ObjectAccess;
  CFILEIMPL* file_impl_;
};
