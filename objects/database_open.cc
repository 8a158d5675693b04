// Opening and closing through the database object, its child objects and
// the routing of the engine's notifications.
#include <array>
#include <cstring>

#include "capi/call_bracket.h"
#include "capi/open_table.h"
#include "capi/zv_base.h"
#include "capi/zv_sql.h"
#include "capi/zv_temp.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "objects/c_status.h"
#include "objects/database_impl.h"
#include "objects/library_objects.h"
#include "objects/object_access.h"
#include "objects/object_bracket.h"
#include "objects/objects_errors.h"
#include "objects/zv_factory.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_vrac.h"

namespace {

using ZorvikCore::kErrBadFileNumber;
using ZorvikCore::kErrBadIndexNumber;
using ZorvikCore::kErrBadVracNumber;
using ZorvikCore::kErrVracLength;

// What an open lives with: the database stays open with fewer objects.
bool IsToleratedAtOpen(short code) {
  return code == kErrBadIndexNumber || code == kErrBadFileNumber || code == kErrBadVracNumber ||
         code == kErrVracLength;
}


constexpr int16_t kCodeClosing = 11;

template <class T>
void DeleteAll(std::vector<T*>& objects) noexcept {
  for (T* object : objects) CatchFailure([&] { delete object; });
  objects.clear();
}

}  // namespace

CDATABASEZORVIKIMPL::CDATABASEZORVIKIMPL(CZVDATABASE* owner, const CZVFACTORY* factory)
    : factory_(factory), owner_(owner), aux_evaluator_(*owner) {}

CDATABASEZORVIKIMPL::~CDATABASEZORVIKIMPL() {
  Close();
  // A close refused or failed leaves the database to ZV_End; the engine
  // must not report to an object that is gone.
  if (open_) CatchFailure([&] {
    AttachNotifySink(handle_, nullptr);
    AttachAuxDataEvaluator(handle_, nullptr);
  });
  EndOpenToken();
  DeleteChildObjects();
}

std::shared_ptr<const OpenToken> CDATABASEZORVIKIMPL::CurrentOpen() const {
  OpenEngine();
  return open_token_;
}

void CDATABASEZORVIKIMPL::EndOpenToken() noexcept {
  if (open_token_) open_token_->End();
  open_token_.reset();
}

ZorvikCore::CZORVIK& CDATABASEZORVIKIMPL::OpenEngine() const {
  if (!open_) Raise(ZorvikCore::kErrBadHandle);
  return *engine_;
}

int16_t CDATABASEZORVIKIMPL::GetRef() const {
  OpenEngine();
  return handle_;
}

void CDATABASEZORVIKIMPL::Open(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
                               CZVFACTORY* factory) {
  // 1. to 3.
  if (open_) Raise(kErrAlreadyOpen);
  if (factory) factory_ = factory;
  RaiseUnlessOk(ZV_Ouvre(module, path ? path->path : nullptr, 0, mode, resourceId, &handle_));
  open_ = 1;
  // 4. and 5.
  const FAILINFO failure = CatchFailure([&] {
    ObjectCallScope call(*this);
    engine_ = &GetBaseObject(handle_);
    open_token_ = std::make_shared<OpenToken>(*owner_, handle_, *engine_);
    AttachNotifySink(handle_, this);
    AttachAuxDataEvaluator(handle_, &aux_evaluator_);
    if (factory_ && resourceId != 0 && GetFileResVers() == GetFileVers()) MakeChildObjects();
  });
  // 6.
  if (failure.GetErreur() == 0 || IsToleratedAtOpen(failure.GetErreur())) return;
  Close();
  throw failure;
}

void CDATABASEZORVIKIMPL::MakeChildObjects() {
  // 1. and 2. The first vrac that cannot be made ends the vracs.
  const int16_t vracs = GetNbVrac();
  const FAILINFO vrac_failure = CatchFailure([&] {
    for (int16_t n = 0; n < vracs; ++n) vracs_.push_back(factory_->CreateVrac(*owner_, n));
  });
  if (vrac_failure.GetErreur() != 0 && vrac_failure.GetErreur() != kErrBadVracNumber) throw vrac_failure;
  // 3. and 4.
  const int16_t files = GetNbFile();
  for (int16_t n = 0; n < files; ++n) files_.push_back(new LibraryFile(n, *owner_));
  const int16_t indexes = GetNbIndex();
  for (int16_t n = 0; n < indexes; ++n) indexes_.push_back(factory_->CreateIndex(*owner_, n));
  // 5.
  ReadVracs();
}

void CDATABASEZORVIKIMPL::ReadVracs() {
  // By position: a vrac's Read may run the application's code.
  for (size_t i = 0; i < vracs_.size(); ++i) {
    CZVVRAC* vrac = vracs_[i];
    if (!vrac) continue;
    const FAILINFO failure = CatchFailure([&] {
      if (vrac->Exist()) vrac->Read();
    });
    const short code = failure.GetErreur();
    if (code != 0 && code != kErrBadVracNumber && code != kErrVracLength) throw failure;
  }
}

void CDATABASEZORVIKIMPL::DeleteChildObjects() noexcept {
  for (CZVVRAC* vrac : vracs_)
    if (vrac) CatchFailure([&] { vrac->ReleaseLock(); });
  DeleteAll(vracs_);
  DeleteAll(files_);
  DeleteAll(indexes_);
}

bool CDATABASEZORVIKIMPL::StillOpen() const {
  const OpenBaseTable& table = GetOpenBaseTable();
  return table.IsUsed(handle_) && table.Get(handle_).engine.get() == engine_;
}

void CDATABASEZORVIKIMPL::Close() noexcept {
  if (!open_ || calls_under_way_ > 0) return;
  // A hook, observer or filter inside a call on this database: the call
  // still uses what a close would free.
  if (CatchFailure([&] { RefuseWhileInCall(*engine_); }).GetErreur() != 0) return;
  ObjectCallScope call(*this);
  // 1. The observers hear of it before any object goes.
  CatchFailure([&] {
    std::array<int16_t, 7> zeros{};
    owner_->Notify(kCodeClosing, zeros.data());
  });
  // 2.
  sql_connection_.reset();
  // 3. and 4. The objects bound to the open lose it with its child objects.
  CatchFailure([&] {
    AttachNotifySink(handle_, nullptr);
    AttachAuxDataEvaluator(handle_, nullptr);
  });
  EndOpenToken();
  DeleteChildObjects();
  // 5. A close that fails keeps the database open under its handle, for a
  // later Close or the destructor.
  const int16_t status = ZV_Ferme(handle_);
  if (status != 0 && StillOpen()) {
    CatchFailure([&] {
      AttachNotifySink(handle_, this);
      AttachAuxDataEvaluator(handle_, &aux_evaluator_);
    });
    open_token_ = std::make_shared<OpenToken>(*owner_, handle_, *engine_);
    return;
  }
  open_ = 0;
  handle_ = -1;
  engine_ = nullptr;
}

void CDATABASEZORVIKIMPL::Create(HINSTANCE module, int16_t resourceId, const PATHREF* path, int16_t mode,
                                 int32_t type, int32_t creator, uint32_t size) const {
  if (open_) Raise(kErrAlreadyOpen);
  RaiseUnlessOk(ZV_Create(module, path ? path->path : nullptr, 0, mode, type, creator, size, resourceId));
}

CZVVRAC& CDATABASEZORVIKIMPL::GetVrac(int16_t vrac) const {
  OpenEngine();
  CZVVRAC* object = vracs_.at(static_cast<size_t>(vrac));
  if (!object) Raise(kErrBadVracNumber);
  return *object;
}

CZVFILE& CDATABASEZORVIKIMPL::GetFile(int16_t file) const {
  OpenEngine();
  return *files_.at(static_cast<size_t>(file));
}

CZVINDEX& CDATABASEZORVIKIMPL::GetIndex(int16_t index) const {
  OpenEngine();
  CZVINDEX* object = indexes_.at(static_cast<size_t>(index));
  if (!object) Raise(kErrBadIndexNumber);
  return *object;
}

CZVRECORD* CDATABASEZORVIKIMPL::CreateRecord(int16_t file) const {
  if (!factory_) Raise(ZorvikCore::kErrBadHandle);
  return factory_->CreateRecord(*owner_, file);
}

CZVVRAC* CDATABASEZORVIKIMPL::CreateVrac(int16_t vrac) const {
  if (!factory_) Raise(ZorvikCore::kErrBadHandle);
  return factory_->CreateVrac(*owner_, vrac);
}

CZVFILE* CDATABASEZORVIKIMPL::CreateFile(int16_t recordLength, int16_t indexCount,
                                         const DEFFILEINDEX* definitions) {
  OpenEngine();
  // The new file's index objects ask the engine for their numbers.
  int16_t indexes[16] = {};
  int16_t number = 0;
  RaiseUnlessOk(ZV_NewFile(handle_, recordLength, indexCount, definitions, indexes, &number));
  return AdoptTemporaryFile(*owner_, number);
}

CZVFILE* CDATABASEZORVIKIMPL::CreateFileSql(int16_t fieldCount, const DEFSQLFIELD* fields, int16_t indexCount,
                                            const DEFFILEINDEX* definitions, CZVCOMMAND&) {
  OpenEngine();
  RaiseUnlessOk(ZV_SqlNewFile(handle_, 0, 0, indexCount, fieldCount, 0, const_cast<DEFSQLFIELD*>(fields),
                              const_cast<DEFFILEINDEX*>(definitions)));
  // An engine that made one gives no number back through the library.
  Raise(ZorvikCore::kErrUnavailable);
}

CZVINDEX* CDATABASEZORVIKIMPL::CreateIndex(int16_t index) const {
  if (!factory_) Raise(ZorvikCore::kErrBadHandle);
  return factory_->CreateIndex(*owner_, index);
}

void CDATABASEZORVIKIMPL::DispatchNotify(int16_t code, const uint8_t* values) {
  ObjectCallScope call(*this);
  // Observers may write into what they are given.
  std::array<uint8_t, NOTIFYVALUES::kSize> data;
  std::memcpy(data.data(), values, data.size());
  const int16_t number = NOTIFYVALUES(values).A();
  CatchFailure([&] {
    if (code >= 4 && code <= 6) {
      GetFile(number).Notify(code, data.data());
    } else if (code >= 7 && code <= 9) {
      GetVrac(number).Notify(code, data.data());
    } else {
      owner_->Notify(code, data.data());
    }
  });
}
