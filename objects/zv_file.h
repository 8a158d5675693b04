// File objects: one per file of an open database, made by the database
// object.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "platform/export.h"

class CFILEIMPL;
class CZVDATABASE;
class CZVINDEX;
class CZVLOCK;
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
  // A new lock object of the file in that mode (0 to 3), owned by the
  // caller.
  CZVLOCK* CreateLock(int16_t mode, int lockNow);
  // Releases the record at `position` (shared databases only).
  void UnlockRecord(int16_t mode, int32_t position) const;
  // Auxiliary fields, by ordinal; -2430 for a temporary file or an unknown
  // field.
  int16_t GetAuxDataNbField() const;
  int16_t GetAuxFieldLen(int16_t i) const;
  int16_t GetAuxFieldType(int16_t i) const;
  // The 32 characters of the name and a zero: 33 bytes.
  void GetAuxFieldName(int16_t i, char* name) const;
  void GetAuxFieldFormule(int16_t i, char* text) const;
  // A null text removes the formula; at most 1024 characters.
  void SetAuxFieldFormule(int16_t i, const char* text);
  // A field with a formula is computed by the records' DoEvalAuxData.
  int IsAuxFieldCalculable(int16_t i) const;
  int32_t GetAuxFieldCreator(int16_t i) const;
  // Whether some field is computed for this database's creator.
  int IsAuxDataCalculable() const;
  // When records compute their fields: 0 never, 1 after a write, 2 after
  // an update, 3 after both.
  void SetAuxDataEvalOption(int16_t option);
  int16_t GetAuxDataEvalOption() const;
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
