// The file object's implementation over the engine object of its database.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "objects/impl_interfaces.h"
#include "objects/object_bracket.h"
#include "objects/open_token.h"

class CFILEZORVIKIMPL : public CFILEIMPL {
 public:
  // A temporary file's object makes the objects of its own indexes.
  CFILEZORVIKIMPL(CZVFILE* owner, int16_t file, CZVDATABASE& database);
  // Deletes those index objects and, while its open lives, removes a
  // temporary file.
  ~CFILEZORVIKIMPL() override;
  CFILEZORVIKIMPL(const CFILEZORVIKIMPL&) = delete;
  CFILEZORVIKIMPL& operator=(const CFILEZORVIKIMPL&) = delete;

  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  CZVINDEX& GetIndex(int16_t n) const override;
  int16_t GetNbIndex() const override;
  int16_t GetFileNum() const override { return file_; }
  void GetSqlName(char* name) const override;
  CZVRECORD* CreateRecord() const override;
  CZVINDEX* CreateIndexSql(int16_t count, const DEFSSINDEX* segments, CZVCOMMAND& command) const override;
  CZVLOCK* CreateLock(int16_t mode, int lockNow) override;
  int HasIdentifiant() const override;
  int HasExternalIdentifiant() const override;
  CZVINDEX& GetIdentifiantIndex() const override;
  CZVINDEX& GetExternalIdentifiantIndex() const override;
  int IsTemporary() const override { return ZorvikCore::CZORVIK::IsTempNumber(file_) ? 1 : 0; }
  int16_t GetLen() const override;
  int IsValidPos(int32_t position) const override;
  void Lock(int16_t mode) const override;
  void Unlock(int16_t mode) const override;
  int IsLockDl() const override;
  int IsLockMo() const override;
  void LockRecord(int16_t mode, int32_t position) const override;
  void UnlockRecord(int16_t mode, int32_t position) const override;
  int IsLockRecordMo(int32_t position) const override;
  void SynchroBegin() override;
  void SynchroEnd() override;
  int IsInSynchro() const override;
  int16_t GetAuxDataLen() const override;
  int16_t GetAuxDataNbField() const override;
  void GetAuxDataStruct(DEFAUXFIELD* fields) const override;
  int16_t GetAuxDataFStruct(int16_t i, DEFAUXFIELD* field) const override;
  int16_t GetAuxFieldInd(const char* name) const override;
  void SetAuxDataStruct(int16_t count, const DEFAUXFIELD* fields) override;
  int16_t GetAuxFieldLen(int16_t i) const override;
  int16_t GetAuxFieldType(int16_t i) const override;
  void GetAuxFieldName(int16_t i, char* name) const override;
  void GetAuxFieldFormule(int16_t i, char* text) const override;
  void SetAuxFieldFormule(int16_t i, const char* text) override;
  int IsAuxFieldCalculable(int16_t i) const override;
  int32_t GetAuxFieldCreator(int16_t i) const override;
  void SetAuxFieldCreator(int16_t i, int32_t creator) override;
  int IsAuxDataCalculable() const override;
  void SetAuxDataEvalOption(int16_t option) override;
  int16_t GetAuxDataEvalOption() const override { return eval_option_; }
  int32_t GetNbElem() const override;
  void RegisterFile() override;
  void UnRegisterFile() override;
  void FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const override;
  void NotifyObservers(int16_t code, void* data) override;
  const OpenBinding& Open() const override { return open_; }

 private:
  int16_t Handle() const { return open_.Handle(); }
  template <class Body>
  decltype(auto) Bracket(int16_t code, int16_t argument, Body&& body) const {
    return EngineBracket(open_.Engine(), code, argument, static_cast<Body&&>(body));
  }
  // The lock methods do nothing unless the database is shared and the file
  // permanent.
  bool SharedOnly() const;
  // The stored definition of auxiliary field i (48 bytes); -2430 for a
  // temporary file or an unknown field.
  struct AuxDefinition {
    uint8_t bytes[48];
    uint16_t U16(int at) const;
    uint32_t U32(int at) const;
  };
  AuxDefinition AuxField(int16_t i) const;
  // The engine names a field by its number, the object API by ordinal.
  int16_t AuxFieldNumber(int16_t i) const;

  int16_t file_;
  OpenBinding open_;
  std::vector<CZVINDEX*> indexes_;
  CZVFILE* owner_;
  int16_t eval_option_ = 0;
};
