// The record's identifiers, scoped locks, change-log entry, synchronisation
// and auxiliary data, and the evaluation of computed auxiliary fields after
// a write or an update.
#include <cstring>
#include <memory>

#include "capi/library_engine.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guid.h"
#include "foundation/sdate.h"
#include "objects/external_identifier.h"
#include "objects/guid_forms.h"
#include "objects/objects_errors.h"
#include "objects/object_op_codes.h"
#include "objects/record_impl.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_lock.h"
#include "objects/zv_log.h"
#include "objects/zv_record.h"
#include "objects/zv_record_aux.h"

using ZorvikCore::CZORVIK;

namespace {

constexpr int16_t kOpIdentifiant = 0;
constexpr int16_t kLockModeModify = 3;
constexpr int16_t kLockModeRead = 4;

// In this file an all-zero GUID stands for one that is not known yet.
bool IsZero(const GUID& guid) {
  for (uint8_t b : guid.bytes)
    if (b != 0) return false;
  return true;
}

// The library's own objects of the classes the application cannot make.
class RecordLog : public CZVLOG {
 public:
  explicit RecordLog(const CZVRECORD& record) : CZVLOG(record) {}
};

class RecordAux : public CZVRECORDAUX {
 public:
  explicit RecordAux(const CZVRECORD& record) : CZVRECORDAUX(record) {}
};

// The record of the file whose change-log entry carries that GUID; 0 when
// none does. A file without external-identifier index keeps its records'
// GUIDs there only.
uint32_t FindByGuid(CZORVIK& e, int16_t file, const GUID& wanted) {
  // These receive the columns of each log entry; the search uses only the file, the record, the
  // operation and the key.
  int16_t entry_file = 0;
  uint32_t record = 0, creator = 0, replication = 0;
  uint16_t operation = 0;
  CDATE date;
  ZorvikCore::GUID site;
  uint8_t key[kIdentifierSize] = {};
  // The cursor c names the current entry and 0 ends the walk. The log is gone through entry by
  // entry, so the cost grows with the whole log, not with the file.
  for (uint32_t c = e.GetFirstLog(&entry_file, &record, &operation, &date, &creator, &site, &replication, key); c != 0;
       c = e.GetNextLog(c, &entry_file, &record, &operation, &date, &creator, &site, &replication, key)) {
    // Entries of other files, without a record or noting a deletion give no record to position on.
    // Only the first kGuidSize bytes of the key are compared.
    if (entry_file == file && record != 0 && operation != ZorvikCore::kLogDelete &&
        std::memcmp(key, wanted.bytes, kGuidSize) == 0)
      return record;
  }
  return 0;
}

}  // namespace

// Scoped locks.

CZVLOCK* CRECORDZORVIKIMPL::CreateLock(int16_t mode, int lockNow) {
  if (mode == kLockModeModify) return new CZVLOCKRECORDMO(*owner_, lockNow);
  if (mode == kLockModeRead) return new CZVLOCKRECORDRD(*owner_, lockNow);
  Raise(ZorvikCore::kErrUnavailable);
}

void CRECORDZORVIKIMPL::AddLock(CZVLOCK* lock) { locks_.emplace_back(lock); }

void CRECORDZORVIKIMPL::ReleaseLock() { locks_.clear(); }

// Identifiers.

int16_t CRECORDZORVIKIMPL::IdentifierIndex() const {
  return Bracket(kOpIdentifiant, [&](CZORVIK& e) { return AsLibraryEngine(e).GetIdentifiantIndex(file_number_); });
}

ExternalIdentifierForm CRECORDZORVIKIMPL::IdentifierForm() const {
  return ExternalIdentifierForm(open_.Handle(), Engine(), file_number_);
}

void CRECORDZORVIKIMPL::GetIdentifiant(void* id) const {
  RequireBuffer(id);
  const int16_t index = IdentifierIndex();
  // The key in stored form, then as the application has it.
  GetIndexValue(open_.Database().GetIndex(index), id);
  Bracket(kOpIdentifiant, [&](CZORVIK&) { Converter().CvtGetKey(index, static_cast<uint8_t*>(id)); });
}

void CRECORDZORVIKIMPL::SetKeyOf(int16_t index, const void* id) {
  // The conversion works in place and `id` belongs to the caller, hence the copy. It reads
  // kIdentifierSize bytes whatever the length of the index key, so `id` must be that long.
  uint8_t key[kIdentifierSize];
  std::memcpy(key, id, sizeof key);
  Bracket(kOpIdentifiant, [&](CZORVIK&) { Converter().CvtSetKey(index, key); });
  SetIndexValue(open_.Database().GetIndex(index), key);
}

void CRECORDZORVIKIMPL::SetIdentifiant(const void* id) {
  RequireBuffer(id);
  SetKeyOf(IdentifierIndex(), id);
}

void CRECORDZORVIKIMPL::GetExternalIdentifiant(void* id) const {
  RequireBuffer(id);
  const ExternalIdentifierForm form = IdentifierForm();
  if (!form.IsGuid()) {
    // The key is extracted and then converted within the caller's buffer, which must therefore
    // have room for the whole key.
    GetIndexValue(open_.Database().GetIndex(form.Index()), id);
    Bracket(kOpIdentifiant, [&](CZORVIK&) { Converter().CvtGetKey(form.Index(), static_cast<uint8_t*>(id)); });
    return;
  }
  // GetLog is not const, since it caches the entry and fills identifier_guid_ from it.
  auto* self = const_cast<CRECORDZORVIKIMPL*>(this);
  if (IsZero(identifier_guid_)) {
    // The record's entry carries its GUID; one never stored is only made up
    // for an extraction.
    const CZVLOG& log = self->GetLog();
    if (log.IsDefault() && !open_.Database().IsInSynchroExtraction()) {
      // Cleared before raising: a made-up GUID left here would pass the zero test on the next call
      // and be returned as if it were stored.
      self->identifier_guid_ = {};
      Raise(ZorvikCore::kErrNoExternalIdIndex);
    }
  }
  std::memcpy(id, identifier_guid_.bytes, kGuidSize);
}

void CRECORDZORVIKIMPL::SetExternalIdentifiant(const void* id) {
  RequireBuffer(id);
  const ExternalIdentifierForm form = IdentifierForm();
  if (!form.IsGuid()) {
    SetKeyOf(form.Index(), id);
    return;
  }
  // Only remembered in the object; Synchronize passes it to the engine.
  std::memcpy(identifier_guid_.bytes, id, kGuidSize);
}

int16_t CRECORDZORVIKIMPL::GetExternalIdentifiantNbPart() const { return IdentifierForm().PartCount(); }

// The part methods need only the file's identifier form and the caller's buffer, so they work on
// an identifier that belongs to no record.
void CRECORDZORVIKIMPL::GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const {
  IdentifierForm().GetPartText(id, n, text);
}

void CRECORDZORVIKIMPL::GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const {
  IdentifierForm().GetPart(id, n, part);
}

void CRECORDZORVIKIMPL::SetExternalIdentifiantPart(void* id, int16_t n, const char* text) const {
  IdentifierForm().SetPartText(id, n, text);
}

void CRECORDZORVIKIMPL::SetExternalIdentifiantPart(void* id, int16_t n, const void* part) const {
  IdentifierForm().SetPart(id, n, part);
}

int16_t CRECORDZORVIKIMPL::ReadIdentifiant(const void* id) {
  SetIdentifiant(id);
  // The search takes the first key equal or greater, so the record reached need not carry the
  // identifier asked for; the caller must look at the returned status.
  return ReadEqGreater(open_.Database().GetIndex(IdentifierIndex()));
}

int16_t CRECORDZORVIKIMPL::ReadExternalIdentifiant(const void* id) {
  RequireBuffer(id);
  const ExternalIdentifierForm form = IdentifierForm();
  if (!form.IsGuid()) {
    SetExternalIdentifiant(id);
    return ReadEqGreater(open_.Database().GetIndex(form.Index()));
  }
  // The engine's entries of the file's records carry their GUIDs.
  GUID wanted;
  std::memcpy(wanted.bytes, id, kGuidSize);
  const uint32_t position = Bracket(opcode::kOpReadExternalIdentifiant, [&](CZORVIK& e) {
    return FindByGuid(e, file_number_, wanted);
  });
  // Returns before anything is changed, so the record keeps its position and its GUID when none
  // matches.
  if (position == 0) return 1;
  SetPos(GetFile().GetIndex(0), static_cast<int32_t>(position));
  // Spares GetExternalIdentifiant a search for the log entry. It comes after SetPos, so it is not
  // reached when positioning raises.
  identifier_guid_ = wanted;
  return 0;
}

// The change log and synchronisation.

CZORVIK& CRECORDZORVIKIMPL::LoggedEngine() const {
  Engine();
  // Temporary files have neither change log nor auxiliary data here: the methods for these call
  // LoggedEngine first and so raise kErrUnavailable.
  if (CZORVIK::IsTempNumber(file_number_)) Raise(ZorvikCore::kErrUnavailable);
  return CurrentEngine();
}

CZVLOG& CRECORDZORVIKIMPL::GetLog() {
  LoggedEngine();
  if (!log_) {
    log_ = std::make_unique<RecordLog>(*owner_);
    // Runs only when the entry is loaded, so a GUID set later is not overwritten by further calls.
    // Files with an external-identifier index keep no GUID here.
    if (!GetFile().HasExternalIdentifiant()) log_->GetExternalIdentifiant(identifier_guid_.bytes);
  }
  return *log_;
}

// The next GetLog then builds the entry anew.
void CRECORDZORVIKIMPL::DropLogCache() noexcept { log_.reset(); }

void CRECORDZORVIKIMPL::AddLog(const CZVLOG& log) {
  LoggedEngine();
  Bracket(opcode::kOpAddLog, [&](CZORVIK& e) {
    // Forgotten because the entry about to be added may carry another GUID.
    identifier_guid_ = {};
    // The entry may be this record's own cached one.
    std::unique_ptr<CZVLOG> cached = std::move(log_);
    // A default entry brings no log line of its own: its date, creator and replication go to the
    // record, and the return leaves only the lambda, so the bracket still closes normally.
    if (log.IsDefault()) {
      SetModification(log.GetModification());
      SetCreator(log.GetCreator());
      SetReplication(log.GetReplication());
      return;
    }
    const CDATE date(log.GetModification());
    const ZorvikCore::GUID engine_site = EngineGuid(const_cast<CZVLOG&>(log).GetSite());
    // Zeroed first, so a GUID shorter than kIdentifierSize is followed by zeros and not by stray
    // bytes.
    uint8_t key[kIdentifierSize] = {};
    log.GetExternalIdentifiant(key);
    e.AddLog(file_number_, position_.record, log.GetOperation(), &date, static_cast<uint32_t>(log.GetCreator()),
             &engine_site, static_cast<uint32_t>(log.GetReplication()), key);
  });
}

void CRECORDZORVIKIMPL::Synchronize() {
  LoggedEngine();
  Bracket(opcode::kOpSynchronize, [&](CZORVIK& e) {
    // Asked of the engine here: the file's own bracket would record its code over ours.
    if (IsZero(identifier_guid_) && !e.HasExternalIdentifiant(file_number_)) NewGuid(identifier_guid_.bytes);
    // A GUID is made up only while none is known, so synchronising the same record again passes
    // the same one.
    e.Synchronize(file_number_, position_.record, identifier_guid_.bytes);
  });
}

int CRECORDZORVIKIMPL::IsSynchronize() const {
  LoggedEngine();
  return Bracket(opcode::kOpIsSynchronize, [&](CZORVIK& e) { return e.IsSynchronize(file_number_, position_.record); });
}

// Auxiliary data.

CZVRECORDAUX* CRECORDZORVIKIMPL::CreateAuxData() const {
  LoggedEngine();
  // The caller owns the object; Evaluate holds it in a unique_ptr for that reason.
  return new RecordAux(*owner_);
}

bool CRECORDZORVIKIMPL::EvaluatesField(const CZVFILE& file, int16_t field) const {
  if (!file.IsAuxFieldCalculable(field)) return false;
  const int32_t creator = file.GetAuxFieldCreator(field);
  // Creator 0 leaves the field to any application. A field of creator 7 is computed only when the
  // database's own creator is 7, not when it is 3.
  return creator == 0 || creator == open_.Database().GetAuxDataCreator();
}

// Holds the steps shared by both EvaluateAuxData overloads. The caller passes a function that is
// given the evaluating callback and calls it for the fields it wants.
template <class Fields>
void CRECORDZORVIKIMPL::Evaluate(Fields&& each_field) {
  LoggedEngine();
  CZVFILE& file = GetFile();
  // Tested before anything is read, so a file without computed fields costs no access to the
  // auxiliary data.
  if (!file.IsAuxDataCalculable()) return;
  // 1. The record's auxiliary data as stored.
  std::unique_ptr<CZVRECORDAUX> aux(CreateAuxData());
  // Decides what happens if all fields end up empty: stored data is deleted, while for a record
  // that had none nothing is written at all.
  const bool existed = aux->Read() == 0;
  // 2. The fields the application computes.
  each_field([&](int16_t i) {
    if (EvaluatesField(file, i)) CallEvalAuxData(*aux, i);
  });
  // 3. Kept while some field holds a value.
  if (!aux->IsEmpty())
    aux->Write();
  else if (existed)
    aux->Delete();
}

void CRECORDZORVIKIMPL::EvaluateAuxData(int16_t field) {
  // The other fields keep the values just read, and the block is stored as a whole with them.
  Evaluate([&](auto&& evaluate) { evaluate(field); });
}

void CRECORDZORVIKIMPL::EvaluateAuxData() {
  Evaluate([&](auto&& evaluate) {
    const int16_t count = GetFile().GetAuxDataNbField();
    for (int16_t i = 0; i < count; ++i) evaluate(i);
  });
}

void CRECORDZORVIKIMPL::EvaluateAfterChange(int option_bit) {
  // Returns quietly, because EvaluateAuxData would raise for a temporary file and so fail the
  // write that led here.
  if (CZORVIK::IsTempNumber(file_number_)) return;
  CZVFILE& file = GetFile();
  // The option is a set of bits: with option 3 a call for bit 2 evaluates, since 3 & 2 is 2; with
  // option 1 it does not, since 1 & 2 is 0.
  if ((file.GetAuxDataEvalOption() & option_bit) != 0 && file.IsAuxDataCalculable()) EvaluateAuxData();
}
