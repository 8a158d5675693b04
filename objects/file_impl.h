// The file object's implementation over the engine object of its database.
#pragma once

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

 private:
  template <class Body>
  decltype(auto) Bracket(int16_t code, int16_t argument, Body&& body) const {
    return EngineBracket(open_.Engine(), code, argument, static_cast<Body&&>(body));
  }
  // The lock methods do nothing unless the database is shared and the file
  // permanent.
  bool SharedOnly() const;

  int16_t file_;
  OpenBinding open_;
  CZVFILE* owner_;
};
