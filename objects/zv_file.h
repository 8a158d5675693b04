// File objects: one per file of an open database, made by the database
// object.
#pragma once

#include <stdint.h>

#include "objects/observer.h"
#include "objects/zv_types.h"
#include "platform/export.h"

class CFILEIMPL;
class CZVDATABASE;
class CZVCOMMAND;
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

  // Registers the file with the engine, then attaches; detaches, then
  // unregisters.
  void Attach(COBSERVER* observer) override;
  void Detach(COBSERVER* observer) override;

  CZVDATABASE& GetDatabase() const;
  CZVINDEX& GetIndex(int16_t n) const;
  int16_t GetNbIndex() const;
  int16_t GetFileNum() const;
  void GetSqlName(char* name) const;
  CZVRECORD* CreateRecord() const;
  CZVINDEX* CreateIndexSql(int16_t count, const DEFSSINDEX* segments, CZVCOMMAND& command) const;
  CZVLOCK* CreateLock(int16_t mode, int lockNow);
  int HasIdentifiant() const;
  int HasExternalIdentifiant() const;
  CZVINDEX& GetIdentifiantIndex() const;
  CZVINDEX& GetExternalIdentifiantIndex() const;
  int IsTemporary() const;
  int16_t GetLen() const;
  int IsValidPos(int32_t position) const;
  void Lock(int16_t mode) const;
  void Unlock(int16_t mode) const;
  int IsLockDl() const;
  int IsLockMo() const;
  void LockRecord(int16_t mode, int32_t position) const;
  void UnlockRecord(int16_t mode, int32_t position) const;
  int IsLockRecordMo(int32_t position) const;
  void SynchroBegin();
  void SynchroEnd();
  int IsInSynchro() const;
  int16_t GetAuxDataLen() const;
  int16_t GetAuxDataNbField() const;
  void GetAuxDataStruct(DEFAUXFIELD* fields) const;
  int16_t GetAuxDataFStruct(int16_t i, DEFAUXFIELD* field) const;
  int16_t GetAuxFieldInd(const char* name) const;
  void SetAuxDataStruct(int16_t count, const DEFAUXFIELD* fields);
  int16_t GetAuxFieldLen(int16_t i) const;
  int16_t GetAuxFieldType(int16_t i) const;
  void GetAuxFieldName(int16_t i, char* name) const;
  void GetAuxFieldFormule(int16_t i, char* text) const;
  void SetAuxFieldFormule(int16_t i, const char* text);
  int IsAuxFieldCalculable(int16_t i) const;
  int32_t GetAuxFieldCreator(int16_t i) const;
  void SetAuxFieldCreator(int16_t i, int32_t creator);
  int IsAuxDataCalculable() const;
  void SetAuxDataEvalOption(int16_t option);
  int16_t GetAuxDataEvalOption() const;
  int32_t GetNbElem() const;
  void FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const;


 protected:
  CZVFILE(int16_t file, CZVDATABASE& database);

 private:
  friend class CDATABASEZORVIKIMPL;
  friend struct ObjectAccess;
struct ObjectAccess;
  CFILEIMPL* file_impl_;
};
