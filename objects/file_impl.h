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
  CFILEZORVIKIMPL(CZVFILE* owner, int16_t file, CZVDATABASE& database);
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  CZVINDEX& GetIndex(int16_t n) const override;
  int16_t GetNbIndex() const override;
  int16_t GetFileNum() const override { return file_; }
  CZVRECORD* CreateRecord() const override;
  int HasExternalIdentifiant() const override;
  int IsTemporary() const override { return ZorvikCore::CZORVIK::IsTempNumber(file_) ? 1 : 0; }
  void Lock(int16_t mode) const override;
  void Unlock(int16_t mode) const override;
  int IsInSynchro() const override;
  void FileNotify(int16_t phase, int16_t code, int32_t position, int16_t value) const override;
  const OpenBinding& Open() const override { return open_; }
  CZVLOCK* CreateLock(int16_t mode, int lockNow) override;
  void UnlockRecord(int16_t mode, int32_t position) const override;
  int16_t GetAuxDataNbField() const override;
  int16_t GetAuxFieldLen(int16_t i) const override;
  int16_t GetAuxFieldType(int16_t i) const override;
  void GetAuxFieldName(int16_t i, char* name) const override;
  void GetAuxFieldFormule(int16_t i, char* text) const override;
  void SetAuxFieldFormule(int16_t i, const char* text) override;
  int IsAuxFieldCalculable(int16_t i) const override;
  int32_t GetAuxFieldCreator(int16_t i) const override;
  int IsAuxDataCalculable() const override;
  void SetAuxDataEvalOption(int16_t option) override;
  int16_t GetAuxDataEvalOption() const override { return eval_option_; }

 private:
  template <class Body>
  decltype(auto) Bracket(int16_t code, int16_t argument, Body&& body) const {
    return EngineBracket(open_.Engine(), code, argument, static_cast<Body&&>(body));
  }
  // The lock methods do nothing unless the database is shared and the file
  // permanent.
  bool SharedOnly() const;
  // -2430 for a temporary file: it has no auxiliary fields.
  void RequirePermanent() const;
  // The definition of auxiliary field i as the engine keeps it; -2430 for
  // an unknown field.
  static constexpr int kAuxDefSize = 48;
  std::array<uint8_t, kAuxDefSize> AuxDef(int16_t i) const;

  int16_t file_;
  OpenBinding open_;
  CZVFILE* owner_;
  // When the records compute their auxiliary fields: 1 after a write, 2
  // after an update, 3 after both.
  int16_t eval_option_ = 0;
};
