/*
 * Answers an index object's queries by two routes: the file number is read from the engine once
 * and kept, while length and comparison ask the C API at each call and raise a non-zero status.
 */
#include "objects/index_impl.h"

#include "capi/op_codes.h"
#include "capi/zv_indexes.h"
#include "capi/zv_keys.h"
#include "capi/zv_temp.h"
#include "foundation/failinfo.h"
#include "objects/object_bracket.h"

namespace {

void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

}  // namespace

CINDEXZORVIKIMPL::CINDEXZORVIKIMPL(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE& database)
    : index_(index), open_(&database), file_(file), owner_(owner) {
  // Set in the body because file_number_ is declared before open_: in the initialiser list it
  // would be computed before open_ is bound.
  file_number_ = EngineBracket(open_.Engine(), opcode::kOpGetIndexRecord, 0,
                               [&](ZorvikCore::CZORVIK& e) { return e.GetIndexFile(index_); });
}

CINDEXZORVIKIMPL::~CINDEXZORVIKIMPL() {
  if (open_.IsBound() && ZorvikCore::CZORVIK::IsTempNumber(index_) &&
      !ZorvikCore::CZORVIK::IsTempNumber(file_number_))
    ZV_DisposeIndex(open_.Handle(), index_);
}

int16_t CINDEXZORVIKIMPL::GetLen() const {
  int16_t length = 0;
  RaiseUnlessOk(ZV_GetIndexLen(open_.Handle(), index_, &length));
  return length;
}

int CINDEXZORVIKIMPL::Cmp(const void* a, const void* b) const {
  int16_t result = 0;
  RaiseUnlessOk(ZV_CmpIndex(open_.Handle(), index_, a, b, &result));
  return result;
}
