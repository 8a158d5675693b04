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

Binding::Binding(CZVDATABASE* database) : database(database) {
  if (!database) return;
  handle = database->GetRef();
  engine = &GetBaseObject(handle);
}

CZVDATABASE& Binding::Database() const {
  if (!database) Raise(ZorvikCore::kErrBadHandle);
  return *database;
}

ZorvikCore::CZORVIK& Binding::Engine() const {
  if (!engine) Raise(ZorvikCore::kErrBadHandle);
  return *engine;
}

CFILEZORVIKIMPL::CFILEZORVIKIMPL(CZVFILE* owner, int16_t file, CZVDATABASE& database)
    : file_(file),
      handle_(database.GetRef()),
      database_(database),
      owner_(owner),
      engine_(&GetBaseObject(handle_)) {}

CINDEXZORVIKIMPL::CINDEXZORVIKIMPL(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE& database)
    : index_(index),
      handle_(database.GetRef()),
      file_(file),
      database_(database),
      owner_(owner),
      engine_(&GetBaseObject(handle_)) {
  file_number_ = EngineBracket(*engine_, opcode::kOpGetIndexRecord, 0,
                               [&](ZorvikCore::CZORVIK& e) { return e.GetIndexFile(index_); });
}

CINDEXZORVIKIMPL::~CINDEXZORVIKIMPL() {
  if (ZorvikCore::CZORVIK::IsTempNumber(index_) && !ZorvikCore::CZORVIK::IsTempNumber(file_number_))
    ZV_DisposeIndex(handle_, index_);
}

CVRACZORVIKIMPL::CVRACZORVIKIMPL(CZVVRAC* owner, int16_t vrac, CZVDATABASE* database)
    : vrac_(vrac), binding_(database), owner_(owner) {}

CVRACIMPL* CVRACZORVIKIMPL::Clone(CZVVRAC* owner) const {
  return new CVRACZORVIKIMPL(owner, vrac_, binding_.database);
}

int CVRACZORVIKIMPL::Exist() const {
  return EngineBracket(binding_.Engine(), kOpExistVrac, vrac_,
                       [&](ZorvikCore::CZORVIK& e) { return e.ExistVrac(vrac_) ? 1 : 0; });
}

void CVRACZORVIKIMPL::Read() {
  EngineBracket(binding_.Engine(), opcode::kOpLitVrac, vrac_, [&](ZorvikCore::CZORVIK& e) {
    const int16_t length = owner_->GetBufferLen();
    auto* buffer = static_cast<uint8_t*>(owner_->GetBuffer());
    if (e.ReadVrac(vrac_, length, buffer) == 0 && length > 0)
      AsLibraryEngine(e).Converter().CvtGetVrac(vrac_, buffer, static_cast<uint16_t>(length));
  });
}

CRECORDZORVIKIMPL::CRECORDZORVIKIMPL(CZVRECORD* owner, int16_t file, CZVDATABASE* database)
    : file_number_(file), binding_(database), owner_(owner) {
  if (database) file_ = &database->GetFile(file);
}

CRECORDZORVIKIMPL::CRECORDZORVIKIMPL(CZVRECORD* owner, CZVFILE* file)
    : file_number_(file->GetFileNum()), file_(file), binding_(&file->GetDatabase()), owner_(owner) {}

CRECORDIMPL* CRECORDZORVIKIMPL::Clone(CZVRECORD* owner) const {
  auto* copy = new CRECORDZORVIKIMPL(owner);
  copy->file_number_ = file_number_;
  copy->file_ = file_;
  copy->binding_ = binding_;
  return copy;
}

int16_t CRECORDZORVIKIMPL::GetFileNum() const {
  binding_.Database();
  return file_number_;
}
