// The index object's implementation over the engine object of its database.
#pragma once

#include <cstdint>

#include "objects/impl_interfaces.h"
#include "objects/open_token.h"

class CINDEXZORVIKIMPL : public CINDEXIMPL {
 public:
  // `file` is given for the indexes of a temporary file.
  CINDEXZORVIKIMPL(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE& database);
  // A temporary index over a permanent file goes with its object; those of
  // a temporary file go with the file. After the close, nothing: the close
  // removed them and the handle may name another database.
  ~CINDEXZORVIKIMPL() override;
  CINDEXZORVIKIMPL(const CINDEXZORVIKIMPL&) = delete;
  CINDEXZORVIKIMPL& operator=(const CINDEXZORVIKIMPL&) = delete;

  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  CZVFILE& GetFile() const override;
  int16_t GetIndexNum() const override { return index_; }
  int16_t GetFileNum() const override { return file_number_; }
  int16_t GetIndice() const override;
  void GetSqlName(char* name) const override;
  CZVINDEX* CreateIndex(int16_t count, const DEFSSINDEX* segments, void* user, int32_t start, int32_t end,
                        int16_t (*filter)(void*, void*)) const override;
  int IsTemporary() const override { return ZorvikCore::CZORVIK::IsTempNumber(index_) ? 1 : 0; }
  int16_t GetDescription(DEFSSINDEX* segments) const override;
  int16_t GetFlag() const override;
  int16_t GetLen() const override;
  int Cmp(const void* a, const void* b) const override;
  void GetValue(const CZVRECORD& record, void* key) const override;
  void SetValue(CZVRECORD& record, const void* key) override;
  int IsInIndex(int32_t position) const override;
  int IsModified(int32_t position) const override;
  void Lock(int32_t position, int16_t mode) const override;
  void Unlock(int32_t position, int16_t mode) const override;
  int IsLockMo(int32_t position) const override;
  int32_t GetPos() const override;
  int32_t GetNbElem() const override;
  int GetFI() const override;
  int32_t GetAbsolutePosition(int32_t position) const override;
  int32_t Count(int32_t from, int32_t to) const override;
  int16_t LastFirst(int32_t position) const override;
  void SetPos(int32_t position, CZVRECORD* record) override;
  void ReadEqual(CZVRECORD& record) override;
  int16_t ReadGreater(CZVRECORD& record) override;
  int16_t ReadEqGreater(CZVRECORD& record) override;
  int16_t ReadLesser(CZVRECORD& record) override;
  int16_t ReadEqLesser(CZVRECORD& record) override;
  int16_t ReadAbsolute(uint32_t n, CZVRECORD* record) override;
  int16_t ReadRelative(int32_t delta, CZVRECORD* record, uint32_t* n) override;
  int16_t First(CZVRECORD* record) override;
  int16_t Last(CZVRECORD* record) override;
  int16_t Previous(CZVRECORD* record) override;
  int16_t Next(CZVRECORD* record) override;
  int Exist(const CZVRECORD& record) const override;
  void Add(const CZVRECORD& record) override;
  int32_t WalkTree() const override;

 private:
  int16_t Handle() const { return open_.Handle(); }
  // A move of the file's position alone through the C API's access mode.
  int16_t MoveAlone(int16_t mode) const;

  int16_t index_;
  int16_t file_number_ = 0;
  OpenBinding open_;
  CZVFILE* file_;
  CZVINDEX* owner_;
};
