// Record objects: the application derives its record class from CZVRECORD,
// owns the record's buffer and may override the hooks.
#pragma once

#include <stdint.h>

#include "objects/zv_types.h"
#include "platform/export.h"

class CRECORDIMPL;
class CZVDATABASE;
class CZVFILE;
class CZVINDEX;
class CZVLOCK;
class CZVLOG;
class CZVRECORDAUX;
struct ObjectAccess;

class ZV_EXPORT CZVRECORDINTF {
 public:
  CZVRECORDINTF();
  CZVRECORDINTF(const CZVRECORDINTF& other);
  virtual ~CZVRECORDINTF();
  virtual void ValidFields() = 0;
  virtual void Initialize() = 0;
  virtual void BeforeWrite() = 0;
  virtual void AfterWrite() = 0;
  virtual void BeforeUpdate() = 0;
  virtual void AfterUpdate() = 0;
  virtual void BeforeDelete() = 0;
  virtual void AfterDelete() = 0;
  virtual const void* GetBuffer() const = 0;
  virtual void* GetBuffer() = 0;
  virtual int16_t GetBufferLen() const = 0;
  virtual void DoEvalAuxData(CZVRECORDAUX& aux, int16_t field) = 0;
  CZVRECORDINTF& operator=(const CZVRECORDINTF& other);
};

class ZV_EXPORT CZVRECORD : public CZVRECORDINTF {
 public:
  ~CZVRECORD() override;
  void ValidFields() override;
  // Clears the buffer.
  void Initialize() override;
  void BeforeWrite() override;
  void AfterWrite() override;
  void BeforeUpdate() override;
  void AfterUpdate() override;
  void BeforeDelete() override;
  void AfterDelete() override;
  void DoEvalAuxData(CZVRECORDAUX& aux, int16_t field) override;

  // Zeroes GetBufferLen() bytes of the buffer.
  void Clear();
  // Compares the two records' keys of `index`.
  int Cmp(const CZVINDEX& index, const CZVRECORD& other) const;

  // Binding: a record bound to a database answers -2013 once that open is
  // closed, until it is bound again.
  void AttachDatabase(CZVDATABASE& database);
  void DetachDatabase();
  void AttachFile(CZVFILE& file);
  CZVDATABASE& GetDatabase() const;
  CZVFILE& GetFile() const;
  CZVINDEX& GetIndex(int16_t n) const;
  int16_t GetNbIndex() const;
  // The number of the record's file; -2013 for an unbound record.
  int16_t GetFileNum() const;
  // The record's position, 0 when it has none.
  int32_t GetPos() const;
  CZVLOCK* CreateLock(int16_t mode, int lockNow);
  int IsTemporary() const;
  void GetIndexValue(const CZVINDEX& index, void* key) const;
  void SetIndexValue(const CZVINDEX& index, const void* key);
  void GetIdentifiant(void* id) const;
  void SetIdentifiant(const void* id);
  void GetExternalIdentifiant(void* id) const;
  void SetExternalIdentifiant(const void* id);
  // The GUID forms: -2430 on a file with an external-identifier index.
  GUID GetExternalIdentifiant() const;
  void SetExternalIdentifiant(const GUID& guid);
  int16_t GetExternalIdentifiantNbPart() const;
  void GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const;
  void GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const;
  void SetExternalIdentifiantPart(void* id, int16_t n, const char* text) const;
  void SetExternalIdentifiantPart(void* id, int16_t n, const void* part) const;

  // Positioning and reads; the buffer must hold a whole record of the file.
  void SetPos(const CZVINDEX& index, int32_t position);
  // Takes the file's current position.
  void ResetPos();
  // The next relative read looks the record up again in its index.
  void InvalPos();
  // -2607 when the key is not in the index.
  void ReadEqual(const CZVINDEX& index);
  // 1 at the end of the index, else 0 exact or 1 not exact.
  int16_t ReadGreater(const CZVINDEX& index);
  int16_t ReadEqGreater(const CZVINDEX& index);
  int16_t ReadLesser(const CZVINDEX& index);
  int16_t ReadEqLesser(const CZVINDEX& index);
  int16_t ReadAbsolute(const CZVINDEX& index, uint32_t n);
  int16_t ReadRelative(const CZVINDEX& index, int32_t delta, uint32_t* n);
  // 0 exact, 1 not found (or not exact, through an index).
  int16_t ReadIdentifiant(const void* id);
  int16_t ReadExternalIdentifiant(const void* id);
  int16_t First(const CZVINDEX& index);
  int16_t Last(const CZVINDEX& index);
  int16_t Previous(const CZVINDEX& index);
  int16_t Next(const CZVINDEX& index);
  int Exist(const CZVINDEX& index) const;
  // An entry for the record in a temporary index.
  void Add(const CZVINDEX& index) const;

  // Writes run the hooks around the engine's operation.
  void Write();
  void Update();
  void Delete();
  void Lock(int16_t mode) const;
  void Unlock(int16_t mode) const;
  int IsLockMo() const;
  void AddLock(CZVLOCK* lock);
  void ReleaseLock();
  int16_t GetIndMod() const;
  int16_t GetProtection() const;
  void SetProtection(int16_t protection);
  uint16_t GetModification() const;
  void SetModification(uint16_t date);
  int32_t GetCreator() const;
  void SetCreator(int32_t creator);
  int32_t GetReplication() const;
  void SetReplication(int32_t replication);
  CZVLOG& GetLog();
  void AddLog(const CZVLOG& log);
  void Synchronize();
  int IsSynchronize() const;
  CZVRECORDAUX* CreateAuxData() const;
  void EvaluateAuxData(int16_t field);
  void EvaluateAuxData();
  // Reports a change of this record to the observers of its file.
  void RecordNotify(int16_t phase, int16_t code) const;
  // The record as stored, read apart from the buffer; kept until the next
  // positioning, update or delete.
  CZVRECORD& GetOldValue();

  // The data only: the shorter of the two buffers' lengths is copied, and
  // the target stays bound where it was.
  CZVRECORD& operator=(const CZVRECORD& other);

 protected:
  // Unbound.
  CZVRECORD();
  CZVRECORD(int16_t file, CZVDATABASE* database);
  explicit CZVRECORD(CZVFILE& file);
  // Bound where the source is, at its position.
  CZVRECORD(const CZVRECORD& other);

 private:
  friend struct ObjectAccess;
  CRECORDIMPL* record_impl_;
};
