// What a record carries besides its data: the protection word and the stamp
// of its last change (date, creator, replication number), and whether a
// position holds a live record at all.
#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/local_links.h"
#include "engine/record_access.h"
#include "engine/valid_pos.h"
#include "engine/versions.h"
#include "foundation/cell_layouts.h"
#include "foundation/sdate.h"

namespace ZorvikCore::ZorvikFile {

namespace {

namespace H = RecordHeaderLayout;

// Whether the version stores the header field at `offset`.
bool Stores(const CZVLOCAL& e, int offset) { return RecordHeaderBase(e.Header().version) > offset; }

RECORDHEADER ReadLiveHeader(CZVLOCAL& e, int16_t file, uint32_t record) {
  e.CheckFileNumber(file);
  CheckLiveRecord(e, file, record);
  return RecordsOf(e).ReadRecordHeader(record, file);
}

// The header alone is written back, and a record of the database file is
// on disk before the call returns.
void WriteHeader(CZVLOCAL& e, int16_t file, uint32_t record, const RECORDHEADER& header) {
  ChangeScope change(e, CZORVIK::IsPermanentNumber(file));
  RecordsOf(e).WriteRecordCell(record, file, header, nullptr);
  if (CZORVIK::IsPermanentNumber(file)) PagesOf(e).GetFileStorage(0).Flush();
  change.Commit();
}

}  // namespace

int16_t CZVLOCAL::GetRecordProt(int16_t file, uint32_t record, uint16_t* out) {
  FailNull(out);
  *out = ReadLiveHeader(*this, file, record).protection;
  return 0;
}

int16_t CZVLOCAL::SetRecordProt(int16_t file, uint32_t record, uint16_t protection) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  RECORDHEADER header = ReadLiveHeader(*this, file, record);
  // A version without the word would drop it and report it kept.
  if (!Stores(*this, H::kProtection)) Raise(kErrUnavailable);
  header.protection = protection;
  WriteHeader(*this, file, record, header);
  return 0;
}

void CZVLOCAL::GetRecordModification(int16_t file, uint32_t record, CDATE* date, uint32_t* creator,
                                     uint32_t* replication) {
  const RECORDHEADER header = ReadLiveHeader(*this, file, record);
  if (date) *date = CDATE(header.date);
  if (creator) *creator = header.creator;
  if (replication) *replication = header.replication;
}

void CZVLOCAL::SetRecordModification(int16_t file, uint32_t record, const CDATE* date, uint32_t creator,
                                     uint32_t replication) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  RECORDHEADER header = ReadLiveHeader(*this, file, record);
  if (!Stores(*this, H::kDate)) Raise(kErrUnavailable);
  if (date && !date->IsNull()) header.date = date->ToSDate();
  if (replication != 0) header.replication = replication;
  if (creator != 0) header.creator = creator;
  WriteHeader(*this, file, record, header);
}

int16_t CZVLOCAL::IsValidPos(int16_t file, uint32_t record) {
  if (!IsOpen()) return 0;
  return ZorvikCore::IsValidPos(header_, *links_, file, record) ? 1 : 0;
}

}  // namespace ZorvikCore::ZorvikFile
