// The index object's implementation over the engine object of its database.
#pragma once

#include <cstdint>

#include "objects/impl_interfaces.h"
#include "objects/object_bracket.h"
#include "objects/open_token.h"

class CINDEXZORVIKIMPL : public CINDEXIMPL {
 public:
  // `file` is given for the indexes of a temporary file.
  CINDEXZORVIKIMPL(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE& database);
  // A temporary index over a permanent file goes with its object; those of
  // a temporary file go with the file. After the close, nothing: the close
  // removed them and the handle may name another database.
  ~CINDEXZORVIKIMPL() override;
  int16_t GetIndexNum() const override { return index_; }
  int16_t GetFileNum() const override { return file_number_; }
  CZVDATABASE& GetDatabase() const override { return open_.Database(); }
  int IsTemporary() const override { return ZorvikCore::CZORVIK::IsTempNumber(index_) ? 1 : 0; }
  int16_t GetLen() const override;
  int Cmp(const void* a, const void* b) const override;

 private:
  template <class Body>
  decltype(auto) Bracket(int16_t code, Body&& body) const {
    return EngineBracket(open_.Engine(), code, 0, static_cast<Body&&>(body));
  }

  int16_t index_;
  int16_t file_number_ = 0;
  OpenBinding open_;
  CZVFILE* file_;
  CZVINDEX* owner_;
};
