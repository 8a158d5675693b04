/*
 * Reads change-log entries, either the current one of a given record or a walk over the log or the
 * log of removed records. Both paths gather the engine's values in a LogValues, bring the key into
 * the application's form and let the getters answer from that copy. An iterator step runs First()
 * or Next(), then Take(), which has LogEntryMaker build a CZVLOG around its own implementation.
 * The handle classes at the end forward to the implementations they own.
 */
#include <cstring>

#include "capi/library_engine.h"
#include "foundation/failinfo.h"
#include "foundation/guid.h"
#include "foundation/sdate.h"
#include "objects/external_identifier.h"
#include "objects/guid_forms.h"
#include "objects/log_impl.h"
#include "objects/object_access.h"
#include "objects/object_bracket.h"
#include "objects/object_op_codes.h"
#include "objects/objects_errors.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_record.h"

namespace {

using ZorvikCore::CZORVIK;

void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

// The entry's key in the application's form when the file has an
// external-identifier index; a GUID stays as it is.
void KeyToHost(CZORVIK& engine, const ExternalIdentifierForm& form, uint8_t* key) {
  // The key is converted in place, so this must run once per entry; a second pass would convert an
  // already converted key.
  if (!form.IsGuid()) RaiseUnlessOk(AsLibraryEngine(engine).Converter().CvtGetKey(form.Index(), key));
}

}  // namespace

// Entries.

CLOGZORVIKIMPL::CLOGZORVIKIMPL(const CZVRECORD& record)
    : open_(ObjectAccess::Impl(record.GetFile()).Open()), file_(&record.GetFile()) {
  const int16_t file = record.GetFileNum();
  CZORVIK& engine = open_.Engine();
  const ExternalIdentifierForm form(open_.Handle(), engine, file);
  EngineBracket(engine, opcode::kOpReadRecordLog, file, [&](CZORVIK& e) {
    // Both refusals are made inside the bracket, so the operation and file number are already
    // recorded when the error is raised. A position of 0 is refused before the engine is asked for
    // the log.
    if (CZORVIK::IsTempNumber(file)) Raise(ZorvikCore::kErrUnavailable);
    const int32_t position = record.GetPos();
    if (position == 0) Raise(ZorvikCore::kErrBadPosition);
    values_.file = file;
    values_.position = static_cast<uint32_t>(position);
    CDATE date;
    ZorvikCore::GUID site;
    const int16_t answer = e.GetLog(file, values_.position, &values_.operation, &date, &values_.creator, &site,
                                    &values_.replication, values_.external.data());
    values_.modification = date.ToSDate();
    values_.site = ApiGuid(site);
    // An answer of 0 marks a default entry. In a file whose keys are GUIDs it gets a newly made
    // one; with an external-identifier index, the key GetLog left is converted whether the entry
    // is default or not.
    is_default_ = answer == 0;
    if (is_default_ && form.IsGuid())
      NewGuid(values_.external.data());
    else
      KeyToHost(e, form, values_.external.data());
  });
}

// Nothing is read from the engine here, and is_default_ keeps its 0, so an entry from an iterator
// does not report itself as default.
CLOGZORVIKIMPL::CLOGZORVIKIMPL(CZVDATABASE& database, CZVFILE& file, const LogValues& values)
    : open_(&database), file_(&file), values_(values) {}

CZVFILE& CLOGZORVIKIMPL::GetFile() const {
  // The result is dropped: the call is there to check the open before a value held in memory is
  // given out. The getters below do the same.
  open_.Database();
  return *file_;
}

int32_t CLOGZORVIKIMPL::GetPos() const {
  open_.Database();
  return static_cast<int32_t>(values_.position);
}

int CLOGZORVIKIMPL::IsDefault() const {
  open_.Database();
  return is_default_;
}

void CLOGZORVIKIMPL::GetExternalIdentifiant(void* id) const {
  RequireBuffer(id);
  const ExternalIdentifierForm form(open_.Handle(), open_.Engine(), values_.file);
  // The caller's buffer must have room for form.Size() bytes; the rest of the 32 kept here is not
  // copied.
  std::memcpy(id, values_.external.data(), form.Size());
}

int16_t CLOGZORVIKIMPL::GetExternalIdentifiantNbPart() const {
  return ExternalIdentifierForm(open_.Handle(), open_.Engine(), values_.file).PartCount();
}

void CLOGZORVIKIMPL::GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const {
  // The key taken apart is the one at id, not this entry's own; the entry only supplies the file
  // number that determines the form.
  ExternalIdentifierForm(open_.Handle(), open_.Engine(), values_.file).GetPartText(id, n, text);
}

void CLOGZORVIKIMPL::GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const {
  ExternalIdentifierForm(open_.Handle(), open_.Engine(), values_.file).GetPart(id, n, part);
}

int16_t CLOGZORVIKIMPL::GetOperation() const {
  open_.Database();
  return static_cast<int16_t>(values_.operation);
}

GUID CLOGZORVIKIMPL::GetSite() {
  open_.Database();
  return values_.site;
}

uint16_t CLOGZORVIKIMPL::GetModification() const {
  open_.Database();
  return values_.modification;
}

int32_t CLOGZORVIKIMPL::GetCreator() const {
  open_.Database();
  return static_cast<int32_t>(values_.creator);
}

int32_t CLOGZORVIKIMPL::GetReplication() const {
  open_.Database();
  return static_cast<int32_t>(values_.replication);
}

CZVLOG* LogEntryMaker::Make(CZVDATABASE& database, CZVFILE& file, const LogValues& v) {
  // Unsigned values travel through signed parameters and are cast back in the CZVLOG constructor:
  // a creator of 4294967295 passes as -1 and is stored as 4294967295 again.
  return new CZVLOG(database, file, static_cast<int32_t>(v.position), static_cast<int16_t>(v.operation),
                    v.modification, static_cast<int32_t>(v.creator), v.site, static_cast<int32_t>(v.replication),
                    v.external.data());
}

// Iterators.

CLOGITERATORZORVIKIMPL::CLOGITERATORZORVIKIMPL(CZVDATABASE& database, bool removed)
    : removed_(removed), open_(&database) {
  // A new iterator already stands on its first entry, or has end_ at 1 for an empty log. A failure
  // to read that entry is raised from the constructor.
  First();
}

int CLOGITERATORZORVIKIMPL::Take(uint32_t cursor, LogValues& values) {
  // The cursor moves before the steps that can raise. If making the entry fails, end_ is 0 and
  // current_ is empty: GetCurrent() raises, but Next() can go on from the entry that failed.
  cursor_ = cursor;
  // The end is where the engine gives no entry; an entry of the removed
  // log has no record position.
  end_ = cursor == 0;
  // This deletes the previous entry, so a reference from GetCurrent() lasts only until the next
  // step.
  current_.reset();
  // First() and Next() pass this answer on: 0 at the end and 1 for an entry, the reverse of
  // GetFI().
  if (end_) return 0;
  CZVDATABASE& database = open_.Database();
  CZVFILE& file = database.GetFile(values.file);
  const ExternalIdentifierForm form(open_.Handle(), open_.Engine(), values.file);
  KeyToHost(open_.Engine(), form, values.external.data());
  current_.reset(LogEntryMaker::Make(database, file, values));
  return 1;
}

int CLOGITERATORZORVIKIMPL::First() {
  LogValues v;
  CDATE date;
  ZorvikCore::GUID site;
  // Both calls fill the same values and return the cursor; removed_ only chooses the log. At a
  // cursor of 0, Take() leaves the values unused.
  const uint32_t cursor = EngineBracket(open_.Engine(), 0, 0, [&](CZORVIK& e) {
    return removed_ ? e.GetFirstRmvLog(&v.file, &v.position, &v.operation, &date, &v.creator, &site,
                                       &v.replication, v.external.data())
                    : e.GetFirstLog(&v.file, &v.position, &v.operation, &date, &v.creator, &site, &v.replication,
                                    v.external.data());
  });
  v.modification = date.ToSDate();
  v.site = ApiGuid(site);
  return Take(cursor, v);
}

int CLOGITERATORZORVIKIMPL::Next() {
  open_.Database();
  // At the end cursor_ is 0 and there is no entry to continue from; First() starts the walk again.
  if (end_) Raise(ZorvikCore::kErrBadPosition);
  LogValues v;
  CDATE date;
  ZorvikCore::GUID site;
  const uint32_t cursor = EngineBracket(open_.Engine(), 0, 0, [&](CZORVIK& e) {
    return removed_ ? e.GetNextRmvLog(cursor_, &v.file, &v.position, &v.operation, &date, &v.creator, &site,
                                      &v.replication, v.external.data())
                    : e.GetNextLog(cursor_, &v.file, &v.position, &v.operation, &date, &v.creator, &site,
                                   &v.replication, v.external.data());
  });
  v.modification = date.ToSDate();
  v.site = ApiGuid(site);
  return Take(cursor, v);
}

uint32_t CLOGITERATORZORVIKIMPL::GetFI() const {
  open_.Database();
  return static_cast<uint32_t>(end_);
}

CZVLOG& CLOGITERATORZORVIKIMPL::GetCurrent() {
  open_.Database();
  if (end_ || !current_) Raise(ZorvikCore::kErrBadPosition);
  return *current_;
}

const CZVLOG& CLOGITERATORZORVIKIMPL::GetCurrent() const {
  // Reuses the checks of the other form; casting const away is acceptable because that form
  // changes no member.
  return const_cast<CLOGITERATORZORVIKIMPL*>(this)->GetCurrent();
}

// The handle objects.

CZVLOG::CZVLOG(const CZVRECORD& record) : log_impl_(new CLOGZORVIKIMPL(record)) {}

CZVLOG::CZVLOG(CZVDATABASE& database, CZVFILE& file, int32_t position, int16_t operation, uint16_t modification,
               int32_t creator, const GUID& site, int32_t replication, const void* external) {
  LogValues v;
  v.file = file.GetFileNum();
  v.position = static_cast<uint32_t>(position);
  v.operation = static_cast<uint16_t>(operation);
  v.modification = modification;
  v.creator = static_cast<uint32_t>(creator);
  v.site = site;
  v.replication = static_cast<uint32_t>(replication);
  // The whole array is copied whatever the key's length, so external must point to 32 readable
  // bytes.
  std::memcpy(v.external.data(), external, v.external.size());
  log_impl_ = new CLOGZORVIKIMPL(database, file, v);
}

CZVLOG::~CZVLOG() { delete log_impl_; }

CZVDATABASE& CZVLOG::GetDatabase() const { return log_impl_->GetDatabase(); }
CZVFILE& CZVLOG::GetFile() const { return log_impl_->GetFile(); }
int32_t CZVLOG::GetPos() const { return log_impl_->GetPos(); }
int CZVLOG::IsDefault() const { return log_impl_->IsDefault(); }
void CZVLOG::GetExternalIdentifiant(void* id) const { log_impl_->GetExternalIdentifiant(id); }

GUID CZVLOG::GetExternalIdentifiant() const {
  // Refused before the copy, because form.Size() bytes go into guid.bytes and a key of another
  // form need not have the size of a GUID.
  if (GetFile().HasExternalIdentifiant()) Raise(ZorvikCore::kErrUnavailable);
  GUID guid{};
  log_impl_->GetExternalIdentifiant(guid.bytes);
  return guid;
}

int16_t CZVLOG::GetExternalIdentifiantNbPart() const { return log_impl_->GetExternalIdentifiantNbPart(); }
void CZVLOG::GetExternalIdentifiantPart(const void* id, int16_t n, char* text) const {
  log_impl_->GetExternalIdentifiantPart(id, n, text);
}
void CZVLOG::GetExternalIdentifiantPart(const void* id, int16_t n, void* part) const {
  log_impl_->GetExternalIdentifiantPart(id, n, part);
}
int16_t CZVLOG::GetOperation() const { return log_impl_->GetOperation(); }
GUID CZVLOG::GetSite() { return log_impl_->GetSite(); }
uint16_t CZVLOG::GetModification() const { return log_impl_->GetModification(); }
int32_t CZVLOG::GetCreator() const { return log_impl_->GetCreator(); }
int32_t CZVLOG::GetReplication() const { return log_impl_->GetReplication(); }

// Both branches run the same walk, the first with its removed flag set, and the destructor deletes
// either through the virtual destructor of the base.
CZVLOGITERATOR::CZVLOGITERATOR(CZVDATABASE& database, int removed)
    : iterator_impl_(removed ? new CLOGITERATORRMVZORVIKIMPL(database)
                             : new CLOGITERATORZORVIKIMPL(database, false)) {}
CZVLOGITERATOR::~CZVLOGITERATOR() { delete iterator_impl_; }
int CZVLOGITERATOR::First() { return iterator_impl_->First(); }
int CZVLOGITERATOR::Next() { return iterator_impl_->Next(); }
uint32_t CZVLOGITERATOR::GetFI() const { return iterator_impl_->GetFI(); }
CZVLOG& CZVLOGITERATOR::GetCurrent() { return iterator_impl_->GetCurrent(); }
const CZVLOG& CZVLOGITERATOR::GetCurrent() const { return iterator_impl_->GetCurrent(); }
