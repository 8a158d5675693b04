#include "objects/child_impls.h"

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/open_table.h"
#include "capi/zv_temp.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "objects/object_bracket.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_vrac.h"

namespace {

constexpr int16_t kOpExistVrac = 0;

}  // namespace

CVRACZORVIKIMPL::CVRACZORVIKIMPL(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database)
    : vrac_(vrac), open_(database), owner_(owner) {}

CVRACIMPL* CVRACZORVIKIMPL::Clone(CZVVRAC* owner) const {
  return new CVRACZORVIKIMPL(owner, vrac_, open_.DatabaseOrNull());
}

int CVRACZORVIKIMPL::Exist() const {
  return EngineBracket(open_.Engine(), kOpExistVrac, vrac_,
                       [&](ZorvikCore::CZORVIK& e) { return e.ExistVrac(vrac_) ? 1 : 0; });
}

void CVRACZORVIKIMPL::Read() {
  EngineBracket(open_.Engine(), opcode::kOpLitVrac, vrac_, [&](ZorvikCore::CZORVIK& e) {
    const int16_t length = owner_->GetBufferLen();
    auto* buffer = static_cast<uint8_t*>(owner_->GetBuffer());
    if (e.ReadVrac(vrac_, length, buffer) == 0 && length > 0)
      AsLibraryEngine(e).Converter().CvtGetVrac(vrac_, buffer, static_cast<uint16_t>(length));
  });
}
