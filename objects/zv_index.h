// Index objects: the application derives its index classes from CZVINDEX;
// its factory makes one per index of the database.
#pragma once

#include <stdint.h>

#include "objects/iterators.h"
#include "objects/zv_types.h"
#include "platform/export.h"

class CINDEXIMPL;
class CZVDATABASE;
class CZVFILE;
class CZVRECORD;

class ZV_EXPORT CZVINDEX {
 public:
  virtual ~CZVINDEX();
  CZVINDEX(const CZVINDEX&) = delete;
  CZVINDEX& operator=(const CZVINDEX&) = delete;

  CZVDATABASE& GetDatabase() const;
  CZVFILE& GetFile() const;
  int16_t GetIndexNum() const;
  int16_t GetFileNum() const;
  int16_t GetIndice() const;
  // Its SQL name; -2430 for a permanent index.
  void GetSqlName(char* name) const;
  // A temporary index over this index's file, filled through this index
  // from `start` to `end` (0: the ends), each record offered to `filter`
  // with `user`; owned by the caller, and removed with its object.
  CZVINDEX* CreateIndex(int16_t count, const DEFSSINDEX* segments, void* user, int32_t start, int32_t end,
                        int16_t (*filter)(void*, void*)) const;
  int IsTemporary() const;
  int16_t GetDescription(DEFSSINDEX* segments) const;
  int16_t GetFlag() const;
  int16_t GetLen() const;
  int Cmp(const void* a, const void* b) const;
  void GetValue(const CZVRECORD& record, void* key) const;
  void SetValue(CZVRECORD& record, const void* key);
  int IsInIndex(int32_t position) const;
  int IsModified(int32_t position) const;
  void Lock(int32_t position, int16_t mode) const;
  void Unlock(int32_t position, int16_t mode) const;
  int IsLockMo(int32_t position) const;
  int32_t GetPos() const;
  int32_t GetNbElem() const;
  int GetFI() const;
  int32_t GetAbsolutePosition(int32_t position) const;
  int32_t Count(int32_t from, int32_t to) const;
  int16_t LastFirst(int32_t position) const;
  // Positioning with a null record moves the file's position alone; with
  // a record, the record reads through this index.
  void SetPos(int32_t position, CZVRECORD* record);
  void ReadEqual(CZVRECORD& record);
  int16_t ReadGreater(CZVRECORD& record);
  int16_t ReadEqGreater(CZVRECORD& record);
  int16_t ReadLesser(CZVRECORD& record);
  int16_t ReadEqLesser(CZVRECORD& record);
  int16_t ReadAbsolute(uint32_t n, CZVRECORD* record);
  int16_t ReadRelative(int32_t delta, CZVRECORD* record, uint32_t* n);
  int16_t First(CZVRECORD* record);
  int16_t Last(CZVRECORD* record);
  int16_t Previous(CZVRECORD* record);
  int16_t Next(CZVRECORD* record);
  int Exist(const CZVRECORD& record) const;
  void Add(const CZVRECORD& record);
  int32_t WalkTree() const;

  // The records' keys of this index compared.
  int Cmp(const CZVRECORD& a, const CZVRECORD& b) const;
  // Iterators on this index, owned by the caller; -2426 on a temporary
  // file.
  CZVINDEXDYNITERATOR<CZVRECORD>* CreateForwardIterator();
  CZVLISTINDEXDYNITERATOR<CZVRECORD>* CreateListIterator();

 protected:
  CZVINDEX(int16_t index, CZVDATABASE& database);
  CZVINDEX(int16_t index, CZVFILE& file, CZVDATABASE& database);

 private:
  CINDEXIMPL* index_impl_;
};
