// Binding, position and the key values of a record object.
#include "objects/record_impl.h"

#include <cstring>

#include "capi/library_engine.h"
#include "capi/op_codes.h"
#include "capi/zv_keys.h"
#include "foundation/failinfo.h"
#include "objects/object_access.h"
#include "objects/object_bracket.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"

namespace {

// Turns a C API status into an exception: 0 passes, and a nonzero value is raised as it stands.
void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

}  // namespace

CRECORDZORVIKIMPL::CRECORDZORVIKIMPL(CZVRECORD* owner, int16_t file, CZVDATABASE* database)
    : file_number_(file), open_(database), owner_(owner) {
  // A null database leaves the record unbound but keeps the file number, so a later AttachDatabase
  // can find the file.
  if (database) file_ = &database->GetFile(file);
}

CRECORDZORVIKIMPL::CRECORDZORVIKIMPL(CZVRECORD* owner, CZVFILE* file)
    : file_number_(file->GetFileNum()), open_(ObjectAccess::Impl(*file).Open()), file_(file), owner_(owner) {
  // Called for its check alone: the result is dropped, and a file with no open database fails here
  // instead of at first use.
  open_.Database();
}

CRECORDZORVIKIMPL::CRECORDZORVIKIMPL(CZVRECORD* owner) : owner_(owner) {}

CRECORDZORVIKIMPL::~CRECORDZORVIKIMPL() { DropLogCache(); }

CRECORDIMPL* CRECORDZORVIKIMPL::Clone(CZVRECORD* owner) const {
  // Only the binding, position, change word and identifier are carried over. The clone starts with
  // no old value, log or locks, and it shares the file object without owning it.
  auto* copy = new CRECORDZORVIKIMPL(owner);
  copy->file_number_ = file_number_;
  copy->open_ = open_;
  copy->file_ = file_;
  copy->position_ = position_;
  copy->position_invalid_ = position_invalid_;
  copy->index_modified_ = index_modified_;
  copy->identifier_guid_ = identifier_guid_;
  return copy;
}

void CRECORDZORVIKIMPL::AttachDatabase(CZVDATABASE& database) {
  if (open_.IsBoundTo(database)) return;
  // The old binding goes first, so a failure in the next two lines leaves the record unbound and
  // without a position. The file number survives the detach and selects the file in the new
  // database.
  DetachDatabase();
  OpenBinding open(&database);
  file_ = &database.GetFile(file_number_);
  // Bound last, once the file object is known, because file_ is only read while open_ is bound.
  open_ = std::move(open);
}

void CRECORDZORVIKIMPL::DetachDatabase() {
  open_.Reset();
  file_ = nullptr;
  position_ = {};
  position_invalid_ = 0;
  identifier_guid_ = {};
  DropCaches();
}

void CRECORDZORVIKIMPL::AttachFile(CZVFILE& file) {
  const OpenBinding& open = ObjectAccess::Impl(file).Open();
  // Taken before any field changes, so a file that is not open cannot leave the record half
  // attached.
  CZVDATABASE& database = open.Database();
  file_number_ = file.GetFileNum();
  if (!open_.IsBoundTo(database)) {
    DetachDatabase();
    open_ = open;
  }
  // A temporary file's object is not the database's: it is the one given.
  file_ = &file;
}

CZVFILE& CRECORDZORVIKIMPL::GetFile() const {
  open_.Database();
  return *file_;
}

CZVINDEX& CRECORDZORVIKIMPL::GetIndex(int16_t n) const { return GetFile().GetIndex(n); }
int16_t CRECORDZORVIKIMPL::GetNbIndex() const { return GetFile().GetNbIndex(); }

int16_t CRECORDZORVIKIMPL::GetFileNum() const {
  open_.Database();
  return file_number_;
}

int32_t CRECORDZORVIKIMPL::GetPos() const { return static_cast<int32_t>(position_.record); }

ZorvikCore::CZORVIK& CRECORDZORVIKIMPL::CurrentEngine() const {
  ZorvikCore::CZORVIK& engine = Engine();
  if (position_.record == ZorvikCore::kRecordNone) Raise(ZorvikCore::kErrBadPosition);
  return engine;
}

const ZorvikDesc::DescConverter& CRECORDZORVIKIMPL::Converter() const {
  return AsLibraryEngine(Engine()).Converter();
}

uint8_t* CRECORDZORVIKIMPL::Buffer() const {
  auto* buffer = static_cast<uint8_t*>(owner_->GetBuffer());
  if (!buffer || owner_->GetBufferLen() < Engine().GetRecordLen(file_number_))
    Raise(ZorvikCore::kErrUnavailable);
  return buffer;
}

// Callers assign position_ first, since its value is what goes to the engine. Clearing the invalid
// flag lets the next ReadRelative use the stored index again. Update and Delete pass false, which
// keeps the old value for their after-hooks.
void CRECORDZORVIKIMPL::SyncPosition(ZorvikCore::CZORVIK& engine, bool drop_caches) {
  position_invalid_ = 0;
  engine.StoreRecordPos(file_number_, &position_);
  identifier_guid_ = {};
  if (drop_caches) DropCaches();
}

void CRECORDZORVIKIMPL::DropCaches() noexcept {
  old_value_.reset();
  DropLogCache();
}

void CRECORDZORVIKIMPL::BindTo(const CZVINDEX& index) const {
  // Binding is no change of the record's value: const methods bind too.
  const_cast<CRECORDZORVIKIMPL*>(this)->AttachDatabase(index.GetDatabase());
}

void CRECORDZORVIKIMPL::GetIndexValue(const CZVINDEX& index, void* key) const {
  BindTo(index);
  RaiseUnlessOk(ZV_GetIndex(open_.Handle(), index.GetIndexNum(), key, Buffer()));
}

void CRECORDZORVIKIMPL::SetIndexValue(const CZVINDEX& index, const void* key) {
  BindTo(index);
  RaiseUnlessOk(ZV_SetIndex(open_.Handle(), index.GetIndexNum(), key, Buffer()));
}

void CRECORDZORVIKIMPL::SetPos(const CZVINDEX& index, int32_t position) {
  BindTo(index);
  Bracket(opcode::kOpSetRecordPos, [&](ZorvikCore::CZORVIK& e) {
    uint8_t* buffer = Buffer();
    e.SetFI(file_number_, 0);
    // The engine works on a copy, so a call that raises leaves position_ as it was.
    ZorvikCore::RECORDPOS reached = position_;
    e.SetRecordPos(index.GetIndexNum(), static_cast<uint32_t>(position), buffer, &reached);
    position_ = reached;
    SyncPosition(e, true);
    Converter().CvtGetRecord(file_number_, buffer);
  });
}

// Goes the opposite way to SyncPosition: the engine's position for the file overwrites the
// record's.
void CRECORDZORVIKIMPL::ResetPos() { Engine().GetRecordPos(file_number_, &position_); }
